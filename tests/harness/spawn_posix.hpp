#pragma once

// Starting and waiting for a child process in tests on POSIX systems.

#include <spawn.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace vantorix::testing {

// Starts `program` with `arguments` and this process's environment, its standard streams as
// `actions` sets them up. Throws when the program cannot be started.
pid_t spawn_with(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                 const posix_spawn_file_actions_t& actions);

// Waits for `child` to end: its exit status, or -1 when a signal ended it. Throws when the
// wait fails.
int wait_for_exit(pid_t child, const std::filesystem::path& program);

}  // namespace vantorix::testing
