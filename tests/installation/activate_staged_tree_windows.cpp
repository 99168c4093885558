// The swap while another program holds a handle on one of the trees it renames, as the
// running game holds its working directory and a window showing the folder holds it: the
// rename is tried again until the handle goes, or fails with the likely cause.

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "harness/scratch_dir.hpp"
#include "harness/system_features.hpp"
#include "installation/activate_staged_tree.hpp"
#include "platform/file_system.hpp"
#include "platform/processes.hpp"
#include "platform/whole_files.hpp"

namespace vantorix::installation {
namespace {

namespace fs = std::filesystem;

// A handle on a directory that does not let it be renamed or removed (no FILE_SHARE_DELETE).
class DirectoryHandle {
 public:
  explicit DirectoryHandle(const fs::path& directory)
      : handle_(CreateFileW(directory.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)) {}
  ~DirectoryHandle() { close(); }
  DirectoryHandle(const DirectoryHandle&) = delete;
  DirectoryHandle& operator=(const DirectoryHandle&) = delete;

  bool open() const { return handle_ != INVALID_HANDLE_VALUE; }
  void close() {
    if (open()) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_;
};

std::string content(const fs::path& path) { return platform::read_file(path).value_or("<missing>"); }

struct Case {
  const char* name;
  bool hold_game;                // else the staged tree
  std::optional<int> release_after;  // waits before the handle goes; never when empty
  const char* context;           // the failure's outer phrase; nullptr: the swap succeeds
};

TEST(ActivateStagedTreeInUse, WaitsForAHeldTreeAndOtherwiseNamesTheLikelyCause) {
  const std::vector<Case> cases = {
      {"game folder released after two waits", true, 2, nullptr},
      {"staged tree released after one wait", false, 1, nullptr},
      {"game folder held throughout", true, std::nullopt, "move current installation to rollback path"},
      {"staged tree held throughout: the previous tree is moved back", false, std::nullopt,
       "activate staged installation"},
  };
  for (const Case& c : cases) {
    const TempDir scratch = testing::make_scratch_dir();
    const fs::path staged = scratch.path() / "staging" / "Game";
    const fs::path game = scratch.path() / "Game";
    const fs::path backup = scratch.path() / (".Game.update-backup-" + std::to_string(platform::process_id()));
    ASSERT_TRUE(platform::create_directories(staged).has_value());
    ASSERT_TRUE(platform::write_file(staged / "vantorix.exe", "new").has_value());
    ASSERT_TRUE(platform::create_directories(game).has_value());
    ASSERT_TRUE(platform::write_file(game / "vantorix.exe", "old").has_value());

    const fs::path held = c.hold_game ? game : staged;
    DirectoryHandle handle(held);
    ASSERT_TRUE(handle.open()) << c.name;
    // What the rename meets while the handle is open, in this system's own words.
    const std::string held_text = testing::failure_text(platform::rename_replace(held, scratch.path() / "probe"));
    ASSERT_TRUE(fs::exists(held)) << c.name << ": a held directory was renamed";

    int waits = 0;
    InUseRetry retry{4, std::chrono::milliseconds(1), std::chrono::milliseconds(1), [&](std::chrono::milliseconds) {
                       if (++waits == c.release_after) handle.close();
                     }};
    const auto swapped = activate_staged_tree(staged, game, retry);
    handle.close();
    if (c.context == nullptr) {
      ASSERT_TRUE(swapped.has_value()) << c.name << ": " << swapped.error().to_string();
      EXPECT_EQ(waits, *c.release_after) << c.name;
      EXPECT_EQ(content(game / "vantorix.exe"), "new") << c.name;
      EXPECT_EQ(content(backup / "vantorix.exe"), "old") << c.name;
    } else {
      ASSERT_FALSE(swapped.has_value()) << c.name;
      EXPECT_EQ(swapped.error().to_string(),
                std::string(c.context) + ": " + held.string() +
                    " is still in use (close the game and any window showing its folder, then try again): " + held_text)
          << c.name;
      EXPECT_EQ(content(game / "vantorix.exe"), "old") << c.name;
      EXPECT_EQ(content(staged / "vantorix.exe"), "new") << c.name;
      EXPECT_FALSE(fs::exists(backup)) << c.name;
    }
  }
}

}  // namespace
}  // namespace vantorix::installation
