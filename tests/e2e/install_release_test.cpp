// The installation in this process, against the local release host, where a test needs to
// know the process id or to shape the check's result.

#include "installation/install_release.hpp"

#include <gtest/gtest.h>

#include "e2e/release_fixture.hpp"
#include "installation/activate_staged_tree.hpp"
#include "installation/install_lock.hpp"
#include "platform/file_system.hpp"
#include "platform/paths.hpp"
#include "platform/whole_files.hpp"

namespace vantorix::installation {
namespace {

// Runs the installation inside the test process against a local release host. A test publishes a
// release, takes a check, and hands that check to the installation, at once or after the host or
// the disk has changed; a check held back this way plays the part of a second updater without any
// threads. Outcomes are judged by the exact error text, snapshots of the installation, leftover
// names and the number of package downloads. The check helper throws when a check fails, since a
// gtest ASSERT cannot be used in a function that returns a value.
class InstallRelease : public ::testing::Test {
 protected:
  update_check::UpdateCheck check(bool force = false) const {
    UpdateOptions options;
    options.force = force;
    options.manifest_url = release.host.url(testing::manifest_target);
    options.install_dir = release.install_dir;
    options.state_dir = release.state_dir;
    Result<update_check::UpdateCheck> result = update_check::run_update_check(options);
    if (!result.has_value()) throw std::runtime_error(result.error().to_string());
    return std::move(result).value();
  }

  testing::ReleaseFixture release;
};

TEST_F(InstallRelease, StaleBackupWithOurProcessIdStopsTheSwap) {
  release.publish({"r1", 1}, testing::sample_game("one"));
  ASSERT_TRUE(install_release(check()).has_value());
  const testing::ReleaseFixture::Snapshot installed = release.snapshot();

  // The name depends on the process id, so only a test running in the installing process can work
  // it out and occupy it beforehand.
  const std::filesystem::path backup = update_backup_path(release.install_dir).value();
  ASSERT_TRUE(platform::create_directory(backup).has_value());
  release.publish({"r2", 2}, testing::sample_game("two"));
  const Status result = install_release(check());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().to_string(), "stale update backup already exists: " + platform::path_to_utf8(backup));
  EXPECT_EQ(release.snapshot(), installed);
  // The planted directory is the only leftover: the failed update neither removes it nor leaves
  // staged files of its own.
  EXPECT_EQ(release.leftovers(), std::vector<std::string>{"games/" + backup.filename().string()});
}

// Another updater committed between this check and its installation: the installation
// changes nothing, whichever way the check had judged.
TEST_F(InstallRelease, ReceiptChangedSinceTheCheckStopsTheInstallation) {
  release.publish({"r1", 1}, testing::sample_game("one"));
  // Both checks are taken before anything is installed, so the second goes stale as soon as the
  // first is installed.
  const update_check::UpdateCheck first_install = check();
  const update_check::UpdateCheck second_install = check();
  ASSERT_TRUE(install_release(first_install).has_value());
  const testing::ReleaseFixture::Snapshot installed = release.snapshot();

  // Only the manifest moves to r2 while the package stays the same, so this check asks for a new
  // receipt and no download.
  release.publish_manifest({"r2", 2});
  const update_check::UpdateCheck receipt_advance = check();
  ASSERT_TRUE(receipt_advance.package_current);
  release.publish({"r3", 3}, testing::sample_game("three"));
  const update_check::UpdateCheck full_install = check();
  ASSERT_FALSE(full_install.package_current);
  // A fresh check installs r3, which puts the receipt ahead of what all three held checks saw.
  ASSERT_TRUE(install_release(check()).has_value());
  const testing::ReleaseFixture::Snapshot reinstalled = release.snapshot();

  // One check saw no receipt and the other two saw that of r1. The last even describes r3, the
  // release now installed, and is still refused: what counts is the receipt seen by the check, not
  // the release it wants.
  for (const update_check::UpdateCheck* stale : {&second_install, &receipt_advance, &full_install}) {
    const Status result = install_release(*stale);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().to_string(), "installation changed during the update check; run the updater again");
    EXPECT_EQ(release.snapshot(), reinstalled);
  }
  EXPECT_NE(installed, reinstalled);
  // One download for r1 and one for r3; the three refused installations fetched nothing.
  EXPECT_EQ(release.package_requests(), 2u);
  EXPECT_EQ(release.leftovers(), std::vector<std::string>{});
}

// A receipt that only advances must describe the tree that is there when it is written.
TEST_F(InstallRelease, ReceiptAdvanceJudgesTheTreeAgainUnderTheLock) {
  release.publish({"r1", 1}, testing::sample_game("one"));
  ASSERT_TRUE(install_release(check()).has_value());
  release.publish_manifest({"r2", 2});
  const update_check::UpdateCheck receipt_advance = check();
  ASSERT_TRUE(receipt_advance.package_current);
  const std::string receipt_before = release.snapshot().receipt_bytes;

  // The edit comes after the check accepted the tree and leaves the receipt alone, so only a
  // second look at the tree can notice it.
  ASSERT_TRUE(platform::write_file(release.install_dir / "data" / "version.txt", "edited").has_value());
  const Status result = install_release(receipt_advance);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().to_string(), "installation changed during the update check; run the updater again");
  EXPECT_EQ(release.snapshot().receipt_bytes, receipt_before);
}

// A forced check that found the receipt damaged lets the installation move that file aside
// only when it is still damaged under the lock; a receipt damaged after an ordinary check fails
// the installation as it would have failed the check.
TEST_F(InstallRelease, OnlyAReceiptStillDamagedUnderTheLockIsMovedAside) {
  release.publish({"r1", 1}, testing::sample_game("one"));
  // Taken before the first installation and without force, so it carries no permission to move a
  // damaged receipt.
  const update_check::UpdateCheck unforced = check();
  ASSERT_TRUE(install_release(check()).has_value());
  const std::filesystem::path receipt = release.state_dir / "install-receipt.json";
  const std::string committed = platform::read_file(receipt).value();
  // Half of the JSON text lacks its closing brace, so the reader must refuse it.
  const std::string damaged = committed.substr(0, committed.size() / 2);
  ASSERT_TRUE(platform::write_file(receipt, damaged).has_value());
  // The reader's own message is kept because it is expected word for word twice below: as the
  // refusal of the unforced check and inside the notice about the moved file.
  const std::string damage = read_install_receipt(receipt).error().to_string();
  const update_check::UpdateCheck forced = check(true);
  ASSERT_TRUE(forced.receipt_damage.has_value());
  const std::vector<std::string> no_lines;
  std::vector<std::string> lines;
  const auto hear = [&](const std::string& line) { lines.push_back(line); };

  const Status damaged_since = install_release(unforced, hear);
  ASSERT_FALSE(damaged_since.has_value());
  EXPECT_EQ(damaged_since.error().to_string(), damage);
  // The forced check saw damage, but by the time it is installed the receipt is either whole again
  // or gone. Both count as a change since the check, and nothing may be moved aside.
  for (const std::optional<std::string>& meanwhile : {std::optional<std::string>(committed), std::optional<std::string>()}) {
    if (meanwhile.has_value()) {
      ASSERT_TRUE(platform::write_file(receipt, *meanwhile).has_value());
    } else {
      ASSERT_TRUE(platform::remove_name(receipt).has_value());
    }
    const Status result = install_release(forced, hear);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().to_string(), "installation changed during the update check; run the updater again");
    // The placeholder stands for a missing file on both sides, so one comparison shows that a
    // restored receipt is untouched and that a removed one is not recreated.
    EXPECT_EQ(platform::read_file(receipt).value_or("(none)"), meanwhile.value_or("(none)"));
    EXPECT_EQ(release.leftovers(), std::vector<std::string>{});
  }
  EXPECT_EQ(lines, no_lines);
  EXPECT_EQ(release.package_requests(), 1u);

  // With the same damage back in place, the forced check that was just refused twice matches the
  // disk again and goes through.
  ASSERT_TRUE(platform::write_file(receipt, damaged).has_value());
  ASSERT_TRUE(install_release(forced, hear).has_value());
  const std::vector<std::string> left = release.leftovers();
  ASSERT_EQ(left.size(), 1u);
  ASSERT_TRUE(left[0].starts_with("state/install-receipt.json.damaged-")) << left[0];
  // Leftover names start with the folder, and dropping the 6 characters of "state/" leaves the
  // bare file name.
  const std::filesystem::path aside = release.state_dir / left[0].substr(6);
  EXPECT_EQ(platform::read_file(aside).value(), damaged);
  EXPECT_EQ(lines, std::vector<std::string>{"Moved a damaged install receipt aside: " + aside.string() + " (" + damage + ")"});
  // Installing the same release again writes the same receipt byte for byte, so the comparison
  // would break if a receipt held anything that varies between runs.
  EXPECT_EQ(platform::read_file(receipt).value(), committed);
  // The forced installation downloads the package again, although r1 was already installed.
  EXPECT_EQ(release.package_requests(), 2u);
}

TEST_F(InstallRelease, HeldLockRefusesBeforeAnyDownload) {
  release.publish({"r1", 1}, testing::sample_game("one"));
  const update_check::UpdateCheck first = check();
  // The lock is taken in the parent folder, which no installation has created yet.
  ASSERT_TRUE(platform::create_directories(release.install_parent).has_value());
  const InstallLock held = InstallLock::acquire(release.install_parent).value();
  const Status result = install_release(first);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().to_string(),
            "another updater is already changing an installation in " + release.install_parent.string());
  EXPECT_EQ(release.package_requests(), 0u);
  EXPECT_FALSE(std::filesystem::exists(release.install_dir));
  // Neither folder exists, so the lock is tried before the state directory is made as well as
  // before the download.
  EXPECT_FALSE(std::filesystem::exists(release.state_dir));
}

TEST_F(InstallRelease, UpToDateTouchesNothing) {
  release.publish({"r1", 1}, testing::sample_game("one"));
  update_check::UpdateCheck current = check();
  // Set by hand while nothing is installed, to show that the installation goes by the flag and
  // returns before it creates even the folder for the lock.
  current.up_to_date = true;
  ASSERT_TRUE(install_release(current).has_value());
  EXPECT_FALSE(std::filesystem::exists(release.state_dir));
  EXPECT_FALSE(std::filesystem::exists(release.install_parent));
  EXPECT_EQ(release.package_requests(), 0u);
}

TEST_F(InstallRelease, ReceiptAdvanceNeedsTheVerifiedTreeDigest) {
  release.publish({"r1", 1}, testing::sample_game("one"));
  update_check::UpdateCheck unverified = check();
  unverified.package_current = true;
  // The check now claims a current package but has no digest of the installed tree to put in a
  // receipt. The installation must fail rather than write a receipt without it.
  unverified.installed_tree_sha256.reset();
  const Status result = install_release(unverified);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().to_string(), "verified installation hash is unavailable");
  EXPECT_FALSE(release.receipt().has_value());
}

TEST_F(InstallRelease, FirstInstallationRecordsTheStagedDigest) {
  release.publish({"r1", 1}, testing::sample_game("one"));
  ASSERT_TRUE(install_release(check()).has_value());
  const update_check::UpdateCheck after = check();
  EXPECT_TRUE(after.up_to_date);
  // The receipt's digest has to equal the one a later check reports, otherwise the next run would
  // not find the installation up to date.
  EXPECT_EQ(release.receipt()->installed_tree_sha256, after.installed_tree_sha256);
  EXPECT_EQ(after.installed_copy, (LaunchTarget{release.install_dir, std::nullopt, "r1"}));
}

}  // namespace
}  // namespace vantorix::installation
