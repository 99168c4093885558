/*
 * Runs a tool as an ordinary child process through run_child, and passes paths on untranslated,
 * only converted to text.
 */
#include "platform/paths.hpp"
#include "harness/linux_tools.hpp"

namespace vantorix::testing {

ChildOutcome run_linux_tool(const std::string& program, const std::vector<std::string>& arguments) {
  return run_child(program, arguments);
}

std::string linux_path(const std::filesystem::path& path) { return platform::path_to_utf8(path); }

}  // namespace vantorix::testing
