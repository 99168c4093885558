#include "support/windows_names.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace vantorix {
namespace {

using namespace std::literals;

// U+00B9, U+00B2 and U+00B3, the superscript digits one to three, are C2 B9, C2 B2 and C2 B3
// in UTF-8; U+2074, superscript four, is E2 81 B4.
TEST(WindowsDeviceNames, IncludeThePortsNumberedBySuperscriptDigits) {
  for (const std::string& name :
       {"COM\xc2\xb9"s, "com\xc2\xb2"s, "Lpt\xc2\xb3"s, "LPT\xc2\xb9.txt"s, "COM\xc2\xb2 .log"s,
        "CON"s, "conin$.x"s, "LPT0"s}) {
    EXPECT_TRUE(is_windows_device_name(name)) << name;
    EXPECT_FALSE(is_valid_windows_component(name)) << name;
  }
  for (const std::string& name :
       {"COM\xc2\xb9\xc2\xb9"s, "COM\xc3\xb3"s, "COM\xc2\xb4"s, "COM\xc2\xb0"s, "LPT\xe2\x81\xb4"s,
        "xCOM\xc2\xb9"s, "COM\xc2"s, "COM"s, "a:b"s, "game.zip"s}) {
    EXPECT_FALSE(is_windows_device_name(name)) << name;
  }
}

TEST(WindowsComponents, RefuseStreamsCharactersWindowsRefusesAndShortNameForms) {
  const std::string_view refused[] = {
      // A colon names an alternate data stream; "::$DATA" is the file's own contents.
      "a:b", "data.txt:hidden", "vantorix.exe::$DATA", ":", "a:",
      // Characters no Windows name holds.
      "a<b", "a>b", "a\"b", "a|b", "what?", "*.txt",
      // Control characters, the first and the last.
      "a\x01z", "a\x1fz", "\tname", "line\nbreak",
      // Generated short names: at most six characters, "~", digits, at most three more.
      "PROGRA~1", "progra~1", "LONGFI~1.TXT", "a~1", "~1", "~1.txt", "ABCDEF~123456.X", "AB~12.", "x~9.ab",
      "\xc3\xbc\xc3\xbc\xc3\xbc\xc3\xbc\xc3\xbc\xc3\xbc~1.\xc3\xa9\xc3\xa9\xc3\xa9", "a~b~1", "~~1"};
  for (const std::string_view name : refused) EXPECT_FALSE(is_valid_windows_component(name)) << name;

  const std::string_view accepted[] = {
      "a~b.txt", "LONGFILENAME~1.TXT", "ABCDEFG~1", "a~1.abcd", "a~1.tar.gz", "a~1b", "a~.txt", "~", "a~1x.txt",
      "\xc3\xbc\xc3\xbc\xc3\xbc\xc3\xbc\xc3\xbc\xc3\xbc\xc3\xbc~1", "name.txt", "vantorix.exe", "$DATA", "100%",
      "a b", "caf\xc3\xa9", "#[]{}!@&=+,;'`^"};
  for (const std::string_view name : accepted) EXPECT_TRUE(is_valid_windows_component(name)) << name;
}

}  // namespace
}  // namespace vantorix
