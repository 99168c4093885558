#include <iostream>
#include <string>

#include "commands.hpp"
#include "manifest.hpp"
#include "platform/platform.hpp"

namespace vantorix::tools {
namespace {

Result<ReleaseArtifact> chosen_package(const std::string& file) {
  VTX_ASSIGN_OR_RETURN_CONTEXT(const std::string bytes, platform::read_file(file), "read release manifest");
  VTX_ASSIGN_OR_RETURN_CONTEXT(const ReleaseManifest manifest, parse_release_manifest(bytes),
                               "parse release manifest JSON");
  VTX_TRY(validate_release_manifest(manifest));
  std::optional<ReleaseArtifact> artifact = select_release_artifact(manifest.artifacts, release_platform);
  if (!artifact) return fail("release has no package for " + std::string(release_platform));
  return std::move(*artifact);
}

}  // namespace

int validate_manifest_command(Arguments arguments) {
  if (arguments.size() != 1) {
    std::cerr << "usage: vantorix-release validate-manifest FILE\n";
    return 2;
  }
  const Result<ReleaseArtifact> artifact = chosen_package(arguments[0]);
  if (!artifact.has_value()) {
    std::cerr << artifact.error().to_string() << "\n";
    return 1;
  }
  std::cout << "filename: " << artifact->filename << "\n"
            << "url: " << artifact->url << "\n"
            << "size: " << artifact->size << "\n"
            << "sha256: " << artifact->sha256 << "\n";
  if (artifact->payload) {
    std::cout << "payload executable: " << artifact->payload->executable << "\n"
              << "payload tree_sha256: " << artifact->payload->tree_sha256 << "\n";
  }
  return 0;
}

}  // namespace vantorix::tools
