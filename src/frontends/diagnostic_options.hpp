#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "records/update_options.hpp"

namespace vantorix::frontends {

using FlagField = bool UpdateOptions::*;
using UrlField = std::optional<std::string> UpdateOptions::*;
using PathField = std::optional<std::filesystem::path> UpdateOptions::*;

// One diagnostic option: its exact spelling, the field it sets and its line in the help
// text. A URL or PATH option takes the next argument as its value.
struct DiagnosticOption {
  std::string_view spelling;
  std::variant<FlagField, UrlField, PathField> field;
  std::string_view help_line;
};

// The word the help text shows after an option that takes a value; empty for a flag.
constexpr std::string_view value_word(const DiagnosticOption& option) {
  if (std::holds_alternative<UrlField>(option.field)) return "URL";
  if (std::holds_alternative<PathField>(option.field)) return "PATH";
  return {};
}

inline constexpr std::string_view short_help_spelling = "-h";
inline constexpr std::string_view long_help_spelling = "--help";
inline constexpr std::string_view version_spelling = "--version";

// In the order the help text lists them.
inline constexpr std::array<DiagnosticOption, 10> diagnostic_options{{
    {"--check-only", &UpdateOptions::check_only, "verify manifest and local state without changing it"},
    {"--no-launch", &UpdateOptions::no_launch, "update but do not start the game"},
    {"--force", &UpdateOptions::force, "reinstall even when hashes match"},
    {"--allow-downgrade", &UpdateOptions::allow_downgrade, "deliberately permit signed rollback for recovery"},
    {"--manifest-url", &UpdateOptions::manifest_url, "use a non-production manifest"},
    {"--signature-url", &UpdateOptions::signature_url, "use its detached signature"},
    {"--install-dir", &UpdateOptions::install_dir, "use an isolated installation target"},
    {"--state-dir", &UpdateOptions::state_dir, "use an isolated receipt directory"},
    {"--allow-unsigned-manifest", &UpdateOptions::allow_unsigned_manifest, "local test manifests only"},
    {"--update-updater", &UpdateOptions::update_updater, "install the required updater self-update and wait"},
}};

}  // namespace vantorix::frontends
