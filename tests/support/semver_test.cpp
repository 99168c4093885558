#include "support/semver.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantorix {
namespace {

SemanticVersion version(std::string_view text) {
  Result<SemanticVersion> parsed = parse_semantic_version(text);
  if (!parsed.has_value()) throw std::runtime_error(std::string(text) + ": " + parsed.error().to_string());
  return std::move(parsed).value();
}

TEST(SemanticVersion, ParsesEveryPart) {
  const SemanticVersion parsed = version("1.22.333-rc.1.x-y+build.007.sha-5");
  EXPECT_EQ(parsed.major, 1u);
  EXPECT_EQ(parsed.minor, 22u);
  EXPECT_EQ(parsed.patch, 333u);
  EXPECT_EQ(parsed.pre_release, (std::vector<std::string>{"rc", "1", "x-y"}));
  EXPECT_EQ(parsed.build, (std::vector<std::string>{"build", "007", "sha-5"}));

  EXPECT_EQ(version("18446744073709551615.0.0").major, 18446744073709551615u);
  EXPECT_EQ(version("0.0.0-0.-.--").pre_release, (std::vector<std::string>{"0", "-", "--"}));
  EXPECT_EQ(version("1.0.0+-").build, (std::vector<std::string>{"-"}));
}

TEST(SemanticVersion, RefusesWhatTheGrammarDoesNotAllow) {
  struct Case {
    std::string_view text;
    std::string_view message;
  };
  const Case cases[] = {
      {"", "version must have the form MAJOR.MINOR.PATCH"},
      {"1.0", "version must have the form MAJOR.MINOR.PATCH"},
      {"1.0.0.0", "version must have the form MAJOR.MINOR.PATCH"},
      {"v1.0.0", "major version is not a number"},
      {" 1.0.0", "major version is not a number"},
      {"1..0", "minor version is not a number"},
      {"1.0.0 ", "patch version is not a number"},
      {"1.x.0", "minor version is not a number"},
      {"1.0.+1", "patch version is not a number"},
      {"1.-1.0", "version must have the form MAJOR.MINOR.PATCH"},
      {"01.0.0", "major version has a leading zero"},
      {"1.00.0", "minor version has a leading zero"},
      {"1.0.01", "patch version has a leading zero"},
      {"18446744073709551616.0.0", "major version is too large"},
      {"1.0.0-", "pre-release identifier is empty"},
      {"1.0.0-rc..1", "pre-release identifier is empty"},
      {"1.0.0-rc.", "pre-release identifier is empty"},
      {"1.0.0-01", "pre-release identifier has a leading zero"},
      {"1.0.0-rc.00", "pre-release identifier has a leading zero"},
      {"1.0.0-rc_1", "pre-release identifier contains a character other than 0-9, A-Z, a-z and -"},
      {"1.0.0-\xC3\xA9", "pre-release identifier contains a character other than 0-9, A-Z, a-z and -"},
      {"1.0.0+", "build identifier is empty"},
      {"1.0.0+a..b", "build identifier is empty"},
      {"1.0.0+a+b", "build identifier contains a character other than 0-9, A-Z, a-z and -"},
      {"01.0.0-", "major version has a leading zero"},  // reported from left to right
  };
  for (const Case& test : cases) {
    const Result<SemanticVersion> parsed = parse_semantic_version(test.text);
    ASSERT_FALSE(parsed.has_value()) << test.text;
    EXPECT_EQ(parsed.error().to_string(), test.message) << test.text;
  }
}

TEST(SemanticVersion, OrdersTotally) {
  // Each version ranks strictly below every later one.
  const std::vector<std::string_view> ascending = {
      "0.4.9",
      "0.4.10",
      "0.5.0-0",
      "0.5.0-2",
      "0.5.0-10",
      "0.5.0-99999999999999999999999",  // numeric identifiers of any length
      "0.5.0-A",
      "0.5.0-a",
      "0.5.0-alpha",
      "0.5.0-alpha.1",
      "0.5.0-alpha.beta",
      "0.5.0-beta",
      "0.5.0-rc.1",
      "0.5.0-rc.1+build",
      "0.5.0",
      "0.5.0+0",
      "0.5.0+00",
      "0.5.0+1",
      "0.5.0+01",
      "0.5.0+2",
      "0.5.0+10",
      "0.5.0+10.1",
      "0.5.0+A",
      "0.5.0+a",
      "0.5.0+a.0",
      "0.5.0+a.b",
      "0.5.0+b",
      "0.5.1",
      "0.10.0",
      "1.0.0",
      "18446744073709551615.0.0",
  };
  for (std::size_t i = 0; i < ascending.size(); ++i) {
    const SemanticVersion a = version(ascending[i]);
    EXPECT_EQ(a <=> a, std::strong_ordering::equal) << ascending[i];
    for (std::size_t j = i + 1; j < ascending.size(); ++j) {
      const SemanticVersion b = version(ascending[j]);
      EXPECT_EQ(a <=> b, std::strong_ordering::less) << ascending[i] << " < " << ascending[j];
      EXPECT_EQ(b <=> a, std::strong_ordering::greater) << ascending[j] << " > " << ascending[i];
      EXPECT_NE(a, b);
    }
  }
}

}  // namespace
}  // namespace vantorix
