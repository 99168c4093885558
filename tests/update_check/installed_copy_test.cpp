/*
 * Tests when an installed game counts as startable, using a small real tree in a scratch
 * directory. The fixture writes two executables and hashes the tree, and the tests combine that
 * digest with receipts that match or differ in one respect. The first tests pass receipt and
 * digest in directly, while the last lets the lookup read the receipt and hash the tree itself.
 */
#include <gtest/gtest.h>

#include "harness/scratch_dir.hpp"
#include "harness/system_features.hpp"
#include "platform/file_system.hpp"
#include "platform/whole_files.hpp"
#include "records/tree_digest.hpp"
#include "update_check/update_check.hpp"

namespace vantorix::update_check {
namespace {

class InstalledCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform::create_directories(game / "bin").has_value());
    ASSERT_TRUE(platform::write_file(game / "vantorix.exe", "legacy").has_value());
    ASSERT_TRUE(platform::write_file(game / "bin" / "game.exe", "electron").has_value());
    // Hashed after both executables are written, so the digest covers them; a file added later
    // makes it stale.
    digest = hash_tree(game).value();
  }

  // Without a payload the receipt describes the legacy layout, whose executable is vantorix.exe at
  // the root; with one, the payload names the executable.
  InstallReceipt receipt(std::optional<ElectronTree> payload = std::nullopt) const {
    return InstallReceipt{3, "windows-x64", "r1", 1, std::string(64, 'a'), digest, std::move(payload)};
  }

  // Has to stay declared before game, whose initialiser calls scratch.path().
  TempDir scratch = testing::make_scratch_dir();
  std::filesystem::path game = scratch.path() / "Game";
  std::string digest;
};

TEST_F(InstalledCopyTest, FindsTheGameTheReceiptDescribes) {
  const ElectronTree tree{"bin/game.exe", digest};
  EXPECT_EQ(find_installed_copy(receipt(), game, digest), (LaunchTarget{game, std::nullopt, "r1"}));
  EXPECT_EQ(find_installed_copy(receipt(tree), game, digest), (LaunchTarget{game, tree, "r1"}));
}

TEST_F(InstalledCopyTest, RefusesWhatDoesNotMatch) {
  InstallReceipt other_platform = receipt();
  other_platform.platform = "linux-x64";
  EXPECT_FALSE(find_installed_copy(std::nullopt, game, digest).has_value());
  EXPECT_FALSE(find_installed_copy(other_platform, game, digest).has_value());
  EXPECT_FALSE(find_installed_copy(receipt(), game, std::nullopt).has_value());
  EXPECT_FALSE(find_installed_copy(receipt(), game, std::string(64, 'c')).has_value());
  // Platform and tree digest both match here, so the absent executable alone causes the refusal.
  EXPECT_FALSE(find_installed_copy(receipt(ElectronTree{"bin/missing.exe", digest}), game, digest).has_value());
}

TEST_F(InstalledCopyTest, ExecutableMustBeARegularFile) {
  EXPECT_TRUE(game_executable_present(game, std::nullopt));
  ASSERT_TRUE(platform::remove_all(game / "vantorix.exe").has_value());
  // A directory under the executable's name shows that mere existence is not enough.
  ASSERT_TRUE(platform::create_directory(game / "vantorix.exe").has_value());
  EXPECT_FALSE(game_executable_present(game, std::nullopt));
  // Placed after the directory check, so that part still runs where links cannot be made.
  if (!testing::links_can_be_made()) GTEST_SKIP() << testing::no_links;
  // The target resolves from the link's own directory to the real bin/game.exe, yet a link is
  // still refused.
  std::filesystem::create_symlink("bin/game.exe", game / "linked.exe");
  EXPECT_FALSE(game_executable_present(game, ElectronTree{"linked.exe", digest}));
}

TEST_F(InstalledCopyTest, OfflineLookupReadsTheReceiptAndHashesTheTree) {
  const std::filesystem::path receipt_path = scratch.path() / "state" / "install-receipt.json";
  EXPECT_FALSE(find_installed_copy_offline(game, receipt_path).has_value());
  ASSERT_TRUE(write_install_receipt(receipt_path, receipt()).has_value());
  EXPECT_EQ(find_installed_copy_offline(game, receipt_path), (LaunchTarget{game, std::nullopt, "r1"}));

  // Leaves receipt and executables alone: one additional file is enough to change the tree's hash.
  ASSERT_TRUE(platform::write_file(game / "extra.txt", "changed").has_value());
  EXPECT_FALSE(find_installed_copy_offline(game, receipt_path).has_value());
  ASSERT_TRUE(platform::write_file(receipt_path, "{").has_value());
  EXPECT_FALSE(find_installed_copy_offline(game, receipt_path).has_value());
}

}  // namespace
}  // namespace vantorix::update_check
