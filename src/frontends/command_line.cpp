/*
 * Turns the argument list into one request and runs or prints nothing itself. An empty list
 * selects the window, and either internal word in first place selects its own mode with a fixed
 * argument count. Everything else goes through the shared option table, which fills an
 * UpdateOptions for a headless run.
 */
#include "frontends/command_line.hpp"

#include <string_view>
#include <utility>

#include "frontends/diagnostic_options.hpp"
#include "platform/paths.hpp"
#include "support/text.hpp"

namespace vantorix::frontends {
namespace {

// Recognised only as the first argument; anywhere else they are unknown options.
constexpr std::string_view resume_bootstrap_word = "--resume-updater-bootstrap";
constexpr std::string_view apply_self_update_word = "--apply-updater-self-update";

// The result points into the static option table. Only whole spellings match, so
// "--manifest-url=x" is unknown.
const DiagnosticOption* find_option(std::string_view text) {
  for (const DiagnosticOption& option : diagnostic_options) {
    if (option.spelling == text) return &option;
  }
  return nullptr;
}

Result<CommandLineRequest> parse_options(std::span<const std::string> arguments) {
  UpdateOptions options;
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    const std::string text = lossy_utf8(arguments[index]);
    // Order decides: "--force --help" asks for help, but an unknown option before "--help" fails
    // first.
    if (text == short_help_spelling || text == long_help_spelling) return HelpRequested{};
    if (text == version_spelling) return VersionRequested{};
    const DiagnosticOption* option = find_option(text);
    if (option == nullptr) return fail("unknown option: " + text);

    if (const auto* flag = std::get_if<FlagField>(&option->field)) {
      options.*(*flag) = true;
      continue;
    }
    // A value option takes the next argument whatever it looks like.
    if (index + 1 == arguments.size()) return fail(std::string(option->spelling) + " requires a value");
    // Stepping the index here keeps the value from being parsed as an option: "--install-dir
    // --help" names a directory.
    const std::string& value = arguments[++index];
    if (const auto* url = std::get_if<UrlField>(&option->field)) {
      // Checks the raw argument, since the lossy copy would already have its bad bytes replaced.
      if (!is_valid_utf8(value)) return fail(std::string(option->spelling) + " requires UTF-8 text");
      options.*(*url) = value;
    } else {
      options.*(std::get<PathField>(option->field)) = platform::path_from_utf8(value);
    }
  }
  // Checked after the loop so that the two options may come in either order.
  if (options.signature_url.has_value() && !options.manifest_url.has_value()) {
    return fail("--signature-url requires --manifest-url");
  }
  return ProgramMode{Console{std::move(options)}};
}

}  // namespace

Result<CommandLineRequest> parse_command_line(std::span<const std::string> arguments) {
  if (arguments.empty()) return ProgramMode{Window{}};
  const std::string first = lossy_utf8(arguments.front());
  if (first == resume_bootstrap_word) {
    if (arguments.size() != 1) return fail("invalid updater bootstrap arguments");
    return ProgramMode{ResumedWindow{}};
  }
  if (first == apply_self_update_word) {
    // The count includes the word itself, so exactly one path follows.
    if (arguments.size() != 2) return fail("invalid updater self-update arguments");
    return ProgramMode{ApplySelfUpdate{platform::path_from_utf8(arguments[1])}};
  }
  return parse_options(arguments);
}

}  // namespace vantorix::frontends
