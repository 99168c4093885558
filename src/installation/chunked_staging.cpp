/*
 * Manages the directory in which a chunked installation builds its tree and which a later run may
 * pick up. The index digest noted inside ties it to one index: preparation reuses the directory
 * when the note matches and otherwise clears and remakes it, and the recovery's test starts from
 * the same note to find whether that tree is the installed one.
 */
#include "installation/chunked_staging.hpp"

#include "installation/activate_staged_tree.hpp"
#include "platform/file_system.hpp"
#include "platform/paths.hpp"
#include "platform/whole_files.hpp"
#include "records/install_receipt.hpp"
#include "support/hex.hpp"
#include "support/path_parts.hpp"
#include "system_support/in_use_retry.hpp"
#include "update_check/kept_chunk_index.hpp"

namespace vantorix::installation {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view index_note_name = "index-sha256";
constexpr std::string_view tree_name = "assembled";

}  // namespace

Result<fs::path> chunked_staging_path(const fs::path& install_dir) {
  VTX_ASSIGN_OR_RETURN(const std::string name, install_dir_name(install_dir));
  return *parent_directory(install_dir) / platform::path_from_utf8("." + name + ".staged-chunks");
}

std::optional<std::string> staged_index_sha256(const fs::path& staging) {
  const Result<platform::FileMetadata> metadata = platform::metadata_no_follow(staging);
  if (!metadata.has_value() || metadata->kind != platform::FileKind::directory) return std::nullopt;
  const fs::path note = staging / platform::path_from_utf8(std::string(index_note_name));
  const Result<platform::FileMetadata> note_metadata = platform::metadata_no_follow(note);
  if (!note_metadata.has_value() || note_metadata->kind != platform::FileKind::regular) return std::nullopt;
  Result<std::string> text = platform::read_file(note);
  // The note is the bare digest and nothing else, so one that was cut short while being written
  // counts as damaged.
  if (!text.has_value() || !is_sha256_hex(*text, HexLetters::lower_case_only)) return std::nullopt;
  return std::move(text).value();
}

Result<fs::path> prepare_chunked_staging(const fs::path& install_dir, std::string_view index_sha256) {
  VTX_ASSIGN_OR_RETURN(const fs::path staging, chunked_staging_path(install_dir));
  const fs::path tree = staging / platform::path_from_utf8(std::string(tree_name));
  // A directory without a usable note gives none, which equals no digest, so it is removed and
  // remade below.
  if (staged_index_sha256(staging) == index_sha256) {
    // The tree is a directory or nothing; the assembly judges the entries inside it.
    const Result<platform::FileMetadata> metadata = platform::metadata_no_follow(tree);
    // Anything else under the tree's name, such as a file or a link, has the whole staging
    // directory remade.
    if (!metadata.has_value() || metadata->kind == platform::FileKind::directory) return staging;
  }
  const Result<platform::FileMetadata> existing = platform::metadata_no_follow(staging);
  if (existing.has_value()) {
    VTX_TRY_CONTEXT(retry_while_in_use(staging, [&] { return platform::remove_all(staging); }),
                    "remove staged files of another release");
  }
  VTX_TRY_CONTEXT(platform::create_directory(staging), "create same-volume update staging directory");
  // The note goes in before any tree does: a run cut between these two steps leaves a directory
  // without one, which the next run replaces.
  VTX_TRY_CONTEXT(platform::write_file(staging / platform::path_from_utf8(std::string(index_note_name)), index_sha256),
                  "create same-volume update staging directory");
  return staging;
}

void remove_chunked_staging(const fs::path& install_dir) {
  const Result<fs::path> staging = chunked_staging_path(install_dir);
  if (!staging.has_value() || !platform::metadata_no_follow(*staging).has_value()) return;
  (void)retry_while_in_use(*staging, [&] { return platform::remove_all(*staging); });
}

bool chunked_staging_is_spent(const fs::path& staging, const Locations& locations) {
  const std::optional<std::string> index_sha256 = staged_index_sha256(staging);
  if (!index_sha256.has_value()) return true;
  const Result<std::optional<InstallReceipt>> receipt = read_install_receipt(locations.receipt_path);
  // Without a receipt that can be read, nothing shows that the staged tree was installed, so the
  // files stay.
  if (!receipt.has_value() || !receipt->has_value()) return false;
  // The note names an index and the receipt a tree, so the two cannot be compared directly. The
  // index kept in the state directory under the noted digest links them, by giving the digest of
  // its tree.
  return update_check::kept_chunk_index_tree_digest(update_check::kept_chunk_index_path(locations.state_dir, *index_sha256)) ==
         (*receipt)->installed_tree_sha256;
}

}  // namespace vantorix::installation
