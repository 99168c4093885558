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

// Where the child's standard error goes: a file, or a pseudo-terminal in raw mode (so the
// bytes arrive unchanged) that is read while the child runs.
enum class ErrorStream { file, terminal };

// Runs a program to completion with standard input on the null device and captures both
// output streams byte for byte. Throws when the program cannot be run at all.
ChildOutcome run_child(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                       ErrorStream error_stream = ErrorStream::file);

}  // namespace vantorix::testing
