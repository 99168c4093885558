#pragma once

#include <span>
#include <string>

namespace vantorix::tools {

// Each command takes the arguments after its name and returns the process exit status.
using Arguments = std::span<const std::string>;

// validate-manifest FILE: parses and validates a release manifest by the updater's rules and
// prints the windows-x64 game package it would choose.
int validate_manifest_command(Arguments arguments);

}  // namespace vantorix::tools
