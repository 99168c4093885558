#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vantorix::testing {

struct ChildOutcome {
  int exit_status = -1;  // -1 when the child did not exit normally
  std::string standard_output;
  std::string standard_error;
};

// Runs a program to completion with standard input on the null device and captures both
// output streams byte for byte. Throws when the program cannot be run at all.
ChildOutcome run_child(const std::filesystem::path& program, const std::vector<std::string>& arguments);

}  // namespace vantorix::testing
