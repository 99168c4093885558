// Activating over an updater executable that a process has mapped as its image: Windows lets
// no one replace or delete such a file, only rename it.

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "harness/scratch_dir.hpp"
#include "harness/updater_sandbox.hpp"
#include "platform/file_system.hpp"
#include "platform/processes.hpp"
#include "platform/whole_files.hpp"
#include "self_update/activation_leftovers.hpp"
#include "self_update/updater_activation.hpp"

namespace vantorix::self_update {
namespace {

namespace fs = std::filesystem;
using testing::file_bytes;

constexpr RenameRetry quick_retry{5, std::chrono::milliseconds(1)};

// A previous updater that is mapped as an image, as the loader maps a running program.
class RunningTargetActivation : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(source.parent_path());
    fs::create_directories(target.parent_path());
    platform::write_file(source, "new updater").value();
    ASSERT_TRUE(platform::copy_file(VANTORIX_RECORDING_GAME, target).has_value());
    previous = file_bytes(target);
    image = LoadLibraryExW(target.c_str(), nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(image, nullptr);
  }
  void TearDown() override { unmap(); }

  void unmap() {
    if (image != nullptr) FreeLibrary(image);
    image = nullptr;
  }

  TempDir scratch = testing::make_scratch_dir();
  fs::path source = scratch.path() / "package" / "VantorixUpdater.exe";
  fs::path target = scratch.path() / "root" / "VantorixUpdater.exe";
  fs::path rollback = rollback_path_for(target, platform::process_id());
  std::string previous;
  HMODULE image = nullptr;
};

TEST_F(RunningTargetActivation, TheImageIsRenamedAsideAndLeftUntilItIsUnmapped) {
  const Result<UpdaterActivation> waited = activate_copied_updater(source, target, quick_retry, RunningTarget::wait);
  ASSERT_FALSE(waited.has_value());
  EXPECT_EQ(file_bytes(target), previous);
  EXPECT_FALSE(fs::exists(rollback));

  Result<UpdaterActivation> activation =
      activate_copied_updater(source, target, quick_retry, RunningTarget::move_aside);
  ASSERT_TRUE(activation.has_value()) << activation.error().to_string();
  EXPECT_EQ(file_bytes(target), "new updater");
  EXPECT_EQ(file_bytes(rollback), previous);
  // The mapped file cannot go yet: the commit leaves it instead of undoing the activation.
  ASSERT_TRUE(activation->commit().has_value());
  EXPECT_EQ(file_bytes(target), "new updater");
  EXPECT_TRUE(fs::exists(rollback));

  unmap();
  recover_activation_leftovers(target);
  EXPECT_FALSE(fs::exists(rollback));
  EXPECT_EQ(file_bytes(target), "new updater");
}

// As a failed verification after the activation does.
TEST_F(RunningTargetActivation, ARollBackReturnsTheRenamedImage) {
  {
    Result<UpdaterActivation> activation =
        activate_copied_updater(source, target, quick_retry, RunningTarget::move_aside);
    ASSERT_TRUE(activation.has_value()) << activation.error().to_string();
    activation->roll_back();
  }
  EXPECT_EQ(file_bytes(target), previous);
  EXPECT_FALSE(fs::exists(rollback));
}

}  // namespace
}  // namespace vantorix::self_update
