/*
 * Keeps compressed chunks on disk between runs and answers a request from there before the network
 * is asked. Opening the cache first drops what the coming run does not want; a fetch then reads an
 * entry straight into the fetcher's frame buffer, where the fetcher can decode and check it, and
 * turns to the host when any of that fails. Once the cache is open, trouble with it costs a
 * transfer and is not reported.
 */
#include "installation/chunk_cache.hpp"

#include <algorithm>

#include "platform/file.hpp"
#include "platform/file_system.hpp"
#include "platform/paths.hpp"
#include "platform/processes.hpp"
#include "platform/whole_files.hpp"
#include "support/hex.hpp"

namespace vantorix::installation {
namespace {

constexpr std::string_view temporary_infix = ".tmp-";
constexpr std::size_t sha256_hex_length = 64;

// Whether the file at `path` has exactly `frame`'s size and fills it; none when it cannot be opened.
std::optional<bool> fills_exactly(const std::filesystem::path& path, std::span<std::byte> frame) {
  Result<platform::File> file = platform::File::open_read_no_follow(path);
  if (!file.has_value()) return std::nullopt;
  const Result<std::uint64_t> size = file->size();
  // The size is compared first because a longer file would fill the frame as well, and its extra
  // bytes would go unnoticed.
  if (!size.has_value() || *size != frame.size()) return false;
  const Result<std::size_t> read = file->read_at(frame, 0);
  return read.has_value() && *read == frame.size();
}

}  // namespace

std::filesystem::path chunk_cache_dir(const std::filesystem::path& state_dir) {
  return state_dir / platform::path_from_utf8(std::string(chunk_cache_directory_name));
}

// Upper-case digits are refused because the conversion below maps letters by their distance from
// 'a'.
bool is_chunk_cache_entry_name(std::string_view name) {
  return name.size() == sha256_hex_length && is_sha256_hex(name, HexLetters::lower_case_only);
}

// Reads two digits for each byte, the high half first: "3f" gives 3 << 4 | 15 = 63. Nothing is
// checked here, so a name shorter than 64 characters would be read past its end.
package_reading::ChunkDigest digest_of_chunk_cache_entry(std::string_view name) {
  const auto nibble = [](char c) { return static_cast<std::uint8_t>(c <= '9' ? c - '0' : c - 'a' + 10); };
  package_reading::ChunkDigest digest{};
  for (std::size_t byte = 0; byte < digest.size(); ++byte) {
    digest[byte] = static_cast<std::uint8_t>(nibble(name[2 * byte]) << 4 | nibble(name[2 * byte + 1]));
  }
  return digest;
}

bool is_chunk_cache_temporary_name(std::string_view name) {
  // Leaves at least 70 characters: 64 digits, five for the infix and one for the process id. This
  // keeps the substr calls below in range and refuses an empty id, for which all_of would hold.
  if (name.size() <= sha256_hex_length + temporary_infix.size()) return false;
  if (!is_chunk_cache_entry_name(name.substr(0, sha256_hex_length))) return false;
  if (name.substr(sha256_hex_length, temporary_infix.size()) != temporary_infix) return false;
  const std::string_view pid = name.substr(sha256_hex_length + temporary_infix.size());
  return std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; });
}

Result<ChunkCache> ChunkCache::open_for(const std::filesystem::path& state_dir, const ChunkDigestSet& wanted) {
  const std::filesystem::path directory = chunk_cache_dir(state_dir);
  const Result<std::vector<std::string>> names = platform::list_directory(directory);
  // A missing directory counts as an empty cache and is not made here.
  if (!names.has_value() && !names.error().is_not_found()) {
    return fail(Error(names.error()).context("read chunk cache"));
  }
  if (names.has_value()) {
    for (const std::string& name : *names) {
      // The name is tested first, since the conversion needs 64 digits. Temporary files left by a
      // run that was cut short fail the test and are removed too.
      if (is_chunk_cache_entry_name(name) && wanted.contains(digest_of_chunk_cache_entry(name))) continue;
      (void)platform::remove_all(directory / platform::path_from_utf8(name));
    }
  }
  return ChunkCache(directory);
}

Result<FetchedChunk> ChunkCache::fetch(release_channel::ChunkFetcher& fetcher, const release_channel::Url& url,
                                       const release_channel::ExpectedChunk& expected) const {
  if (const std::optional<std::span<std::byte>> frame = fetcher.frame_buffer(expected);
      frame.has_value() && load(expected.sha256_hex, *frame)) {
    // An entry of the right size can still hold wrong bytes, which shows only here. It is removed
    // before the fetch, so that it does not linger if the new one cannot be written.
    const Result<std::span<const std::byte>> cached = fetcher.decode(expected);
    if (cached.has_value()) return FetchedChunk{*cached, true};
    (void)platform::remove_name(directory_ / platform::path_from_utf8(std::string(expected.sha256_hex)));
  }
  VTX_ASSIGN_OR_RETURN(const std::span<const std::byte> fetched, fetcher.fetch(url, expected));
  // A failed fetch has returned by now, so a bad frame never reaches the cache.
  keep(expected.sha256_hex, fetcher.frame(expected));
  return FetchedChunk{fetched, false};
}

void ChunkCache::empty(const std::filesystem::path& state_dir) { (void)platform::remove_all(chunk_cache_dir(state_dir)); }

bool ChunkCache::load(std::string_view hex, std::span<std::byte> frame) const {
  const std::filesystem::path path = directory_ / platform::path_from_utf8(std::string(hex));
  const std::optional<bool> whole = fills_exactly(path, frame);
  // An entry of another size is damaged; one that was never written is simply missing.
  if (whole == false) (void)platform::remove_name(path);
  // A file that could not be opened gave none, which equals neither true nor false: nothing was
  // removed above, and the load still fails.
  return whole == true;
}

// The cache only saves transfers: an entry that cannot be written is fetched again next time.
// Nothing is flushed, since every entry is verified before use.
void ChunkCache::keep(std::string_view hex, std::span<const std::byte> frame) const {
  const std::string name(hex);
  const std::filesystem::path target = directory_ / platform::path_from_utf8(name);
  // The process id keeps two processes that store the same chunk from writing through one
  // temporary file.
  const std::filesystem::path temporary =
      directory_ / platform::path_from_utf8(name + std::string(temporary_infix) + std::to_string(platform::process_id()));
  const std::string_view bytes(reinterpret_cast<const char*>(frame.data()), frame.size());
  // Made with the first entry, so that a run which verified nothing leaves no cache.
  if (!platform::create_directories(directory_).has_value()) return;
  if (!platform::write_file_atomically(target, bytes, {.temporary = temporary, .flush_file = false, .flush_directory = false})
           .has_value()) {
    (void)platform::remove_name(temporary);
  }
}

}  // namespace vantorix::installation
