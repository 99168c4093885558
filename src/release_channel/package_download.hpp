#pragma once

#include <filesystem>

#include "records/manifest.hpp"
#include "release_channel/release_client.hpp"
#include "release_channel/url.hpp"
#include "support/error.hpp"
#include "system_support/operation_progress.hpp"

namespace vantorix::release_channel {

// Streams the package into `destination` (created or truncated) and proves its size and
// SHA-256 against the artifact. Prints the "Downloading ..." line first. The caller owns
// and removes the directory holding `destination` on every outcome.
// `progress`, if given, follows the bytes as they arrive.
Status download_package(const ReleaseClient& client, const Url& url, const ReleaseArtifact& artifact,
                        const std::filesystem::path& destination, ProgressSink* progress = nullptr);

}  // namespace vantorix::release_channel
