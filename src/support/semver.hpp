#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.hpp"

namespace vantorix {

// A Semantic Versioning 2.0.0 version: MAJOR.MINOR.PATCH[-PRE-RELEASE][+BUILD].
struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers
  std::vector<std::string> build;

  bool operator==(const SemanticVersion&) const = default;
};

// Strict syntax: no leading zeros in the numbers or in numeric pre-release identifiers,
// no empty identifiers, identifiers of ASCII letters, digits and hyphens only.
Result<SemanticVersion> parse_semantic_version(std::string_view text);

// A total order: major, minor and patch numerically; then pre-release precedence (a version
// without pre-release above the same version with one); then build metadata as the last
// tie-break (without below with, then identifier by identifier like pre-release
// identifiers). So 0.5.0-rc.1 < 0.5.0 < 0.5.0+1.
std::strong_ordering operator<=>(const SemanticVersion& a, const SemanticVersion& b);

}  // namespace vantorix
