#include "platform/processes.hpp"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>

#include "platform/file_system.hpp"
#include "platform/system_calls_posix.hpp"

namespace vantorix::platform {

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + std::min(argc, 1), argv + argc);
}

Result<Path> running_executable_path() {
  VTX_ASSIGN_OR_RETURN(std::string target, read_link("/proc/self/exe"));
  return Path(std::move(target));
}

std::uint32_t process_id() { return static_cast<std::uint32_t>(::getpid()); }

bool process_is_running(std::uint32_t id) {
  if (id == 0 || id > static_cast<std::uint32_t>(INT_MAX)) return false;
  return ::kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM;
}

std::size_t usable_processor_count() {
  // The affinity mask, not the machine's count: a process confined to two cores has two.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<std::size_t>(std::max(CPU_COUNT(&set), 1));
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<std::size_t>(online) : 1;
}

namespace {

// The child's id; in a session of its own when `own_session`, so that it outlives this
// process's terminal.
Result<pid_t> start_process(const Path& program, const std::vector<std::string>& arguments,
                            const std::optional<Path>& working_directory, bool own_session) {
  // The child changes directory before it executes the program, so a relative program
  // would otherwise be looked up below the working directory.
  std::error_code absolute_error;
  const Path executable = program.is_relative() ? std::filesystem::absolute(program, absolute_error) : program;
  if (absolute_error) return fail_errno(absolute_error.value());

  posix_spawn_file_actions_t actions;
  if (const int error = posix_spawn_file_actions_init(&actions); error != 0) return fail_errno(error);
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    const int flags = descriptor == 0 ? O_RDONLY : O_WRONLY;
    posix_spawn_file_actions_addopen(&actions, descriptor, "/dev/null", flags, 0);
  }
  if (working_directory.has_value()) posix_spawn_file_actions_addchdir_np(&actions, working_directory->c_str());

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (own_session) posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

  std::vector<char*> argv;
  std::string program_text = executable.string();
  argv.push_back(program_text.data());
  std::vector<std::string> owned(arguments);
  for (auto& argument : owned) argv.push_back(argument.data());
  argv.push_back(nullptr);

  pid_t child = 0;
  std::vector<char*> environment = inherited_environment();
  const int error = ::posix_spawn(&child, executable.c_str(), &actions, &attributes, argv.data(), environment.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return fail_errno(error);
  return child;
}

}  // namespace

Status spawn_detached(const Path& program, const std::vector<std::string>& arguments,
                      const std::optional<Path>& working_directory) {
  // A session of its own, so the game outlives the updater's terminal.
  VTX_TRY(start_process(program, arguments, working_directory, true));
  return {};
}

Result<int> run_and_wait(const Path& program, const std::vector<std::string>& arguments) {
  VTX_ASSIGN_OR_RETURN(const pid_t child, start_process(program, arguments, std::nullopt, false));
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return fail_errno(errno);
  }
  if (WIFSIGNALED(status)) return fail("ended by signal " + std::to_string(WTERMSIG(status)));
  return WEXITSTATUS(status);
}

}  // namespace vantorix::platform
