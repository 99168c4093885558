#include "support/child_process.hpp"

#include <stdexcept>

#include "platform/platform.hpp"
#include "support/test_system.hpp"
#include "support/scratch_dir.hpp"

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
  ChildOutcome outcome;
  outcome.exit_status = run_to_completion(program, arguments, output_path, error_path);
  outcome.standard_output = read_captured(output_path);
  outcome.standard_error = read_captured(error_path);
  return outcome;
}

}  // namespace vantorix::testing
