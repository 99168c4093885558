/*
 * Runs a child process with its output redirected and returns its exit status and the captured
 * bytes. Standard output goes to a file in a scratch directory; standard error goes to a second
 * file there or to a pseudo-terminal. The redirections are prepared first and applied at the
 * spawn. A terminal is then drained before the wait for the exit, whereas the files are read after
 * it, when they are complete.
 */
#include "harness/child_process.hpp"

#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <stdexcept>

#include "harness/scratch_dir.hpp"
#include "harness/spawn_posix.hpp"
#include "platform/whole_files.hpp"

namespace vantorix::testing {
namespace {

// Throws when the file cannot be read, so that a lost capture is not taken for a child that
// printed nothing.
std::string read_captured(const std::filesystem::path& path) {
  auto content = platform::read_file(path);
  if (!content.has_value()) throw std::runtime_error("read captured output: " + content.error().to_string());
  return std::move(content).value();
}

// A pseudo-terminal whose far end the child gets; closed when released.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    // Raw mode does no output processing; otherwise each newline of the child would arrive as a
    // carriage return and a newline.
    termios raw{};
    cfmakeraw(&raw);
    if (::openpty(&controller_, &child_end_, nullptr, &raw, nullptr) != 0) throw std::runtime_error("openpty");
    // Only the child's standard error may hold the terminal open, never a copy that a
    // process started by the child inherits.
    ::fcntl(controller_, F_SETFD, FD_CLOEXEC);
    ::fcntl(child_end_, F_SETFD, FD_CLOEXEC);
  }
  ~PseudoTerminal() {
    close_child_end();
    ::close(controller_);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  int child_end() const { return child_end_; }
  // May be called twice: run_child closes this end early and the destructor calls it again. The -1
  // keeps the second call from closing a descriptor number that has been reused since.
  void close_child_end() {
    if (child_end_ >= 0) ::close(child_end_);
    child_end_ = -1;
  }
  // Everything written until the last holder of the child's end closes it.
  std::string read_until_closed() {
    std::string bytes;
    char buffer[4096];
    for (;;) {
      const ssize_t got = ::read(controller_, buffer, sizeof buffer);
      if (got > 0) {
        bytes.append(buffer, static_cast<std::size_t>(got));
      } else if (got < 0 && errno == EINTR) {
        continue;
      } else {
        return bytes;  // 0, or EIO once no process holds the child's end any more
      }
    }
  }

 private:
  int controller_ = -1;
  int child_end_ = -1;
};

}  // namespace

ChildOutcome run_child(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                       ErrorStream error_stream) {
  TempDir capture = make_scratch_dir();
  const std::filesystem::path output_path = capture.path() / "stdout";
  const std::filesystem::path error_path = capture.path() / "stderr";

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Whether this holds a value decides further down where standard error is read from.
  std::optional<PseudoTerminal> terminal;
  if (error_stream == ErrorStream::terminal) {
    terminal.emplace();
    // The copy that dup2 makes on descriptor 2 does not inherit FD_CLOEXEC, so it survives the
    // start of the program while the original is closed.
    posix_spawn_file_actions_adddup2(&actions, terminal->child_end(), 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, error_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }

  const pid_t child = spawn_with(program, arguments, actions);
  posix_spawn_file_actions_destroy(&actions);

  ChildOutcome outcome;
  if (terminal.has_value()) {
    // This process must give up its own copy of the child's end first, or the read would never see
    // the end. Reading has to come before the wait: a child that fills the terminal's buffer
    // blocks until somebody reads, and would then never exit.
    terminal->close_child_end();
    outcome.standard_error = terminal->read_until_closed();
  }
  outcome.exit_status = wait_for_exit(child, program);
  outcome.standard_output = read_captured(output_path);
  if (!terminal.has_value()) outcome.standard_error = read_captured(error_path);
  return outcome;
}

}  // namespace vantorix::testing
