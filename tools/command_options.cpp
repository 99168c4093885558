/*
 * Splits command-line arguments and turns failures into messages and exit statuses. In both
 * parsers an argument starting with "--" takes the next one as its value, even if that starts with
 * "--" too.
 */
#include "command_options.hpp"

#include <algorithm>
#include <iostream>

namespace vantorix::tools {

std::optional<CommandOptions> parse_command_options(Arguments arguments, const std::vector<std::string_view>& names) {
  CommandOptions options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (!argument.starts_with("--")) {
      options.positional.push_back(argument);
      continue;
    }
    const bool known = std::find(names.begin(), names.end(), argument) != names.end();
    if (!known || i + 1 == arguments.size() || options.values.contains(argument)) return std::nullopt;
    options.values.emplace(argument, arguments[++i]);
  }
  // Each stored name is known and stored once, so equal counts mean that none is missing: with
  // three names and two given, 2 != 3 refuses. This needs `names` to be free of duplicates.
  if (options.values.size() != names.size()) return std::nullopt;
  return options;
}

std::optional<std::filesystem::path> parse_file_and_options(
    Arguments arguments, const std::function<bool(const std::string& option, const std::string& value)>& take) {
  std::optional<std::filesystem::path> file;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (!argument.starts_with("--")) {
      if (file.has_value()) return std::nullopt;
      file = argument;
      continue;
    }
    // `take` may have accepted earlier options before a later one is refused, so what it collected
    // counts only if a file is returned.
    if (i + 1 == arguments.size() || !take(argument, arguments[i + 1])) return std::nullopt;
    ++i;
  }
  return file;
}

int usage_error(std::string_view usage) {
  std::cerr << "usage: vantorix-release " << usage << "\n";
  return 2;
}

int report_failure(Error error, const std::string& subject) {
  std::cerr << std::move(error).context(subject).to_string() << "\n";
  return 1;
}

}  // namespace vantorix::tools
