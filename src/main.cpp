#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "frontends/command_line.hpp"
#include "frontends/console.hpp"
#include "frontends/help_text.hpp"
#include "frontends/window/run_launcher_window.hpp"
#include "platform/clock.hpp"
#include "platform/console.hpp"
#include "platform/processes.hpp"
#include "release_channel/build_description.hpp"
#include "self_update/self_update.hpp"
#include "self_update/self_update_failure_record.hpp"
#include "support/error.hpp"

namespace {

using namespace vantorix;

int report_failure(const Error& error) {
  // Nothing is left to report a failed write to; the exit status still tells.
  (void)platform::write_standard_stream(platform::StandardStream::error,
                                        "Vantorix updater failed:\n" + error.to_string() + "\n");
  return 1;
}

Status run_mode(const frontends::ProgramMode& mode) {
  if (const auto* console = std::get_if<frontends::Console>(&mode)) return frontends::run_console(console->options);
  if (const auto* helper = std::get_if<frontends::ApplySelfUpdate>(&mode)) {
    // Its output goes nowhere: the next start shows what went wrong.
    Status applied = self_update::apply_updater_self_update(helper->transaction_path);
    if (!applied.has_value()) self_update::record_self_update_failure(applied.error());
    return applied;
  }
  // Both window modes: the window, not the console that may have started it, is the
  // player's interface from here on.
  platform::detach_console();
  const Status shown = frontends::run_launcher_window(std::holds_alternative<frontends::Window>(mode));
  // The window may close while a task it started still runs on its thread (an installation
  // cut short by Exit, which the next start resumes). The process ends here, without the
  // teardown of the libraries that a normal exit runs and that the task may still be using;
  // the installation is made to survive being cut at any point.
  std::_Exit(shown.has_value() ? 0 : report_failure(shown.error()));
}

int run(const std::vector<std::string>& arguments) {
  auto request = frontends::parse_command_line(arguments);
  if (!request.has_value()) return report_failure(request.error());
  if (std::holds_alternative<frontends::HelpRequested>(*request)) {
    const Status printed = platform::write_standard_stream(platform::StandardStream::output, frontends::help_text());
    return printed.has_value() ? 0 : report_failure(Error(printed.error()).context("print help text"));
  }
  if (std::holds_alternative<frontends::VersionRequested>(*request)) {
    const Status printed = platform::write_standard_stream(platform::StandardStream::output,
                                                           build_description("Vantorix updater"));
    return printed.has_value() ? 0 : report_failure(Error(printed.error()).context("print version"));
  }
  const Status outcome = run_mode(std::get<frontends::ProgramMode>(*request));
  return outcome.has_value() ? 0 : report_failure(outcome.error());
}

}  // namespace

int main(int argc, char** argv) {
  // First, while this is the only thread.
  vantorix::platform::settle_local_time_zone();
  vantorix::platform::use_binary_standard_streams();
  return run(platform::command_line_arguments(argc, argv));
}
