#pragma once

// The operating-system calls of the test helpers: running a program to completion and
// changing this process's environment.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vantorix::testing {

// Runs `program` with `arguments` (each passed as one word) to completion: standard input
// on the null device, standard output and error written to the two files. Returns the
// exit status, -1 when the program did not exit normally; throws when it cannot be run.
int run_to_completion(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                      const std::filesystem::path& output, const std::filesystem::path& error);

// Sets or, for no value, removes an environment variable of this process.
void set_environment_variable(const std::string& name, const std::optional<std::string>& value);

}  // namespace vantorix::testing
