#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands.hpp"
#include "support/error.hpp"

namespace vantorix::tools {

struct CommandOptions {
  std::map<std::string, std::string, std::less<>> values;  // "--name" to its value
  std::vector<std::string> positional;
};

// Splits "--name VALUE" options from the other arguments. nullopt when an option is not one
// of `names`, is given twice or has no value, or when a name in `names` is missing.
std::optional<CommandOptions> parse_command_options(Arguments arguments, const std::vector<std::string_view>& names);

// Splits the one positional FILE from "--name VALUE" options, each handed to `take`, which
// returns false for an option it refuses. nullopt when there is no FILE or more than one,
// when an option has no value or when `take` refuses one.
std::optional<std::filesystem::path> parse_file_and_options(
    Arguments arguments, const std::function<bool(const std::string& option, const std::string& value)>& take);

// Prints "usage: vantorix-release USAGE" on standard error and returns the usage status 2.
int usage_error(std::string_view usage);

// Prints the failure chain under `subject` on standard error and returns the status 1.
int report_failure(Error error, const std::string& subject);

}  // namespace vantorix::tools
