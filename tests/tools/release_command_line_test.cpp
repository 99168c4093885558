/*
 * Runs vantorix-release through run_release_tool in a scratch directory and compares exit status,
 * output and error text with what the command line promises. One test pins the exact --version
 * text; the other asks each listed command for help in two ways, then reads the list that the bare
 * --help prints. Where error text is checked it must be empty, so a warning fails the test too.
 */
#include <gtest/gtest.h>

#include <string>

#include "build_settings.hpp"
#include "harness/release_tool.hpp"
#include "harness/scratch_dir.hpp"
#include "support/key_id.hpp"

namespace vantorix {
namespace {

using testing::run_release_tool;

TEST(ReleaseCommandLine, VersionNamesTheKeysOfTheBuild) {
  TempDir scratch = testing::make_scratch_dir();
  const auto version = run_release_tool(scratch.path(), {"--version"});
  EXPECT_EQ(version.status, 0);
  // The key ids come from the build settings, so other keys need no change here; version and host
  // are literals.
  EXPECT_EQ(version.out, "vantorix-release 0.6.0\nrelease host: localhost\nrelease keys: " +
                             key_id_list(build_settings::updater_public_key) +
                             "\npublisher keys: " + key_id_list(build_settings::publisher_public_key) + "\n");
  EXPECT_EQ(version.err, "");
}

// Wherever --help stands, even where a value is due, the command describes itself and runs nothing.
TEST(ReleaseCommandLine, EveryCommandDescribesItselfWithHelp) {
  TempDir scratch = testing::make_scratch_dir();
  for (const char* command : {"keygen", "package", "make-manifest", "publish", "refresh-expiry", "validate-manifest",
                              "sign", "verify", "sign-executable", "verify-executable", "download", "tree-digest",
                              "hash-file", "chunk"}) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{command, "--help"}, std::vector<std::string>{command, "--release", "-h"}}) {
      const auto help = run_release_tool(scratch.path(), arguments);
      EXPECT_EQ(help.status, 0) << command;
      // The space after the name keeps the usage of sign-executable from passing as that of sign.
      EXPECT_TRUE(help.out.starts_with("usage: vantorix-release " + std::string(command) + " ")) << help.out;
      EXPECT_NE(help.out.find("\n\n"), std::string::npos) << command << ": no description";
      EXPECT_EQ(help.err, "") << command;
    }
  }
  const auto listed = run_release_tool(scratch.path(), {"--help"});
  EXPECT_EQ(listed.status, 0);
  // The newline and two spaces tie the match to the start of a line.
  EXPECT_NE(listed.out.find("\n  publish --web-root DIR"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("\n  refresh-expiry --web-root DIR"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("\n  chunk DIR --store STORE"), std::string::npos) << listed.out;
}

}  // namespace
}  // namespace vantorix
