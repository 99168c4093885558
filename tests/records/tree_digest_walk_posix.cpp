// The walk is shared between threads where there are processors for it, yet a failing walk
// reports what the walk on one thread meets first.
#include <gtest/gtest.h>
#include <sched.h>

#include <filesystem>
#include <optional>
#include <string>

#include "harness/scratch_dir.hpp"
#include "harness/system_features.hpp"
#include "harness/test_system.hpp"
#include "platform/whole_files.hpp"
#include "records/tree_digest.hpp"

namespace vantorix {
namespace {

namespace fs = std::filesystem;

std::string failure_of(const Result<std::string>& digest) {
  return digest.has_value() ? "(a digest: " + *digest + ")" : digest.error().to_string();
}

// The digest's failure with this thread confined to one processor, where the walk takes no
// helpers; nothing when the thread has only one processor anyway.
std::optional<std::string> failure_on_one_processor(const fs::path& root) {
  cpu_set_t all;
  if (::sched_getaffinity(0, sizeof all, &all) != 0 || CPU_COUNT(&all) < 2) return std::nullopt;
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  EXPECT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  std::string failure = failure_of(hash_tree(root));
  EXPECT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
  return failure;
}

// Two special files: one at once below the root, one at the end of a long chain of
// directories of files. A walk shared between threads meets the near one first; the walk in
// order takes one of the two directories below the root first, and in one of the two
// arrangements that is the chain.
TEST(TreeDigestWalk, AFailureIsTheOneTheWalkInOrderMeetsFirst) {
  for (const bool deep_is_x : {false, true}) {
    SCOPED_TRACE(deep_is_x);
    TempDir scratch = testing::make_scratch_dir();
    const fs::path root = scratch.path();
    fs::path deep = root / (deep_is_x ? "x" : "y");
    const fs::path near = root / (deep_is_x ? "y" : "x");
    fs::create_directories(near);
    for (int level = 0; level < 12; ++level) {
      deep /= "level";
      fs::create_directories(deep);
      for (int i = 0; i < 60; ++i) {
        ASSERT_TRUE(platform::write_file(deep / ("file-" + std::to_string(i)), "x").has_value());
      }
    }
    if (!testing::make_named_pipe(deep / "pipe") || !testing::make_named_pipe(near / "pipe")) {
      GTEST_SKIP() << testing::no_named_pipes;
    }
    const std::optional<std::string> in_order = failure_on_one_processor(root);
    if (!in_order.has_value()) GTEST_SKIP() << "one processor only: the walk has no helpers to share it with";
    EXPECT_TRUE(*in_order == "unsupported file type at path \"" + (deep / "pipe").string() + "\"" ||
                *in_order == "unsupported file type at path \"" + (near / "pipe").string() + "\"")
        << *in_order;
    for (int round = 0; round < 10; ++round) EXPECT_EQ(failure_of(hash_tree(root)), *in_order) << round;
  }
}

}  // namespace
}  // namespace vantorix
