/*
 * Implements the test helpers with POSIX calls. Running a program goes in three steps: file
 * actions describe its standard streams, spawn_with starts it and wait_for_exit reaps it and
 * decodes its status. Several of the other helpers change state of the whole process, such as its
 * environment, file size limit or creation mask, so they affect all threads and any child started
 * meanwhile.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <stdexcept>

#include "harness/spawn_posix.hpp"
#include "harness/test_system.hpp"
#include "platform/whole_files.hpp"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace vantorix::testing {

int run_to_completion(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                      const std::filesystem::path& output, const std::filesystem::path& error) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Truncation keeps the output of an earlier run out of the file; the mode counts only when the
  // file is created.
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, error.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

  const pid_t child = spawn_with(program, arguments, actions);
  posix_spawn_file_actions_destroy(&actions);
  return wait_for_exit(child, program);
}

pid_t spawn_with(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                 const posix_spawn_file_actions_t& actions) {
  std::vector<std::string> owned{program.string()};
  owned.insert(owned.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // argv holds pointers into these strings, so the vector must be complete before the first one is
  // taken: growing it later could move them. The strings are copies because posix_spawn wants
  // non-const pointers.
  for (std::string& argument : owned) argv.push_back(argument.data());
  argv.push_back(nullptr);

  pid_t child = 0;
  const int spawned = ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  // posix_spawn returns the error number itself rather than setting errno.
  if (spawned != 0) throw std::runtime_error("spawn " + program.string() + ": error " + std::to_string(spawned));
  return child;
}

int wait_for_exit(pid_t child, const std::filesystem::path& program) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    // A signal handled during the wait interrupts it without the child having ended, so the wait
    // starts again.
    if (errno != EINTR) throw std::runtime_error("wait for " + program.string());
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void set_environment_variable(const std::string& name, const std::optional<std::string>& value) {
  if (value.has_value()) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

void make_entry_older(const std::filesystem::path& path, std::chrono::seconds age) {
  std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - age);
}

std::function<void()> hold_against_moving(const std::filesystem::path& path) {
  std::string bytes = platform::read_file(path).value();
  // The bytes are already in memory here, since removing the file destroys the only other copy
  // this function knows of.
  std::filesystem::remove(path);
  // The inner directory keeps the outer one from being empty, so neither rmdir nor a rename onto
  // this path can replace it.
  std::filesystem::create_directories(path / "held");
  return [path, bytes = std::move(bytes)] {
    std::filesystem::remove_all(path);
    platform::write_file(path, bytes).value();
  };
}

std::uint32_t another_running_process_id() { return 1; }

std::uint64_t file_identity(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) throw std::runtime_error("lstat " + path.string());
  // Inode numbers are unique only within one file system, so compare only paths on the same one.
  return info.st_ino;
}

std::optional<std::string> running_wine_version() { return std::nullopt; }

bool pseudo_terminals_available() { return true; }

bool make_named_pipe(const std::filesystem::path& path) {
  if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + path.string());
  return true;
}

bool run_with_file_size_limit(std::uint64_t bytes, const std::function<void()>& work) {
  struct rlimit previous {};
  if (::getrlimit(RLIMIT_FSIZE, &previous) != 0) throw std::runtime_error("getrlimit");
  // By default SIGXFSZ kills the process at the first write past the limit; ignored, it lets that
  // write fail with EFBIG. It is therefore set before the limit drops and restored after the limit
  // is back.
  const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = previous;
  // Only the soft limit changes, as a lowered hard limit could not be raised again without
  // privilege.
  limit.rlim_cur = bytes;
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("setrlimit");
  work();
  ::setrlimit(RLIMIT_FSIZE, &previous);
  std::signal(SIGXFSZ, previous_handler);
  return true;
}

unsigned set_file_mode_mask(unsigned mask) { return ::umask(static_cast<mode_t>(mask)); }

}  // namespace vantorix::testing
