#pragma once

#include <string_view>

namespace vantorix {

// The running updater's version ("0.6.0" unless the build sets VANTORIX_UPDATER_VERSION)
// and the user agent naming it. They are fixed when an executable is linked: each
// executable links its own updater_version.cpp, so one build can make updaters of two
// versions from the same library.
extern const std::string_view updater_version;
extern const char* const updater_user_agent;

// The version record kept in every updater executable's bytes, and so under its signature:
// this prefix, the version and a line feed. The release tool reads it to check that an
// executable is the version a manifest announces.
inline constexpr std::string_view updater_version_record_prefix = "vantorix-updater-version=";
extern const char updater_version_record[];

// The first updater that installs a release from its chunk index. A release whose only
// game artifact is the index requires at least this updater, so that an older one offers
// the updater update instead of taking the index for a package.
inline constexpr std::string_view first_chunk_aware_updater_version = "0.6.0";

}  // namespace vantorix
