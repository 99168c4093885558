#pragma once

#include <span>
#include <string>
#include <string_view>

namespace vantorix::tools {

// Each command takes the arguments after its name and returns the process exit status.
using Arguments = std::span<const std::string>;

// Writes the ZIP package of a game tree (see release_tooling/write_package.hpp).
inline constexpr std::string_view package_command_usage = "package DIR --out FILE.zip";
int run_package_command(Arguments arguments);

}  // namespace vantorix::tools
