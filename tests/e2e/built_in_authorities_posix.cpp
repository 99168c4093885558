// The certificate authorities a build is given are compiled into it: the updater verifies its
// release host on a machine that has no copy of the PEM file.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/release_fixture.hpp"
#include "harness/release_host.hpp"
#include "platform/whole_files.hpp"

namespace vantorix::testing {
namespace {

TEST(BuiltInAuthorities, TheUpdaterTrustsItsHostWithTheBundleFileGone) {
  ReleaseFixture release;
  release.publish({"2026.12", 7}, sample_game("one"));
  const std::string bundle = (test_pki_dir() / "ca.pem").string();
  const std::filesystem::path trace = release.scratch.path() / "bundle-accesses";
  // Every call that names the bundle's path fails as for a deleted file, and is recorded.
  const auto checked = release.run_updater_traced(
      {"-f", "-qq", "-o", trace.string(), "-P", bundle, "-e", "inject=all:error=ENOENT"}, {"--no-launch"});
  EXPECT_EQ(checked.exit_status, 0) << checked.standard_error;
  EXPECT_EQ(release.receipt()->release, "2026.12");
  EXPECT_EQ(platform::read_file(trace).value(), "");

}

}  // namespace
}  // namespace vantorix::testing
