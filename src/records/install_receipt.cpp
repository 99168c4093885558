#include "records/install_receipt.hpp"

#include <string>

#include <nlohmann/json.hpp>

#include "platform/clock.hpp"
#include "platform/file_system.hpp"
#include "platform/paths.hpp"
#include "platform/processes.hpp"
#include "platform/whole_files.hpp"
#include "support/hex.hpp"
#include "support/strict_json.hpp"
#include "support/utc_time.hpp"
#include "system_support/display_path.hpp"

namespace vantorix {
namespace {

using strict_json::Field;
using strict_json::optional_field;
using strict_json::Record;
using strict_json::Value;

// The only schema that is written, and the oldest that is still read.
constexpr std::uint32_t written_schema = 3;
constexpr std::uint32_t oldest_read_schema = 1;

// Names tried beside a receipt before moving a damaged one aside gives up.
constexpr int damaged_name_attempts = 100;

bool is_supported_schema(std::uint32_t schema) { return schema >= oldest_read_schema && schema <= written_schema; }

constexpr Field receipt_fields[] = {{"schema_version"},
                                    {"platform"},
                                    {"release"},
                                    optional_field("release_sequence"),
                                    {"artifact_sha256"},
                                    {"installed_tree_sha256"},
                                    optional_field("payload")};

Result<InstallReceipt> read_receipt(Value value) {
  VTX_ASSIGN_OR_RETURN(const Record record, Record::open(value, receipt_fields));
  InstallReceipt receipt;
  VTX_ASSIGN_OR_RETURN(receipt.schema_version, record.required("schema_version").u32());
  VTX_ASSIGN_OR_RETURN(receipt.platform, record.required("platform").string());
  VTX_ASSIGN_OR_RETURN(receipt.release, record.required("release").string());
  if (const auto sequence = record.nullable("release_sequence")) {
    VTX_ASSIGN_OR_RETURN(receipt.release_sequence, sequence->u64());
  }
  VTX_ASSIGN_OR_RETURN(receipt.artifact_sha256, record.required("artifact_sha256").string());
  VTX_ASSIGN_OR_RETURN(receipt.installed_tree_sha256, record.required("installed_tree_sha256").string());
  if (const auto payload = record.nullable("payload")) {
    VTX_ASSIGN_OR_RETURN(receipt.payload, read_electron_tree(*payload));
  }
  return receipt;
}

// Two-space indentation, keys in field order, absent values as null, no final line feed.
// Text is written as UTF-8 with only the quotation mark, the backslash and the control
// characters escaped; text that is not UTF-8 is refused rather than written unreadable.
Result<std::string> serialise(const InstallReceipt& receipt) {
  nlohmann::ordered_json json;
  json["schema_version"] = written_schema;
  json["platform"] = receipt.platform;
  json["release"] = receipt.release;
  json["release_sequence"] = nullptr;
  if (receipt.release_sequence) json["release_sequence"] = *receipt.release_sequence;
  json["artifact_sha256"] = receipt.artifact_sha256;
  json["installed_tree_sha256"] = receipt.installed_tree_sha256;
  json["payload"] = nullptr;
  if (receipt.payload) {
    json["payload"]["kind"] = "electron-tree";
    json["payload"]["executable"] = receipt.payload->executable;
    json["payload"]["tree_sha256"] = receipt.payload->tree_sha256;
  }
  try {
    return json.dump(2);
  } catch (const nlohmann::json::type_error&) {
    return fail("install receipt text is not valid UTF-8");
  }
}

Result<InstallReceipt> parse_receipt(std::string_view bytes) {
  VTX_ASSIGN_OR_RETURN_CONTEXT(InstallReceipt receipt, strict_json::read_document(bytes, read_receipt),
                               "parse install receipt");
  VTX_TRY(validate_install_receipt(receipt));
  return receipt;
}

// The schema a document declares, read on its own so that a record of a newer schema is
// recognised whatever else it holds: the field of the object form or the first element of
// the array form. None when the text declares none that can be read.
std::optional<std::uint32_t> declared_schema(std::string_view bytes) {
  constexpr Field schema_field[] = {optional_field("schema_version")};
  const auto read_schema = [&](Value root) -> Result<std::optional<std::uint32_t>> {
    std::optional<Value> schema;
    if (root.kind() == strict_json::Kind::array) {
      VTX_ASSIGN_OR_RETURN(const std::vector<Value> elements, root.elements());
      if (!elements.empty()) schema = elements.front();
    } else {
      VTX_ASSIGN_OR_RETURN(const Record record, Record::open_object(root, schema_field));
      schema = record.optional("schema_version");
    }
    if (!schema.has_value()) return std::nullopt;
    return schema->u32();
  };
  Result<std::optional<std::uint32_t>> schema = strict_json::read_document(bytes, read_schema);
  if (!schema.has_value()) return std::nullopt;
  return *schema;
}

// YYYYMMDDTHHMMSSZ: the UTC time without the colons that Windows file names cannot hold.
std::string compact_utc_time(UtcTime time) {
  std::string text = format_utc_time(time);
  std::erase_if(text, [](char c) { return c == '-' || c == ':'; });
  return text;
}

std::filesystem::path temporary_path(const std::filesystem::path& path) {
  std::filesystem::path temporary = path;
  temporary.replace_extension("json.tmp-" + std::to_string(platform::process_id()));
  return temporary;
}

}  // namespace

Result<std::optional<InstallReceipt>> read_install_receipt(const std::filesystem::path& path) {
  VTX_ASSIGN_OR_RETURN(ReceiptFile file, inspect_install_receipt(path));
  if (file.damage.has_value()) return fail(std::move(*file.damage));
  return std::move(file.receipt);
}

Result<ReceiptFile> inspect_install_receipt(const std::filesystem::path& path) {
  Result<std::string> bytes = platform::read_file(path);
  if (!bytes.has_value()) {
    if (bytes.error().is_not_found()) return ReceiptFile{};
    return fail(std::move(bytes).error().context("read install receipt"));
  }
  Result<InstallReceipt> receipt = parse_receipt(*bytes);
  if (receipt.has_value()) return ReceiptFile{.receipt = std::move(receipt).value(), .damage = std::nullopt};
  const std::optional<std::uint32_t> schema = declared_schema(*bytes);
  if (schema.has_value() && !is_supported_schema(*schema)) return fail(std::move(receipt).error());
  return ReceiptFile{.receipt = std::nullopt, .damage = std::move(receipt).error()};
}

Result<std::filesystem::path> move_damaged_install_receipt_aside(const std::filesystem::path& path) {
  const std::string name = std::string(damaged_install_receipt_prefix) + compact_utc_time(platform::current_utc_time());
  for (int attempt = 1; attempt <= damaged_name_attempts; ++attempt) {
    const std::filesystem::path aside =
        path.parent_path() / platform::path_from_utf8(attempt == 1 ? name : name + "-" + std::to_string(attempt));
    Status moved = platform::rename_no_replace(path, aside);
    if (moved.has_value()) return aside;
    if (!moved.error().is_already_exists()) {
      return fail(std::move(moved).error().context("move damaged install receipt aside"));
    }
  }
  return fail("too many damaged install receipts exist beside " + display_path(path));
}

Status validate_install_receipt(const InstallReceipt& receipt) {
  if (!is_supported_schema(receipt.schema_version)) return fail("unsupported install receipt schema");
  if (receipt.payload && receipt.schema_version != 3) {
    return fail("legacy install receipt cannot carry an Electron payload");
  }
  if (!is_sha256_hex(receipt.artifact_sha256, HexLetters::lower_case_only)) return fail("invalid package hash in receipt");
  if (!is_sha256_hex(receipt.installed_tree_sha256, HexLetters::lower_case_only)) return fail("invalid installed tree hash in receipt");
  if (!receipt.payload) return {};
  VTX_TRY(validate_electron_tree(*receipt.payload));
  if (receipt.payload->tree_sha256 != receipt.installed_tree_sha256) {
    return fail("receipt Electron digest does not match installed tree digest");
  }
  return {};
}

Status write_install_receipt(const std::filesystem::path& path, const InstallReceipt& receipt) {
  VTX_TRY(validate_install_receipt(receipt));
  // Serialised before anything is created, so that a record that cannot be written leaves
  // the disk as it was.
  VTX_ASSIGN_OR_RETURN(const std::string bytes, serialise(receipt));
  if (path.has_parent_path()) VTX_TRY(platform::create_directories(path.parent_path()));
  // The receipt only ever changes through this rename, so it always holds a whole record,
  // and its bytes reach the disk first, so that a power loss never leaves one that is
  // empty or holds zeros.
  VTX_TRY(platform::write_file_atomically(path, bytes,
                                          {.temporary = temporary_path(path),
                                           .rename_context = "activate install receipt",
                                           .flush_directory_context = "flush install receipt directory"}));
  return {};
}

}  // namespace vantorix
