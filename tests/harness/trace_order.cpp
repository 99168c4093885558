/*
 * Moves one cursor forward through the trace, searching for each pattern from the previous match's
 * end and stopping at the first miss.
 */
#include "harness/trace_order.hpp"

namespace vantorix::testing {

std::size_t matched_in_order(const std::string& trace, const std::vector<std::regex>& patterns) {
  std::size_t matched = 0;
  std::string::const_iterator from = trace.begin();
  std::smatch match;
  while (matched < patterns.size() && std::regex_search(from, trace.end(), match, patterns[matched])) {
    from = match[0].second;
    ++matched;
  }
  return matched;
}

}  // namespace vantorix::testing
