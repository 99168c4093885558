/*
 * Stores chunk indexes in the state directory under names that carry their SHA-256, and finds them
 * again from a directory listing. A lookup goes from cheap to costly: the name's form, then the
 * file's kind and size, then a hash of its bytes against the name, then the parse. Whatever fails
 * on the way is reported as no index, so callers see one outcome for missing and damaged files.
 * Writing goes through a temporary name that the lookups do not match.
 */
#include "update_check/kept_chunk_index.hpp"

#include <algorithm>
#include <array>

#include "platform/file.hpp"
#include "platform/file_system.hpp"
#include "platform/paths.hpp"
#include "platform/processes.hpp"
#include "platform/whole_files.hpp"
#include "support/hex.hpp"
#include "support/sha256.hpp"

namespace vantorix::update_check {
namespace {

constexpr std::string_view temporary_infix = ".tmp-";
constexpr std::size_t sha256_hex_length = 64;
// The header of an index: magic, format version and largest chunk size, then the tree digest.
constexpr std::uint64_t tree_digest_offset = 16;
constexpr std::size_t tree_digest_size = 32;

std::string kept_name(std::string_view index_sha256) { return std::string(kept_chunk_index_prefix) + std::string(index_sha256); }

// A hash that cannot be started or finished gives none, which compares unequal to every digest, so
// the caller's comparison also rejects the file then.
std::optional<std::string> sha256_of(std::string_view bytes) {
  Result<Sha256> sha = Sha256::create();
  if (!sha.has_value()) return std::nullopt;
  sha->update(bytes);
  Result<std::string> digest = sha->finish();
  if (!digest.has_value()) return std::nullopt;
  return std::move(digest).value();
}

}  // namespace

std::filesystem::path kept_chunk_index_path(const std::filesystem::path& state_dir, std::string_view index_sha256) {
  return state_dir / platform::path_from_utf8(kept_name(index_sha256));
}

// The prefix has 22 characters, so a kept name has exactly 86; the exact length is what excludes
// temporary names, which begin the same way.
bool is_kept_chunk_index_name(std::string_view name) {
  return name.size() == kept_chunk_index_prefix.size() + sha256_hex_length && name.starts_with(kept_chunk_index_prefix) &&
         is_sha256_hex(name.substr(kept_chunk_index_prefix.size()), HexLetters::lower_case_only);
}

bool is_kept_chunk_index_temporary_name(std::string_view name) {
  const std::size_t kept_length = kept_chunk_index_prefix.size() + sha256_hex_length;
  // At least one character must follow the infix: all_of accepts an empty range, so without this
  // test a name that ends at ".tmp-" would pass as having a process id.
  if (name.size() <= kept_length + temporary_infix.size()) return false;
  if (!is_kept_chunk_index_name(name.substr(0, kept_length))) return false;
  if (name.substr(kept_length, temporary_infix.size()) != temporary_infix) return false;
  const std::string_view pid = name.substr(kept_length + temporary_infix.size());
  return std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<package_reading::ChunkIndex> read_kept_chunk_index(const std::filesystem::path& path) {
  const std::string name = platform::path_to_utf8(path.filename());
  if (!is_kept_chunk_index_name(name)) return std::nullopt;
  // Kind and size are settled before the read, so that a link, a directory or an oversized file is
  // not loaded into memory.
  const Result<platform::FileMetadata> metadata = platform::metadata_no_follow(path);
  if (!metadata.has_value() || metadata->kind != platform::FileKind::regular ||
      metadata->size > package_reading::max_chunk_index_size) {
    return std::nullopt;
  }
  const Result<std::string> bytes = platform::read_file(path);
  if (!bytes.has_value() || sha256_of(*bytes) != name.substr(kept_chunk_index_prefix.size())) return std::nullopt;
  Result<package_reading::ChunkIndex> index =
      package_reading::read_chunk_index(std::as_bytes(std::span(bytes->data(), bytes->size())));
  if (!index.has_value()) return std::nullopt;
  return std::move(index).value();
}

std::optional<std::string> kept_chunk_index_tree_digest(const std::filesystem::path& path) {
  Result<platform::File> file = platform::File::open_read_no_follow(path);
  if (!file.has_value()) return std::nullopt;
  std::array<std::byte, tree_digest_size> digest{};
  const Result<std::size_t> got = file->read_at(digest, tree_digest_offset);
  // The digest occupies bytes 16 to 47, so a file of 40 bytes yields at most 24 of the 32 and
  // gives none.
  if (!got.has_value() || *got != digest.size()) return std::nullopt;
  return hex_lower(digest);
}

bool holds_kept_chunk_index(const std::filesystem::path& state_dir) {
  const Result<std::vector<std::string>> names = platform::list_directory(state_dir);
  return names.has_value() && std::ranges::any_of(*names, is_kept_chunk_index_name);
}

std::optional<KeptChunkIndex> find_kept_chunk_index(const std::filesystem::path& state_dir,
                                                    std::string_view tree_sha256) {
  const Result<std::vector<std::string>> names = platform::list_directory(state_dir);
  if (!names.has_value()) return std::nullopt;
  for (const std::string& name : *names) {
    if (!is_kept_chunk_index_name(name)) continue;
    const std::filesystem::path path = state_dir / platform::path_from_utf8(name);
    std::optional<package_reading::ChunkIndex> index = read_kept_chunk_index(path);
    // The tree digest is compared after the whole file has been verified. The first match in
    // listing order wins, and its `file_identities` stay empty for the caller to fill.
    if (index.has_value() && index->tree_sha256 == tree_sha256) return KeptChunkIndex{path, std::move(*index)};
  }
  return std::nullopt;
}

Status keep_chunk_index(const std::filesystem::path& state_dir, std::string_view index_sha256, std::string_view bytes) {
  const std::filesystem::path path = kept_chunk_index_path(state_dir, index_sha256);
  // The temporary sits in the same directory as the final name, so the rename stays within it, and
  // the process id keeps two running processes from writing to one temporary. `bytes` are not
  // hashed here: a wrong or upper-case `index_sha256` shows up later, when the lookups pass over
  // the file.
  const std::filesystem::path temporary = state_dir / platform::path_from_utf8(kept_name(index_sha256) +
                                                                                std::string(temporary_infix) +
                                                                                std::to_string(platform::process_id()));
  VTX_TRY_CONTEXT(platform::write_file_atomically(path, bytes,
                                                  {.temporary = temporary,
                                                   .rename_context = "activate kept chunk index",
                                                   .flush_directory_context = "flush kept chunk index directory"}),
                  "keep chunk index of the new release");
  return {};
}

void remove_other_kept_chunk_indexes(const std::filesystem::path& state_dir,
                                     const std::optional<std::string>& index_sha256) {
  const Result<std::vector<std::string>> names = platform::list_directory(state_dir);
  if (!names.has_value()) return;
  for (const std::string& name : *names) {
    // Temporary files do not match the kept form and are left alone.
    if (!is_kept_chunk_index_name(name) || (index_sha256.has_value() && name == kept_name(*index_sha256))) continue;
    (void)platform::remove_name(state_dir / platform::path_from_utf8(name));
  }
}

}  // namespace vantorix::update_check
