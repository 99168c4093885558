#pragma once

// This process and the programs it starts.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/paths.hpp"
#include "support/error.hpp"

namespace vantorix::platform {

// The program's command-line arguments after the program name, as UTF-8 text, taken from
// the system without loss. `argc` and `argv` are what main received.
std::vector<std::string> command_line_arguments(int argc, char** argv);

// The absolute path of the running executable.
Result<Path> running_executable_path();

std::uint32_t process_id();
// Whether a process with this id exists now. Ids are reused, so true may name an unrelated
// process: callers use it only to leave alone what a live process may still own.
bool process_is_running(std::uint32_t id);
// How many processors this process may run on; at least 1.
std::size_t usable_processor_count();

// Starts a program detached: standard input, output and error on the null device,
// environment inherited, not waited for. It runs in `working_directory`, or in this
// process's working directory when none is given. A relative `program` is found from this
// process's working directory, not from `working_directory`.
Status spawn_detached(const Path& program, const std::vector<std::string>& arguments,
                      const std::optional<Path>& working_directory);

// Starts a program as spawn_detached does, in this process's working directory, and waits
// for it to end: its exit status. A program ended by a signal fails with
// "ended by signal {number}".
Result<int> run_and_wait(const Path& program, const std::vector<std::string>& arguments);

}  // namespace vantorix::platform
