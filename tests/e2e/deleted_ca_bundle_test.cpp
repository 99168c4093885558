// A build that trusts a private certificate authority, started after the PEM file it was
// built from was deleted: the authority travels inside the executable.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/release_fixture.hpp"
#include "harness/release_host.hpp"

namespace vantorix::testing {
namespace {

namespace fs = std::filesystem;

TEST(DeletedCaBundle, TheUpdaterTrustsItsHostAndOnlyItsHost) {
  // The file the build was given is gone: no code path of the updater can read it.
  ASSERT_FALSE(fs::exists(VANTORIX_DELETED_CA_BUNDLE));
  ASSERT_TRUE(fs::exists(fs::path(VANTORIX_DELETED_CA_BUNDLE).parent_path()));

  ReleaseFixture release;
  release.publish({"2026.12", 7}, sample_game("one"));
  const auto installed = release.run_updater({"--no-launch"}, VANTORIX_DELETED_CA_UPDATER);
  EXPECT_EQ(installed.exit_status, 0) << installed.standard_error;
  ASSERT_TRUE(release.receipt().has_value());
  EXPECT_EQ(release.receipt()->release, "2026.12");

  // What it trusts is that authority, not any certificate: another authority's host for the
  // same name is refused before a request is sent.
  ReleaseHost stranger({.certificate = HostCertificate::untrusted_localhost});
  const std::string manifest_url = stranger.url(manifest_target);
  const auto refused = release.run_updater(
      {"--check-only", "--manifest-url", manifest_url, "--signature-url", manifest_url + ".sig"},
      VANTORIX_DELETED_CA_UPDATER);
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_TRUE(refused.standard_error.starts_with("Vantorix updater failed:\nno trusted release manifest was available:\n" +
                                                manifest_url + ": download release manifest: send HTTPS request: "))
      << refused.standard_error;
  EXPECT_TRUE(stranger.requests().empty());
}

}  // namespace
}  // namespace vantorix::testing
