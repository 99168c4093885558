#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "support/error.hpp"

namespace vantorix::tools {

enum class ExecutableFormat { unknown, elf, portable_executable };

// The executable format `file` begins with; unknown for anything else.
Result<ExecutableFormat> read_executable_format(const std::filesystem::path& file);

// The version in the updater version record of `executable` (see support/updater_version.hpp).
// Failures: "holds no updater version record", "holds more than one updater version record".
Result<std::string> read_updater_version_record(const std::filesystem::path& executable);

// What a release machine can check of an updater executable before a manifest announces it
// as `version`: an ELF executable carries an appended signature by one of `publisher_keys`
// (64 hex characters each, separated by commas); a Windows executable is a PE32+ image with an
// Authenticode signature (its chain can only be judged on Windows) and a version resource
// whose ProductVersion is `version`;
// either carries the version record of `version`. Each failure names what to do.
Status check_updater_executable(const std::filesystem::path& executable, std::string_view version,
                                std::string_view publisher_keys);

}  // namespace vantorix::tools
