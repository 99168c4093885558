/*
 * Runs the tree-digest and hash-file commands and checks their exact output, error text and exit
 * status. Success prints only the digest and a line feed; a failed operation exits with 1 and
 * wrong usage with 2.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "harness/release_tool.hpp"
#include "harness/scratch_dir.hpp"
#include "harness/system_features.hpp"
#include "platform/file_system.hpp"
#include "platform/whole_files.hpp"
#include "support/text.hpp"

namespace vantorix {
namespace {

using testing::run_release_tool;
using Outcome = testing::ToolOutcome;

TEST(DigestCommands, PrintTheDigestAndALineFeed) {
  TempDir scratch = testing::make_scratch_dir();
  ASSERT_TRUE(platform::create_directory(scratch.path() / "tree").has_value());
  ASSERT_TRUE(platform::write_file(scratch.path() / "tree" / "a.txt", "abc").has_value());

  const Outcome tree = run_release_tool(scratch.path(), {"tree-digest", (scratch.path() / "tree").string()});
  EXPECT_EQ(tree.status, 0) << tree.err;
  // A fixed value rather than one computed here, so a change to how trees are hashed fails the
  // test even if the library and the tool change together.
  EXPECT_EQ(tree.out, "6e83cbd1d133d8845080a836b1758177898cdfb41b7cd5fb62b43cce17cee19f\n");
  EXPECT_EQ(tree.err, "");

  const Outcome file =
      run_release_tool(scratch.path(), {"hash-file", (scratch.path() / "tree" / "a.txt").string()});
  EXPECT_EQ(file.status, 0) << file.err;
  // The well-known SHA-256 of the three bytes "abc".
  EXPECT_EQ(file.out, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\n");
}

TEST(DigestCommands, FailuresPrintTheChainAndExitWithOne) {
  TempDir scratch = testing::make_scratch_dir();
  const std::string missing = (scratch.path() / "missing").string();

  const Outcome tree = run_release_tool(scratch.path(), {"tree-digest", missing});
  EXPECT_EQ(tree.status, 1);
  EXPECT_EQ(tree.out, "");
  // The expected ending comes from listing the same missing path directly, because the system's
  // wording differs between platforms.
  EXPECT_EQ(tree.err, "hash tree " + quoted_literal(missing) + ": " + testing::failure_text(platform::list_directory(missing)) + "\n");

  // A directory stands where a file is needed, which makes reading fail although the path exists.
  const Outcome file = run_release_tool(scratch.path(), {"hash-file", scratch.path().string()});
  EXPECT_EQ(file.status, 1);
  EXPECT_EQ(file.err, "hash file " + quoted_literal(scratch.path().string()) + ": " + testing::directory_read_text(scratch.path()) + "\n");

  const Outcome usage = run_release_tool(scratch.path(), {"tree-digest"});
  EXPECT_EQ(usage.status, 2);
  EXPECT_EQ(usage.err, "usage: vantorix-release tree-digest DIR\n");
}

}  // namespace
}  // namespace vantorix
