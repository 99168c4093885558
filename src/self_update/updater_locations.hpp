#pragma once

// The checks that keep staged files inside their staging root, and starting an updater copy;
// where the updater keeps itself is in records/locations.hpp.

#include <filesystem>
#include <string_view>

#include "support/error.hpp"

namespace vantorix::self_update {

using Path = std::filesystem::path;

// The running executable, under "resolve running updater path" on failure.
Result<Path> running_updater_path();

// Whether two paths name the same updater: their canonical forms when both resolve, else the
// paths as given, compared component by component without case folding.
bool same_updater_path(const Path& first, const Path& second);

// Proves that `path` exists inside the existing `staging_root` after both are resolved.
// `what` names the path in the messages: "{what} path must be absolute",
// "resolve {what} path {path}", "resolve updater staging root {root}",
// "{what} escaped the updater staging directory".
Status ensure_within_staging(const Path& path, const Path& staging_root, std::string_view what);

// Removes a file, or a directory with everything in it. A path whose metadata cannot be read
// counts as removed already.
Status remove_path(const Path& path);

// "updater executable is missing from {path}" unless the path is an existing regular file.
Status require_updater_executable(const Path& path);

// Starts the updater at `path` with the single argument "--resume-updater-bootstrap", not
// waited for; a start failure gets "start updater executable".
Status start_updater_executable(const Path& path);

}  // namespace vantorix::self_update
