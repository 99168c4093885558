#include "support/text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vantorix {
namespace {

// Paths and URLs in messages are quoted this way; no byte of them may reach a message raw
// that a terminal would act on.
TEST(QuotedLiteral, EscapesQuotesBackslashesAndEveryControlCharacter) {
  using namespace std::literals;
  struct Case {
    std::string_view text;
    std::string quoted;
  };
  const Case cases[] = {
      {"/games/Vantorix", "\"/games/Vantorix\""},
      {R"(C:\Games "x")", R"("C:\\Games \"x\"")"},
      {"a\tb", R"("a\tb")"},
      {"a\nb\rc\bd\fe", R"("a\nb\rc\bd\fe")"},
      {"\x1b[31m\x7f\0"sv, R"("\u001b[31m\u007f\u0000")"},
      {"caf\xC3\xA9 /", "\"caf\xC3\xA9 /\""},
  };
  for (const Case& c : cases) EXPECT_EQ(quoted_literal(c.text), c.quoted) << c.quoted;
}

// Names that NTFS takes for the same file must come out equal.
TEST(UpperCase, MapsEachCharacterToItsSimpleUpperCase) {
  struct Case {
    std::string_view text;
    std::string_view upper;
  };
  const Case cases[] = {
      {"Game/data-1.txt", "GAME/DATA-1.TXT"},
      {"caf\xC3\xA9", "CAF\xC3\x89"},                              // é, two bytes
      {"\xC4\x81\xC4\x80", "\xC4\x80\xC4\x80"},                     // ā Ā: a range of every other code point
      {"\xC3\x9F", "\xC3\x9F"},                                    // ß has no single-character upper case
      {"\xC4\xB1", "I"},                                           // dotless ı shrinks to one byte
      {"\xE1\xBA\xA1", "\xE1\xBA\xA0"},                            // ạ, three bytes
      {"\xEF\xBD\x81", "\xEF\xBC\xA1"},                            // fullwidth a
      {"\xF0\x90\x90\xA8", "\xF0\x90\x90\xA8"},                    // Deseret, outside the plane: unchanged
      {"\xFF\xC3(a", "\xFF\xC3(A"},                                // ill-formed bytes are kept
  };
  for (const Case& c : cases) EXPECT_EQ(upper_case(c.text), c.upper) << c.text;
}

TEST(Utf16Length, CountsUnitsNotBytes) {
  EXPECT_EQ(utf16_length(""), 0u);
  EXPECT_EQ(utf16_length("abc"), 3u);
  EXPECT_EQ(utf16_length("caf\xc3\xa9 \xe2\x82\xac"), 6u);  // "café €"
  EXPECT_EQ(utf16_length("\xf0\x9f\x8e\xae!"), 3u);        // beyond U+FFFF: a surrogate pair
  EXPECT_EQ(utf16_length("a\xff\xe2\x82z"), 4u);           // a stray byte and a cut sequence, one U+FFFD each
}

}  // namespace
}  // namespace vantorix
