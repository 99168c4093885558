/*
 * Runs a program with both output streams sent to files in a scratch directory, then returns its
 * exit status and the contents of the files. The files are read only after run_to_completion has
 * returned.
 */
#include <stdexcept>

#include "harness/child_process.hpp"
#include "harness/scratch_dir.hpp"
#include "harness/test_system.hpp"
#include "platform/whole_files.hpp"

namespace vantorix::testing {

ChildOutcome run_child(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                       ErrorStream error_stream) {
  // Windows consoles are no pseudo-terminals a test could read raw bytes from.
  if (error_stream == ErrorStream::terminal) throw std::runtime_error("no pseudo-terminal on this system");
  TempDir capture = make_scratch_dir();
  const std::filesystem::path output_path = capture.path() / "stdout";
  const std::filesystem::path error_path = capture.path() / "stderr";
  ChildOutcome outcome;
  outcome.exit_status = run_to_completion(program, arguments, output_path, error_path);
  // A capture file that cannot be read yields an empty string here, where the POSIX version
  // throws.
  outcome.standard_output = platform::read_file(output_path).value_or("");
  outcome.standard_error = platform::read_file(error_path).value_or("");
  return outcome;
}

}  // namespace vantorix::testing
