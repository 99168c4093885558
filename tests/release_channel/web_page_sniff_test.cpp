#include "release_channel/web_page_sniff.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantorix::release_channel {
namespace {

using Verdict = WebPageSniff::Verdict;

// The verdict after the body has arrived in the given pieces.
Verdict judge_in_pieces(const std::vector<std::string>& pieces) {
  WebPageSniff sniff;
  std::string body;
  Verdict verdict = Verdict::undecided;
  for (const std::string& piece : pieces) {
    body += piece;
    verdict = sniff.judge(body);
  }
  return verdict;
}

TEST(WebPageSniff, PagesAreToldFromRecordsByTheirOpening) {
  struct Case {
    std::vector<std::string> pieces;
    Verdict verdict;
  };
  const std::vector<Case> cases = {
      {{"<!DOCTYPE html><html><body>Sign in</body></html>"}, Verdict::web_page},
      {{"\xEF\xBB\xBF\r\n  <HTML lang=\"en\">"}, Verdict::web_page},
      {{"<!-- portal -->"}, Verdict::web_page},
      // Openings that arrive a byte at a time, after white space in pieces of its own.
      {{" ", "\n", "<", "h", "T", "m", "l", ">"}, Verdict::web_page},
      {{"\xEF", "\xBB\xBF", "<head>"}, Verdict::web_page},
      {{"{\"schema_version\": 1}"}, Verdict::not_a_web_page},
      {{"  [1, 2]"}, Verdict::not_a_web_page},
      // Markup that is no page opening, as a signature's bytes may be.
      {{"<?xml version=\"1.0\"?>"}, Verdict::not_a_web_page},
      {{"<h", "x"}, Verdict::not_a_web_page},
      {{std::string("\x3c\x00\x91\xfe", 4)}, Verdict::not_a_web_page},
      // Too little to tell yet.
      {{"   "}, Verdict::undecided},
      {{"<!doc"}, Verdict::undecided},
      {{"\xEF\xBB"}, Verdict::undecided},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& piece : c.pieces) shown += "[" + piece + "]";
    EXPECT_EQ(judge_in_pieces(c.pieces), c.verdict) << shown;
  }
}

TEST(WebPageSniff, AVerdictOnceGivenStands) {
  WebPageSniff sniff;
  EXPECT_EQ(sniff.judge("{}"), Verdict::not_a_web_page);
  EXPECT_EQ(sniff.judge("{}<html>"), Verdict::not_a_web_page);
}

TEST(WebPageSniff, HtmlMediaTypesAreWebPages) {
  EXPECT_TRUE(is_web_page_media_type("text/html"));
  EXPECT_TRUE(is_web_page_media_type("application/xhtml+xml"));
  EXPECT_FALSE(is_web_page_media_type("application/json"));
  EXPECT_FALSE(is_web_page_media_type("application/octet-stream"));
  EXPECT_FALSE(is_web_page_media_type(""));
}

}  // namespace
}  // namespace vantorix::release_channel
