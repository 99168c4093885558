#pragma once

#include <string_view>

namespace vantorix::frontends {

// The program's description of itself and its options, printed unchanged for -h and
// --help: CRLF line ends followed by one extra line feed.
std::string_view help_text();

}  // namespace vantorix::frontends
