#include "harness/release_tool.hpp"

#include "harness/test_system.hpp"
#include "platform/whole_files.hpp"

namespace vantorix::testing {

ToolOutcome run_release_tool(const std::filesystem::path& scratch, const std::vector<std::string>& arguments) {
  const std::filesystem::path out = scratch / "tool-stdout";
  const std::filesystem::path err = scratch / "tool-stderr";
  const int status = run_to_completion(VANTORIX_RELEASE_EXECUTABLE, arguments, out, err);
  return {status, platform::read_file(out).value_or("<none>"), platform::read_file(err).value_or("<none>")};
}

}  // namespace vantorix::testing
