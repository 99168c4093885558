#pragma once

// The record that hands a staged updater to the self-update helper.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/error.hpp"

namespace vantorix {

inline constexpr std::string_view self_update_transaction_file_name = "self-update-transaction.json";

struct SelfUpdateTransaction {
  std::uint32_t schema_version = 1;
  std::filesystem::path target_root;     // the stable updater executable to replace
  std::filesystem::path candidate_root;  // the staged candidate executable
  std::string candidate_sha256;          // 64 lower-case hexadecimal characters
  // Whether the helper starts the new stable copy's window once it is in place. Written only
  // when false, as "restart_window": helpers that predate the key ignore it.
  bool restart_window = true;
  bool operator==(const SelfUpdateTransaction&) const = default;
};

// Two-space indentation, keys in field order, no final line feed. A path that is not UTF-8
// fails with "path contains invalid UTF-8 characters".
Result<std::string> serialise_self_update_transaction(const SelfUpdateTransaction& transaction);

// Every field required, repeated keys refused, other keys ignored; the array form of the four
// values in field order is read too. The schema version is not judged here.
Result<SelfUpdateTransaction> parse_self_update_transaction(std::string_view text);

}  // namespace vantorix
