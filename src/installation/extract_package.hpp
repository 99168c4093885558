#pragma once

#include <filesystem>
#include <memory>

#include "records/tree_digest.hpp"
#include "system_support/operation_progress.hpp"
#include "support/error.hpp"

namespace vantorix::installation {

// Extracts the verified ZIP package below `staging_dir`/"extracted" and returns the single
// payload directory. Never writes outside the extraction root.
Result<std::filesystem::path> extract_package(const std::filesystem::path& package,
                                              const std::filesystem::path& staging_dir);

struct StagedPayload {
  std::filesystem::path directory;
  // The payload's tree digest, read while the files were written; finish() with `directory`.
  std::unique_ptr<FollowingTreeDigest> digest;
};

// extract_package, with the payload's tree digest taken while extracting.
// `progress`, if given, follows the bytes written.
Result<StagedPayload> extract_package_hashing_payload(const std::filesystem::path& package,
                                                      const std::filesystem::path& staging_dir,
                                                      ProgressSink* progress = nullptr);

}  // namespace vantorix::installation
