#include "support/child_process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <stdexcept>

#include "platform/platform.hpp"
#include "support/scratch_dir.hpp"

extern char** environ;

namespace vantorix::testing {
namespace {

std::string read_captured(const std::filesystem::path& path) {
  auto content = platform::read_file(path);
  if (!content.has_value()) throw std::runtime_error("read captured output: " + content.error().to_string());
  return std::move(content).value();
}

}  // namespace

ChildOutcome run_child(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  TempDir capture = make_scratch_dir();
  const std::filesystem::path output_path = capture.path() / "stdout";
  const std::filesystem::path error_path = capture.path() / "stderr";

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, error_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

  std::vector<std::string> owned{program.string()};
  owned.insert(owned.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : owned) argv.push_back(argument.data());
  argv.push_back(nullptr);

  pid_t child = 0;
  const int error = ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("spawn " + program.string() + ": error " + std::to_string(error));

  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("wait for " + program.string());
  }
  ChildOutcome outcome;
  outcome.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  outcome.standard_output = read_captured(output_path);
  outcome.standard_error = read_captured(error_path);
  return outcome;
}

}  // namespace vantorix::testing
