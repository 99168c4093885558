// The digest taken while a tree is written, driven step by step as a writer would.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "harness/scratch_dir.hpp"
#include "platform/file_system.hpp"
#include "platform/whole_files.hpp"
#include "records/tree_digest.hpp"

namespace vantorix {
namespace {

namespace fs = std::filesystem;

std::string outcome_text(const Result<std::string>& digest) {
  return digest.has_value() ? *digest : "failed: " + digest.error().to_string();
}

// `name` followed by `number`. Appended: for "name" + std::to_string(number) GCC 12 at -O3
// reports a false overlapping copy.
std::string numbered(std::string name, std::uint64_t number) {
  name += std::to_string(number);
  return name;
}

void write(const fs::path& path, const std::string& content) {
  ASSERT_TRUE(platform::create_directories(path.parent_path()).has_value());
  ASSERT_TRUE(platform::write_file(path, content).has_value());
}

// Files that do not exist before their step, and one rewritten by the last step: reading
// any of them early would fail (and fall back) or hash the first content.
TEST(FollowingTreeDigest, ReadsEachFileOnlyOnceItsLastStepIsDone) {
  const TempDir scratch = testing::make_scratch_dir();
  const fs::path root = scratch.path() / "tree";
  constexpr std::uint64_t steps = 120;
  FollowingTreeDigest digest(root);
  for (std::uint64_t step = 0; step < steps; ++step) {
    digest.expect_file(numbered(numbered("d", step % 3) + "/f", steps - step), step);
  }
  digest.expect_file(numbered("d0/f", steps), steps);  // written first, again last
  digest.start();
  for (std::uint64_t step = 0; step < steps; ++step) {
    write(root / numbered("d", step % 3) / numbered("f", steps - step),
          std::string(step * 101 % 3000, static_cast<char>('a' + step % 26)));
    digest.completed(step);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // time for an early read to happen
  write(root / "d0" / numbered("f", steps), "the last content");
  digest.completed(steps);

  const Result<std::string> result = digest.finish(root);
  EXPECT_TRUE(digest.taken_while_written());
  EXPECT_EQ(outcome_text(result), outcome_text(hash_tree(root)));
}

TEST(FollowingTreeDigest, AnythingAmissGivesThePlainDigestOfTheFinishedTree) {
  const TempDir scratch = testing::make_scratch_dir();
  const fs::path root = scratch.path() / "tree";
  const fs::path other = scratch.path() / "other";
  write(other / "x", "x");

  {  // the file is missing when its step is reported done, whenever the reader looks
    FollowingTreeDigest digest(root);
    digest.expect_file("a", 0);
    digest.expect_file("b", 1);
    digest.start();
    digest.completed(0);
    write(root / "b", "b");
    digest.completed(1);
    const Result<std::string> result = digest.finish(root);
    EXPECT_FALSE(digest.taken_while_written());
    EXPECT_EQ(outcome_text(result), outcome_text(hash_tree(root)));
  }
  {  // the finished tree is somewhere else
    FollowingTreeDigest digest(root);
    digest.expect_file("a", 0);
    digest.start();
    digest.completed(0);
    const Result<std::string> result = digest.finish(other);
    EXPECT_FALSE(digest.taken_while_written());
    EXPECT_EQ(outcome_text(result), outcome_text(hash_tree(other)));
  }
  {  // never started, and the root is gone: the plain digest's failure
    FollowingTreeDigest digest(scratch.path() / "missing");
    const Result<std::string> result = digest.finish(scratch.path() / "missing");
    EXPECT_FALSE(digest.taken_while_written());
    EXPECT_EQ(outcome_text(result), outcome_text(hash_tree(scratch.path() / "missing")));
    EXPECT_FALSE(result.has_value());
  }
  {  // given up while the readers wait for steps that never come
    FollowingTreeDigest digest(root);
    for (std::uint64_t step = 0; step < 200; ++step) digest.expect_file(numbered("f", step), step);
    digest.start();
  }
}

}  // namespace
}  // namespace vantorix
