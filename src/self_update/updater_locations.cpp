#include "self_update/updater_locations.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/environment.hpp"
#include "platform/file_system.hpp"
#include "platform/paths.hpp"
#include "platform/processes.hpp"
#include "support/path_parts.hpp"
#include "support/text.hpp"
#include "system_support/display_path.hpp"

namespace vantorix::self_update {

Result<Path> running_updater_path() {
  VTX_ASSIGN_OR_RETURN_CONTEXT(Path path, platform::running_executable_path(), "resolve running updater path");
  return path;
}

bool same_updater_path(const Path& first, const Path& second) {
  Result<Path> canonical_first = platform::canonical_path(first);
  Result<Path> canonical_second = platform::canonical_path(second);
  if (canonical_first.has_value() && canonical_second.has_value()) {
    return path_components(*canonical_first) == path_components(*canonical_second);
  }
  return path_components(first) == path_components(second);
}

Status ensure_within_staging(const Path& path, const Path& staging_root, std::string_view what) {
  const std::string noun(what);
  if (!path.is_absolute()) return fail(noun + " path must be absolute");
  VTX_ASSIGN_OR_RETURN_CONTEXT(const Path canonical, platform::canonical_path(path),
                               "resolve " + noun + " path " + display_path(path));
  VTX_ASSIGN_OR_RETURN_CONTEXT(const Path canonical_root, platform::canonical_path(staging_root),
                               "resolve updater staging root " + display_path(staging_root));
  const std::vector<Path> inner = path_components(canonical);
  const std::vector<Path> outer = path_components(canonical_root);
  if (inner.size() < outer.size() || !std::equal(outer.begin(), outer.end(), inner.begin())) {
    return fail(noun + " escaped the updater staging directory");
  }
  return {};
}

Status remove_path(const Path& path) {
  if (!platform::metadata_no_follow(path).has_value()) return {};
  return platform::remove_all(path);
}

Status require_updater_executable(const Path& path) {
  const Result<platform::FileMetadata> metadata = platform::metadata_follow(path);
  if (!metadata.has_value() || metadata->kind != platform::FileKind::regular) {
    return fail("updater executable is missing from " + display_path(path));
  }
  return {};
}

Status start_updater_executable(const Path& path) {
  VTX_TRY(require_updater_executable(path));
  VTX_TRY_CONTEXT(platform::spawn_detached(path, {"--resume-updater-bootstrap"}, std::nullopt),
                  "start updater executable");
  return {};
}

}  // namespace vantorix::self_update
