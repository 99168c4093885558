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

// Where a damaged receipt is moved aside: this prefix, the UTC time as YYYYMMDDTHHMMSSZ and,
// when that name is taken, "-2", "-3" and so on. Kept: no cleanup takes it for a receipt or
// for one of its temporary files.
inline constexpr std::string_view damaged_install_receipt_prefix = "install-receipt.json.damaged-";

// No receipt when the file or its directory does not exist; otherwise the validated record
// or the failure. Never writes.
Result<std::optional<InstallReceipt>> read_install_receipt(const std::filesystem::path& path);

// A receipt file as it was found. It is damaged when its bytes hold no receipt: they are not
// strict JSON or not a receipt record, or its rules refuse the record. A record that declares
// a schema this updater does not support is not damaged, whatever else it holds: a newer
// updater may have written it.
struct ReceiptFile {
  // None when the file is missing or damaged.
  std::optional<InstallReceipt> receipt;
  // For a damaged file, the failure that read_install_receipt gives for it.
  std::optional<Error> damage;
};

// What read_install_receipt finds, with a damaged file returned as such rather than as a
// failure. A file that cannot be read and a receipt of an unsupported schema still fail.
// Never writes.
Result<ReceiptFile> inspect_install_receipt(const std::filesystem::path& path);

// Renames the receipt at `path` to a new name beside it (see damaged_install_receipt_prefix),
// never over an existing file; returns that name.
Result<std::filesystem::path> move_damaged_install_receipt_aside(const std::filesystem::path& path);

Status validate_install_receipt(const InstallReceipt& receipt);

// Validates, then replaces the file atomically through a temporary name with the process id.
// The new bytes reach the disk before the rename and the rename before this returns.
Status write_install_receipt(const std::filesystem::path& path, const InstallReceipt& receipt);

}  // namespace vantorix
