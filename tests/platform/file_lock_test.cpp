#include "platform/file_lock.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <utility>

#include "harness/scratch_dir.hpp"

namespace vantorix::platform {
namespace {

namespace fs = std::filesystem;

// Whether someone holds the lock on `path`: a probe that takes it lets go at once.
bool held(const fs::path& path) {
  Result<std::optional<FileLock>> probe = FileLock::try_lock_exclusive(path);
  if (!probe.has_value()) throw std::runtime_error(probe.error().to_string());
  return !probe->has_value();
}

FileLock lock(const fs::path& path) {
  Result<std::optional<FileLock>> taken = FileLock::try_lock_exclusive(path);
  if (!taken.has_value() || !taken->has_value()) throw std::runtime_error("lock not taken: " + path.string());
  return std::move(**taken);
}

TEST(FileLock, MovesWithItsOwnerAndIsReleasedByTheLastOneOnly) {
  TempDir dir = testing::make_scratch_dir();
  const fs::path first = dir.path() / "first.lock";
  const fs::path second = dir.path() / "second.lock";

  std::optional<FileLock> original(lock(first));
  EXPECT_TRUE(held(first));
  std::optional<FileLock> moved(std::move(*original));
  original.reset();
  EXPECT_TRUE(held(first)) << "the moved-from lock let go of the file";

  // Assigning over a lock releases the one it held.
  std::optional<FileLock> other(lock(second));
  *other = std::move(*moved);
  EXPECT_FALSE(held(second));
  moved.reset();
  EXPECT_TRUE(held(first));

  other.reset();
  EXPECT_FALSE(held(first));
}

}  // namespace
}  // namespace vantorix::platform
