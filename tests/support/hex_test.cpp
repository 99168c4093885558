#include "support/hex.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vantorix {
namespace {

// The manifest and the receipt carry lower-case digests only; the self-update's digest
// comparison takes either case. Both rules want exactly 64 hexadecimal digits.
TEST(IsSha256Hex, EachRuleTakesExactly64DigitsOfItsLetters) {
  struct Case {
    std::string text;
    bool lower_case_only;
    bool either_case;
  };
  const std::string digits = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  const Case cases[] = {
      {digits, true, true},
      {std::string(64, 'a'), true, true},
      {"0123456789ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef", false, true},
      {std::string(64, 'F'), false, true},
      {std::string(63, 'a') + "A", false, true},
      {"", false, false},
      {std::string(63, 'a'), false, false},
      {std::string(65, 'a'), false, false},
      {std::string(65, 'A'), false, false},
      {std::string(63, 'a') + "g", false, false},
      {std::string(63, 'A') + "G", false, false},
      {std::string(63, 'a') + " ", false, false},
      {std::string(63, 'a') + std::string(1, '\0'), false, false},
      // The characters just beyond the digit and letter ranges.
      {std::string(63, 'a') + "/", false, false},
      {std::string(63, 'a') + ":", false, false},
      {std::string(63, 'a') + "`", false, false},
      {std::string(63, 'a') + "@", false, false},
      {std::string(63, 'a') + "\xC3", false, false},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(is_sha256_hex(test.text, HexLetters::lower_case_only), test.lower_case_only) << test.text;
    EXPECT_EQ(is_sha256_hex(test.text, HexLetters::either_case), test.either_case) << test.text;
  }
}

}  // namespace
}  // namespace vantorix
