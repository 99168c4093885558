#include "platform/writeback_queue.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "harness/scratch_dir.hpp"
#include "platform/whole_files.hpp"

namespace vantorix::platform {
namespace {

namespace fs = std::filesystem;

std::size_t open_descriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

std::string contents_of(std::size_t writer, std::size_t file) {
  return std::string(1000 + 37 * file, static_cast<char>('a' + writer)) + std::to_string(file);
}

// Writers on several threads offer far more files than the queue holds, closing each at
// once, and the queue goes while some are still queued: every file keeps its bytes, and no
// handle the queue took outlives it.
TEST(WritebackQueue, KeepsNoHandleAndChangesNoByteOfWhatItIsOffered) {
  TempDir scratch = testing::make_scratch_dir();
  constexpr std::size_t writers = 4;
  constexpr std::size_t files_each = 150;
  const std::size_t descriptors_before = open_descriptors();
  {
    WritebackQueue queue;
    std::vector<std::jthread> threads;
    for (std::size_t writer = 0; writer < writers; ++writer) {
      threads.emplace_back([&, writer] {
        for (std::size_t file = 0; file < files_each; ++file) {
          const fs::path path = scratch.path() / (std::to_string(writer) + "-" + std::to_string(file));
          File written = File::create_truncate(path).value();
          const std::string bytes = contents_of(writer, file);
          ASSERT_TRUE(written.write_all(std::as_bytes(std::span(bytes))).has_value());
          queue.offer(written);
          ASSERT_TRUE(written.close().has_value());
        }
      });
    }
  }
  EXPECT_EQ(open_descriptors(), descriptors_before);
  for (std::size_t writer = 0; writer < writers; ++writer) {
    for (std::size_t file = 0; file < files_each; ++file) {
      const fs::path path = scratch.path() / (std::to_string(writer) + "-" + std::to_string(file));
      EXPECT_EQ(read_file(path).value_or("<unreadable>"), contents_of(writer, file)) << path;
    }
  }
}

}  // namespace
}  // namespace vantorix::platform
