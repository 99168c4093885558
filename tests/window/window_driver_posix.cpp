/*
 * Starts Xvfb and the updater as child processes on POSIX systems and makes sure that each is
 * killed and reaped. Both go through `spawn`, which sets up descriptors and environment, and
 * `stop`, which ends a child that still runs. The display constructor waits for Xvfb to report its
 * number before it sets DISPLAY, so an updater started afterwards inherits it.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "harness/environment.hpp"
#include "harness/linux_tools.hpp"
#include "harness/scratch_dir.hpp"
#include "platform/whole_files.hpp"
#include "window/window_driver.hpp"

extern char** environ;

namespace vantorix::testing {
namespace {

// The child gets /dev/null as input and output, and `error_file`, emptied first, as standard
// error. `keep_open`, if not negative, becomes its descriptor 3.
pid_t spawn(const std::vector<std::string>& command, const std::filesystem::path& error_file, int keep_open = -1,
            const std::string& preload = "") {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (keep_open >= 0) posix_spawn_file_actions_adddup2(&actions, keep_open, 3);
  // posix_spawnp wants writable char pointers. They point into these strings, which must not
  // change until the call returns.
  std::vector<std::string> owned = command;
  std::vector<char*> argv;
  for (std::string& argument : owned) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    // An inherited LD_PRELOAD is dropped, so the child has one only when `preload` asks for it.
    if (!std::string_view(*entry).starts_with("LD_PRELOAD=")) environment.emplace_back(*entry);
  }
  if (!preload.empty()) environment.push_back("LD_PRELOAD=" + preload);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  // The error number is returned, not put in errno.
  const int error = ::posix_spawnp(&pid, command.front().c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("cannot start " + command.front());
  return pid;
}

// Waiting after the kill reaps the child, so no zombie remains; a signal that interrupts the wait
// only restarts it.
void stop(pid_t pid) {
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

struct VirtualDisplay::Server {
  pid_t process = -1;
  EnvironmentOverride environment;
  // The destructor's body runs before the members are destroyed, so Xvfb is gone before
  // `environment` is.
  ~Server() { stop(process); }
};

VirtualDisplay::VirtualDisplay(int dpi) : server_(std::make_unique<Server>()) {
  // Xvfb picks a free display number itself and writes it to the descriptor it is given.
  int pipe_ends[2];
  // Close-on-exec keeps both ends out of other children; Xvfb keeps only the copy on descriptor 3.
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe for Xvfb failed");
  TempDir logs = make_scratch_dir();
  // `-noreset` keeps the server from resetting when its last client leaves, which would discard
  // the property that xprop sets below.
  server_->process =
      spawn({"Xvfb", "-displayfd", "3", "-screen", "0", dpi == 96 ? "640x480x24" : "1400x1000x24", "-dpi",
             std::to_string(dpi), "-nolisten", "tcp", "-noreset"},
            logs.path() / "xvfb.log", pipe_ends[1]);
  ::close(pipe_ends[1]);
  std::string number;
  char c = 0;
  while (::read(pipe_ends[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(pipe_ends[0]);
  // Reading ends at the newline or when the pipe closes, so no digits means that Xvfb quit before
  // reporting; "5" becomes ":5".
  if (number.empty()) {
    throw std::runtime_error("Xvfb did not start: " + platform::read_file(logs.path() / "xvfb.log").value_or(""));
  }
  name_ = ":" + number;
  server_->environment.set("DISPLAY", name_).set("WAYLAND_DISPLAY", std::nullopt);
  if (dpi != 96) {
    // What a desktop's settings daemon publishes, and what programs read their scale from.
    const ChildOutcome set = run_linux_tool("/usr/bin/xprop", {"-display", name_, "-root", "-f", "RESOURCE_MANAGER",
                                                               "8s", "-set", "RESOURCE_MANAGER",
                                                               "Xft.dpi:\t" + std::to_string(dpi) + "\n"});
    if (set.exit_status != 0) throw std::runtime_error("xprop failed: " + set.standard_error);
  }
}

// Defined here because `unique_ptr` needs the complete `Server` to delete it.
VirtualDisplay::~VirtualDisplay() = default;

struct UpdaterProcess::Running {
  pid_t process = -1;
};

UpdaterProcess::UpdaterProcess(const std::vector<std::string>& arguments, const std::string& preload,
                               const std::filesystem::path& program)
    : output_(make_scratch_dir()), running_(std::make_unique<Running>()) {
  std::vector<std::string> command = {program.string()};
  command.insert(command.end(), arguments.begin(), arguments.end());
  running_->process = spawn(command, output_.path() / "stderr", -1, preload);
}

UpdaterProcess::~UpdaterProcess() {
  // Once a status is recorded the child has been reaped, and its pid may belong to another
  // process.
  if (!exit_status_) stop(running_->process);
}

std::optional<int> UpdaterProcess::poll_exit() {
  int status = 0;
  // WNOHANG makes waitpid return 0 while the child runs.
  if (::waitpid(running_->process, &status, WNOHANG) != running_->process) return std::nullopt;
  // An end by a signal has no exit status and is reported as -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace vantorix::testing
