#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "commands.hpp"
#include "support/error.hpp"

namespace vantorix::tools {

using DigestFunction = Result<std::string> (*)(const std::filesystem::path&);

// Runs a command that takes one path and prints its digest and a line feed (status 0). A
// failure prints its chain under "PHRASE \"PATH\"" on standard error (status 1); any other
// number of arguments prints the usage line (status 2).
int run_digest_command(Arguments arguments, std::string_view usage, std::string_view phrase, DigestFunction digest);

}  // namespace vantorix::tools
