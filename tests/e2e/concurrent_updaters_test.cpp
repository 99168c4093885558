// Two real updaters started together on one installation, one offered sequence 2 and the
// other sequence 3, at a sweep of start offsets: whatever the interleaving, the receipt
// describes the tree on disk and a run that reported sequence 3 installed is never undone.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "e2e/release_fixture.hpp"
#include "harness/tree_listing.hpp"
#include "installation/install_lock.hpp"
#include "platform/file_system.hpp"
#include "platform/whole_files.hpp"
#include "records/tree_digest.hpp"

namespace vantorix::testing {
namespace {

namespace fs = std::filesystem;

// Serves the release now published under `directory` as well, so that a later publication
// can take its place at the usual address.
void keep_copy(const ReleaseFixture& release, const std::string& directory) {
  for (const std::string name : {"latest.json", "latest.json.sig", "game-windows-x64.zip"}) {
    const std::string bytes = platform::read_file(release.host.file_path("/downloads/" + name)).value();
    release.host.write_file(directory + "/" + name, bytes);
  }
}

// Only these ways of losing the race are acceptable, each before the loser changed anything.
bool is_clean_refusal(const ReleaseFixture& release, const ReleaseFixture::Outcome& run) {
  const std::string failed = "Vantorix updater failed:\n";
  for (const std::string& reason :
       {"another updater is already changing an installation in " + release.install_parent.string(),
        std::string("installation changed during the update check; run the updater again"),
        std::string("refusing release rollback from sequence 3 to 2; use --allow-downgrade only for deliberate recovery")}) {
    if (run.standard_error == failed + reason + "\n") return true;
  }
  return false;
}

TEST(ConcurrentUpdaters, ReceiptAlwaysDescribesTheTreeAndSequenceThreeIsNeverUndone) {
  ReleaseFixture release;
  release.publish({"r1", 1}, sample_game("r1"));
  ASSERT_EQ(release.run_updater({"--no-launch"}).exit_status, 0);
  const fs::path pristine = release.scratch.path() / "pristine";
  fs::copy(release.install_dir, pristine, fs::copy_options::recursive);
  const std::string pristine_receipt = platform::read_file(release.state_dir / "install-receipt.json").value();

  release.publish({"r2", 2}, sample_game("r2"));
  keep_copy(release, "/sequence2");
  release.publish({"r3", 3}, sample_game("r3"));
  const std::string sequence2_url = release.host.url("/sequence2/latest.json");
  const std::string sequence3_url = release.host.url(manifest_target);

  int both_installed = 0;
  int one_refused = 0;
  for (const bool sequence3_first : {true, false}) {
    for (const int offset_ms : {0, 15, 30, 50, 75, 100, 150, 200, 300, 450}) {
      const std::string label = std::string(sequence3_first ? "sequence 3" : "sequence 2") + " first, then the other " +
                                std::to_string(offset_ms) + " ms later";
      ASSERT_TRUE(platform::remove_all(release.install_dir).has_value());
      fs::copy(pristine, release.install_dir, fs::copy_options::recursive);
      ASSERT_TRUE(platform::write_file(release.state_dir / "install-receipt.json", pristine_receipt).has_value());

      const auto start = [&](const std::string& url, int delay_ms) {
        return std::async(std::launch::async, [&release, url, delay_ms] {
          std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
          return release.run_updater_from(url, {"--no-launch"});
        });
      };
      auto sequence3 = start(sequence3_url, sequence3_first ? 0 : offset_ms);
      auto sequence2 = start(sequence2_url, sequence3_first ? offset_ms : 0);
      const ReleaseFixture::Outcome run3 = sequence3.get();
      const ReleaseFixture::Outcome run2 = sequence2.get();

      for (const ReleaseFixture::Outcome* run : {&run2, &run3}) {
        EXPECT_TRUE(run->exit_status == 0 || is_clean_refusal(release, *run)) << label << ": " << run->standard_error;
      }
      const std::optional<InstallReceipt> receipt = release.receipt();
      ASSERT_TRUE(receipt.has_value()) << label;
      EXPECT_EQ(receipt->installed_tree_sha256, hash_tree(release.install_dir).value()) << label;
      EXPECT_EQ(list_tree(release.install_dir).at("data/version.txt"), as_listed("0644 " + receipt->release)) << label;
      if (run3.standard_output.find("Release r3 installed and verified.\n") != std::string::npos) {
        EXPECT_EQ(receipt->release_sequence, 3u) << label;
      }
      EXPECT_EQ(release.leftovers(), std::vector<std::string>{}) << label;
      (run2.exit_status == 0 && run3.exit_status == 0 ? both_installed : one_refused) += 1;
    }
  }
  // Which interleavings the sweep met depends on the machine's speed; it is shown, not judged.
  std::cout << "both installed in turn: " << both_installed << ", one refused: " << one_refused << "\n";
}

// The lock as another process holds it: an installation refuses before its download, and a
// recovery refuses before the first request.
TEST(ConcurrentUpdaters, HeldLockRefusesAtOnceNamingTheDirectory) {
  ReleaseFixture release;
  release.publish({"r1", 1}, sample_game("r1"));
  ASSERT_EQ(release.run_updater({"--no-launch"}).exit_status, 0);
  release.publish({"r2", 2}, sample_game("r2"));
  const ReleaseFixture::Snapshot installed = release.snapshot();
  const std::string refusal = "Vantorix updater failed:\nanother updater is already changing an installation in " +
                              release.install_parent.string() + "\n";

  const auto held = installation::InstallLock::acquire(release.install_parent).value();
  const std::size_t downloads_before = release.package_requests();
  const auto install = release.run_updater({"--no-launch"});
  EXPECT_EQ(install.exit_status, 1);
  EXPECT_EQ(install.standard_error, refusal);
  EXPECT_EQ(release.package_requests(), downloads_before);

  const fs::path staging = release.install_parent / ".vantorix-update-Held01";
  ASSERT_TRUE(platform::create_directory(staging).has_value());
  const std::size_t requests_before = release.host.requests().size();
  const auto recovery = release.run_updater({"--no-launch"});
  EXPECT_EQ(recovery.exit_status, 1);
  EXPECT_EQ(recovery.standard_output, "Checking for Vantorix updates...\n");
  EXPECT_EQ(recovery.standard_error, refusal);
  EXPECT_EQ(release.host.requests().size(), requests_before);
  EXPECT_TRUE(fs::exists(staging));
  EXPECT_EQ(release.snapshot(), installed);
}

}  // namespace
}  // namespace vantorix::testing
