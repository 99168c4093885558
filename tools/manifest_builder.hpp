#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "records/manifest.hpp"
#include "release_preflight.hpp"
#include "support/error.hpp"

namespace vantorix::tools {

// One package file a manifest describes, game or updater.
struct ManifestFile {
  bool updater = false;
  std::filesystem::path file;
  std::string platform{release_platform};
  std::optional<std::string> electron_executable;
  // The artifact's URL; the URL base followed by the file name when none is given.
  std::optional<std::string> url;
  // The chunk index of a chunked artifact: a file beside the ZIP package, or `file` itself
  // when the index is the artifact.
  std::optional<std::filesystem::path> chunk_index;
  // The index's URL; the URL base followed by its file name when none is given.
  std::optional<std::string> chunk_index_url;
  // Where the chunk store is served, ending with "/"; set whenever chunk_index is.
  std::optional<std::string> chunk_store;
};

// What a manifest says; every file is described from its bytes.
struct ManifestContent {
  std::string release;
  std::optional<std::uint64_t> sequence;
  std::optional<std::string> updater_version;
  std::optional<std::uint64_t> expires_in_days;
  std::string url_base;
  std::vector<ManifestFile> files;
};

// "--sequence needs a whole number".
Result<std::uint64_t> parse_sequence(const std::string& text);
// "--expires-in needs a whole number of days from 1 to 3650".
Result<std::uint64_t> parse_expiry_days(const std::string& text);

// The manifest text (pretty-printed JSON) once it passes the preflight of `settings`, whose
// clock also starts the expiry. An Electron-tree package's digest comes from extracting it
// with the updater's own code; a chunked artifact's payload descriptor and chunk object come
// from its index, and a ZIP package beside an index must extract to the index's tree. A
// refusal has the context "validate the new manifest".
Result<std::string> build_manifest(const ManifestContent& content, const PreflightSettings& settings);

}  // namespace vantorix::tools
