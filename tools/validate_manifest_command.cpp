#include <iostream>
#include <string>

#include "commands.hpp"
#include "platform/whole_files.hpp"
#include "records/manifest.hpp"

namespace vantorix::tools {
namespace {

struct ValidatedRelease {
  ReleaseArtifact artifact;
  std::optional<UtcTime> expires;
};

Result<ValidatedRelease> validate_release(const std::string& file) {
  VTX_ASSIGN_OR_RETURN_CONTEXT(const std::string bytes, platform::read_file(file), "read release manifest");
  VTX_ASSIGN_OR_RETURN_CONTEXT(const ReleaseManifest manifest, parse_release_manifest(bytes),
                               "parse release manifest JSON");
  VTX_TRY(validate_release_manifest(manifest));
  std::optional<ReleaseArtifact> artifact = select_release_artifact(manifest.artifacts, release_platform);
  if (!artifact) return fail("release has no package for " + std::string(release_platform));
  return ValidatedRelease{std::move(*artifact), manifest.expires};
}

}  // namespace

int validate_manifest_command(Arguments arguments) {
  if (arguments.size() != 1) {
    std::cerr << "usage: vantorix-release validate-manifest FILE\n";
    return 2;
  }
  const Result<ValidatedRelease> release = validate_release(arguments[0]);
  if (!release.has_value()) {
    std::cerr << release.error().to_string() << "\n";
    return 1;
  }
  const ReleaseArtifact& artifact = release->artifact;
  std::cout << "filename: " << artifact.filename << "\n"
            << "url: " << artifact.url << "\n"
            << "size: " << artifact.size << "\n"
            << "sha256: " << artifact.sha256 << "\n";
  if (artifact.payload) {
    std::cout << "payload executable: " << artifact.payload->executable << "\n"
              << "payload tree_sha256: " << artifact.payload->tree_sha256 << "\n";
  }
  if (release->expires) std::cout << "expires: " << format_utc_time(*release->expires) << "\n";
  return 0;
}

}  // namespace vantorix::tools
