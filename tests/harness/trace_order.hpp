#pragma once

// Reading the order of system calls out of a trace that strace wrote.

#include <cstddef>
#include <regex>
#include <string>
#include <vector>

namespace vantorix::testing {

// How many of `patterns` match the trace one after the other, each after the previous one's
// match: all of them when the calls came in that order.
std::size_t matched_in_order(const std::string& trace, const std::vector<std::regex>& patterns);

}  // namespace vantorix::testing
