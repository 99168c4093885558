#pragma once

// The operating-system calls of the test helpers: running a program to completion,
// changing this process's environment, and the POSIX facilities some tests rely on, which
// report whether this system has them.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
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

// Which file the entry itself (links not followed) is: equal for two names of one file,
// different once a name is given to another file.
std::uint64_t file_identity(const std::filesystem::path& path);

// Sets the last-write time of the entry at `path`, a file or a directory, to `age` ago.
void make_entry_older(const std::filesystem::path& path, std::chrono::seconds age);

// Makes the file at `path` impossible to move aside until the returned function is called,
// as a running program holds its executable: on Windows an open handle that shares no
// deletion; elsewhere, where an open file moves freely, a directory in its place, the file's
// bytes put back on release.
std::function<void()> hold_against_moving(const std::filesystem::path& path);

// The id of a process other than this one that runs for the whole test (init on POSIX).
std::uint32_t another_running_process_id();

// The running Wine's version, or none on any other system.
std::optional<std::string> running_wine_version();

// A child's standard error can be a pseudo-terminal that the test reads raw.
bool pseudo_terminals_available();

// Creates a named pipe (FIFO) at `path`; false where the file system has none.
bool make_named_pipe(const std::filesystem::path& path);

// Runs `work` with the process's file size limit at `bytes` (writes beyond it fail rather
// than raise a signal) and restores it; false, without running `work`, where the system
// has no such limit.
bool run_with_file_size_limit(std::uint64_t bytes, const std::function<void()>& work);

// Sets the process's file mode creation mask and returns the previous one; where files
// carry no permission bits there is no mask and nothing happens.
unsigned set_file_mode_mask(unsigned mask);

}  // namespace vantorix::testing
