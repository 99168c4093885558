#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "records/manifest.hpp"
#include "support/error.hpp"

namespace vantorix {

// The durable record of the installed release, kept outside the game directory.
struct InstallReceipt {
  std::uint32_t schema_version = 3;
  std::string platform;
  std::string release;
  std::optional<std::uint64_t> release_sequence;
  std::string artifact_sha256;
  std::string installed_tree_sha256;
  std::optional<ElectronTree> payload;
  bool operator==(const InstallReceipt&) const = default;
};

inline constexpr std::string_view install_receipt_file_name = "install-receipt.json";
// Receipts are written to this name followed by the writer's process id, then renamed.
inline constexpr std::string_view install_receipt_temporary_prefix = "install-receipt.json.tmp-";

// No receipt when the file or its directory does not exist; otherwise the validated record
// or the failure. Never writes.
Result<std::optional<InstallReceipt>> read_install_receipt(const std::filesystem::path& path);

Status validate_install_receipt(const InstallReceipt& receipt);

// Validates, then replaces the file atomically through a temporary name with the process id.
// The new bytes reach the disk before the rename and the rename before this returns.
Status write_install_receipt(const std::filesystem::path& path, const InstallReceipt& receipt);

}  // namespace vantorix
