/*
 * Feeds URL strings to Url::parse and checks what the parsed value reports. A successful parse
 * gives the scheme, host and full text; a failed one gives an error whose text is compared word
 * for word. The success tests assert that a value is there before they read it, since the result
 * holds either a URL or an error. The last test resolves references against a parsed base.
 */
#include "release_channel/url.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vantorix::release_channel {
namespace {

TEST(Url, ReportsSchemeAndHostInLowerCase) {
  auto url = Url::parse("HTTPS://Www.LocalHost:8443/Downloads/Latest.json?Q=1");
  ASSERT_TRUE(url.has_value()) << url.error().to_string();
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_EQ(url->host(), "www.localhost");
  // Only scheme and host are case-insensitive; the rest stays as written.
  EXPECT_EQ(url->text(), "https://Www.LocalHost:8443/Downloads/Latest.json?Q=1");
}

// The host is converted with case folded, so bücher.de and BÜCHER.de both give xn--bcher-kva.de.
TEST(Url, InternationalHostsTakeTheirAsciiForm) {
  struct Case {
    const char* text;
    const char* host;
  };
  for (const Case& c : {Case{"https://bücher.de/", "xn--bcher-kva.de"},
                        Case{"https://BÜCHER.de/", "xn--bcher-kva.de"},
                        // Full-width letters map onto plain ASCII: this is the host that is connected to.
                        Case{"https://ｌｏｃａｌｈｏｓｔ/x", "localhost"}}) {
    auto url = Url::parse(c.text);
    ASSERT_TRUE(url.has_value()) << c.text;
    EXPECT_EQ(url->host(), c.host) << c.text;
  }
}

// A file URL parses without a host; host() then gives an empty string, not an error.
TEST(Url, UrlWithoutHostHasEmptyHost) {
  auto url = Url::parse("file:///etc/passwd");
  ASSERT_TRUE(url.has_value());
  EXPECT_FALSE(url->has_host());
  EXPECT_EQ(url->host(), "");
}

TEST(Url, UnknownSchemesParseSoThatThePolicyJudgesThem) {
  auto url = Url::parse("weird://localhost/x");
  ASSERT_TRUE(url.has_value()) << url.error().to_string();
  EXPECT_EQ(url->scheme(), "weird");
}

TEST(Url, ParseFailuresCarryTheParserMessage) {
  struct Case {
    // A std::string with the explicit length 30 keeps the NUL at offset 18 and the 11 characters
    // after it; a plain C string would end at the NUL.
    std::string text;
    const char* message;
  };
  for (const Case& c : {Case{"https://local host/", "Bad hostname"},
                        Case{"https://localhost:99999/", "Port number was not a decimal number between 0 and 65535"},
                        Case{"localhost/downloads/latest.json", "Bad scheme"},
                        // Text after a NUL must not be dropped silently.
                        Case{std::string("https://localhost/\0.evil.test/", 30), "Malformed input to a URL function"}}) {
    auto url = Url::parse(c.text);
    ASSERT_FALSE(url.has_value()) << c.text;
    EXPECT_EQ(url.error().to_string(), c.message) << c.text;
  }
}

TEST(Url, ResolvesReferencesAgainstTheBase) {
  auto base = Url::parse("https://localhost/downloads/latest.json?x=1");
  ASSERT_TRUE(base.has_value());
  struct Case {
    const char* reference;
    const char* resolved;
  };
  for (const Case& c : {Case{"game.zip", "https://localhost/downloads/game.zip"},
                        Case{"../top.zip", "https://localhost/top.zip"},
                        Case{"/other/game.zip", "https://localhost/other/game.zip"},
                        Case{"//www.localhost/game.zip", "https://www.localhost/game.zip"},
                        Case{"https://elsewhere.test/game.zip", "https://elsewhere.test/game.zip"}}) {
    auto resolved = base->resolve(c.reference);
    ASSERT_TRUE(resolved.has_value()) << c.reference << ": " << resolved.error().to_string();
    EXPECT_EQ(resolved->text(), c.resolved) << c.reference;
  }
  EXPECT_EQ(base->text(), "https://localhost/downloads/latest.json?x=1");  // the base is left alone
}

}  // namespace
}  // namespace vantorix::release_channel
