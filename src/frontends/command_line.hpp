#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <variant>

#include "records/update_options.hpp"
#include "support/error.hpp"

namespace vantorix::frontends {

// Open the launcher window; the first-run bootstrap may hand over to the stable copy.
struct Window {
  bool operator==(const Window&) const = default;
};

// Open the launcher window without the bootstrap: another updater copy started this one.
struct ResumedWindow {
  bool operator==(const ResumedWindow&) const = default;
};

// Run the self-update helper on a transaction file.
struct ApplySelfUpdate {
  std::filesystem::path transaction_path;
  bool operator==(const ApplySelfUpdate&) const = default;
};

// Run headless with the diagnostic options.
struct Console {
  UpdateOptions options;
  bool operator==(const Console&) const = default;
};

// The one thing a process runs.
using ProgramMode = std::variant<Window, ResumedWindow, ApplySelfUpdate, Console>;

// The help text was asked for: print it and end successfully, running no mode.
struct HelpRequested {
  bool operator==(const HelpRequested&) const = default;
};

// The version was asked for: print it with what the build trusts and end successfully.
struct VersionRequested {
  bool operator==(const VersionRequested&) const = default;
};

using CommandLineRequest = std::variant<ProgramMode, HelpRequested, VersionRequested>;

// Classifies the process arguments after the program name. Arguments are matched as
// UTF-8 text with ill-formed sequences replaced; path values keep their bytes unchanged.
// Parsing stops at the first failure, help or version option.
Result<CommandLineRequest> parse_command_line(std::span<const std::string> arguments);

}  // namespace vantorix::frontends
