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

}  // namespace
}  // namespace vantorix
