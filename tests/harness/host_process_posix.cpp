/*
 * Starts release_host.py with python3, its standard output on a pipe, and learns the port from the
 * first line it prints. Running owns the child and the read end of the pipe, and it ends and reaps
 * the child when it is destroyed. The constructor hands each resource to Running as soon as it has
 * it, so a later failure releases what was already acquired.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

#include "harness/host_process.hpp"

extern char** environ;

namespace vantorix::testing {
namespace {

// The first line the host prints: its port.
std::string read_first_line(int descriptor, std::chrono::seconds timeout) {
  std::string line;
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (line.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) throw std::runtime_error("release host did not report its port in time");
    pollfd ready{descriptor, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) {
      throw std::runtime_error("poll on release host output failed");
    }
    char buffer[64];
    const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
    // End of file is seen only once no process holds the write end, which is why the constructor
    // closes its own copy before reading.
    if (got == 0) throw std::runtime_error("release host ended before it listened");
    if (got > 0) line.append(buffer, static_cast<std::size_t>(got));
  }
  // Drops the newline and whatever arrived behind it: "40123\n" becomes "40123".
  return line.substr(0, line.find('\n'));
}

}  // namespace

// A child process of this one, its standard output on a pipe.
struct HostProcess::Running {
  // -1 means that there is nothing to release, so the destructor also fits a start that failed
  // halfway.
  pid_t process = -1;
  int output = -1;

  ~Running() {
    if (process > 0) {
      ::kill(process, SIGTERM);
      int status = 0;
      // Waiting reaps the child, so no zombie is left, and a wait interrupted by a signal is
      // repeated.
      while (::waitpid(process, &status, 0) < 0 && errno == EINTR) {
      }
    }
    if (output >= 0) ::close(output);
  }
};

// running_ exists before anything can fail in the body: when a constructor throws, its finished
// members are destroyed although ~HostProcess does not run.
HostProcess::HostProcess(const std::vector<std::string>& arguments) : running_(std::make_unique<Running>()) {
  std::vector<std::string> words = {"python3", std::string(VANTORIX_SOURCE_DIR) + "/tests/harness/release_host.py"};
  words.insert(words.end(), arguments.begin(), arguments.end());

  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe for release host failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
  std::vector<char*> argv;
  // These pointers lead into the strings of `words`, which must not change until the spawn is
  // done.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, "python3", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_ends[1]);
  // Stored before the result of the spawn is checked, so that the throw below closes the pipe too.
  running_->output = pipe_ends[0];
  if (spawned != 0) throw std::runtime_error("cannot start python3 for the release host");
  running_->process = pid;
  port_ = static_cast<std::uint16_t>(std::stoul(read_first_line(running_->output, std::chrono::seconds(30))));
}

// Defined here because unique_ptr can delete a Running only where that type is complete.
HostProcess::~HostProcess() = default;

}  // namespace vantorix::testing
