#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vantorix::testing {

struct ToolOutcome {
  int status = -1;  // the exit status, -1 when the tool did not exit normally
  std::string out;
  std::string err;
};

// Runs the vantorix-release executable with `arguments`, each passed as one word, and
// collects its output through files in `scratch`.
ToolOutcome run_release_tool(const std::filesystem::path& scratch, const std::vector<std::string>& arguments);

}  // namespace vantorix::testing
