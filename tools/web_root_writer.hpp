#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.hpp"

namespace vantorix::tools {

// A file to serve: `source` placed at `relative` (forward slashes) below the web root.
struct ServedFile {
  std::filesystem::path source;
  std::string relative;
};

// Places each file, in order, through a temporary name beside its target and a rename, so
// that the host never serves a part of one. A target that holds these bytes already is
// kept; one that holds other bytes is refused before anything is written, since players
// may be downloading it: a published file never changes.
Status place_served_files(const std::filesystem::path& web_root, const std::vector<ServedFile>& files);

// Replaces downloads/latest.json.sig, then downloads/latest.json, each through a temporary
// name and a rename. Between the two renames a player can fetch the new manifest with the
// old signature; the updater fetches both once more after a pause before it refuses.
Status place_signed_manifest(const std::filesystem::path& web_root, std::string_view manifest,
                             std::string_view signature);

}  // namespace vantorix::tools
