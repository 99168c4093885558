/*
 * Converts the self-update record between its struct and JSON text. Writing builds the object key
 * by key; reading hands the text to the strict reader along with the function that fills the
 * struct from the parsed value. Both directions must agree on the key names and on what a missing
 * restart_window means.
 */
#include "records/self_update_transaction.hpp"

#include <nlohmann/json.hpp>

#include "support/strict_json.hpp"
#include "support/text.hpp"

namespace vantorix {
namespace {

using strict_json::Field;
using strict_json::Record;
using strict_json::Value;

// Order matters: the array form is matched to it by position. restart_window is object-only, so
// that form stays at four values.
constexpr Field transaction_fields[] = {{"schema_version"},
                                        {"target_root"},
                                        {"candidate_root"},
                                        {"candidate_sha256"},
                                        strict_json::object_only_field("restart_window")};

Result<SelfUpdateTransaction> read_transaction(Value value) {
  VTX_ASSIGN_OR_RETURN(const Record record, Record::open(value, transaction_fields));
  SelfUpdateTransaction transaction;
  VTX_ASSIGN_OR_RETURN(transaction.schema_version, record.required("schema_version").u32());
  VTX_ASSIGN_OR_RETURN(const std::string target, record.required("target_root").string());
  VTX_ASSIGN_OR_RETURN(const std::string candidate, record.required("candidate_root").string());
  VTX_ASSIGN_OR_RETURN(transaction.candidate_sha256, record.required("candidate_sha256").string());
  // An absent key leaves the struct's default of true, matching the writer, which omits it then.
  if (const auto restart = record.optional("restart_window")) {
    VTX_ASSIGN_OR_RETURN(transaction.restart_window, restart->boolean());
  }
  transaction.target_root = target;
  transaction.candidate_root = candidate;
  return transaction;
}

}  // namespace

Result<std::string> serialise_self_update_transaction(const SelfUpdateTransaction& transaction) {
  const std::string target = transaction.target_root.string();
  const std::string candidate = transaction.candidate_root.string();
  if (!is_valid_utf8(target) || !is_valid_utf8(candidate)) return fail("path contains invalid UTF-8 characters");
  // Keeps insertion order; plain nlohmann::json would sort the keys and put candidate_root first.
  nlohmann::ordered_json json;
  json["schema_version"] = transaction.schema_version;
  json["target_root"] = target;
  json["candidate_root"] = candidate;
  json["candidate_sha256"] = transaction.candidate_sha256;
  if (!transaction.restart_window) json["restart_window"] = false;
  // dump() throws type_error on a string that is not UTF-8, which candidate_sha256, unchecked
  // above, could still be.
  try {
    return json.dump(2);
  } catch (const nlohmann::json::type_error&) {
    return fail("path contains invalid UTF-8 characters");
  }
}

Result<SelfUpdateTransaction> parse_self_update_transaction(std::string_view text) {
  return strict_json::read_document(text, read_transaction);
}

}  // namespace vantorix
