// The test build's release authority: the production manifest URL moves to the port that the
// environment names, as the window tests use it.
#include "build_settings.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "harness/environment.hpp"

namespace vantorix {
namespace {

TEST(BuildSettings, TheTestBuildsReleaseAuthorityTakesItsPortFromTheEnvironment) {
  const struct {
    std::optional<std::string> port;
    std::string authority;
  } cases[] = {
      {std::nullopt, "localhost:" VANTORIX_TEST_RELEASE_PORT},
      {"", "localhost:" VANTORIX_TEST_RELEASE_PORT},
      {"40123", "localhost:40123"},
  };
  for (const auto& c : cases) {
    testing::EnvironmentOverride environment;
    environment.set("VANTORIX_TEST_RELEASE_PORT", c.port);
    EXPECT_EQ(build_settings::release_authority(), c.authority) << c.port.value_or("(unset)");
  }
}

}  // namespace
}  // namespace vantorix
