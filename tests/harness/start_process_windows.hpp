#pragma once

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

namespace vantorix::testing {

// Starts `program` with `arguments` (each passed as one word) and this process's
// environment: standard input on the null device, standard output and error written to the
// two files. Returns the process handle; throws when the program cannot be started.
HANDLE start_process(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                     const std::filesystem::path& output, const std::filesystem::path& error);

}  // namespace vantorix::testing
