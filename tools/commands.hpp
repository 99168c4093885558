#pragma once

#include <span>
#include <string>

namespace vantorix::tools {

// Each command takes the arguments after its name and returns the process exit status.
using Arguments = std::span<const std::string>;

int make_manifest_command(Arguments arguments);

}  // namespace vantorix::tools
