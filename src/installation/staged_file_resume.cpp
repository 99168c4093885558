#include "installation/staged_file_resume.hpp"

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "platform/file_system.hpp"
#include "platform/paths.hpp"
#include "support/hex.hpp"
#include "support/indexed_work.hpp"
#include "support/sha256.hpp"
#include "system_support/display_path.hpp"

namespace vantorix::installation {
namespace {

namespace fs = std::filesystem;
using package_reading::ChunkIndex;
using package_reading::IndexedChunk;
using package_reading::IndexedFile;

// The walk of the staged tree: what the index lets stay, and the files found.
class StagedTreeWalk {
 public:
  explicit StagedTreeWalk(const ChunkIndex& index) {
    for (std::size_t number = 0; number < index.files.size(); ++number) {
      const std::string& path = index.files[number].path;
      files_.emplace(path, number);
      for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        directories_.insert(path.substr(0, slash));
      }
    }
  }

  // Removes what may not stay below `directory` (whose path in the tree is `relative`) and
  // notes the files that may.
  Status walk(const fs::path& directory, const std::string& relative, std::vector<std::size_t>& found) const {
    VTX_ASSIGN_OR_RETURN_CONTEXT(const std::vector<platform::DirectoryEntry> entries,
                                 platform::list_directory_entries(directory), "read staged files");
    for (const platform::DirectoryEntry& entry : entries) {
      const fs::path path = directory / platform::path_from_utf8(entry.name);
      const std::string inside = relative.empty() ? entry.name : relative + "/" + entry.name;
      const Result<platform::FileKind> kind = platform::kind_of(entry, path);
      if (kind.has_value()) {
        const auto file = files_.find(inside);
        if (file != files_.end() && *kind == platform::FileKind::regular) {
          found.push_back(file->second);
          continue;
        }
        if (directories_.contains(inside) && *kind == platform::FileKind::directory) {
          VTX_TRY(walk(path, inside, found));
          continue;
        }
      }
      VTX_TRY_CONTEXT(platform::remove_all(path), "remove staged entry " + display_path(path));
    }
    return {};
  }

 private:
  std::unordered_map<std::string, std::size_t> files_;
  std::unordered_set<std::string> directories_;
};

// Notes which chunks of the staged file of `file` are where the index places them; a file
// that cannot be completed in place goes.
void judge_staged_file(const fs::path& root, const ChunkIndex& index, std::size_t number, std::span<std::byte> buffer,
                       StagedChunks& staged) {
  const IndexedFile& file = index.files[number];
  const fs::path path = root / platform::path_from_utf8(file.path);
  Result<platform::File> opened = platform::File::open_sole_name_read_write(path, file.executable);
  if (!opened.has_value()) {
    (void)platform::remove_name(path);
    return;
  }
  staged.file_present[number] = 1;
  const Result<std::uint64_t> size = opened->size();
  if (!size.has_value()) return;
  std::uint64_t offset = 0;
  for (std::uint64_t chunk = file.first_chunk; chunk < file.first_chunk + file.chunk_count; ++chunk) {
    const IndexedChunk& expected = index.chunks[chunk];
    if (offset + expected.size > *size) break;
    if (read_verified_chunk(*opened, offset, expected, buffer).has_value()) staged.chunk_held[chunk] = 1;
    offset += expected.size;
  }
}

}  // namespace

std::optional<std::span<const std::byte>> read_verified_chunk(platform::File& file, std::uint64_t offset,
                                                              const IndexedChunk& chunk, std::span<std::byte> buffer) {
  const std::span<std::byte> bytes = buffer.first(chunk.size);
  const Result<std::size_t> got = file.read_at(bytes, offset);
  if (!got.has_value() || *got != bytes.size()) return std::nullopt;
  Result<Sha256> sha = Sha256::create();
  if (!sha.has_value()) return std::nullopt;
  sha->update(bytes);
  const Result<std::string> digest = sha->finish();
  if (!digest.has_value() || *digest != hex_lower(std::as_bytes(std::span(chunk.sha256)))) return std::nullopt;
  return bytes;
}

Result<StagedChunks> find_staged_chunks(const fs::path& root, const ChunkIndex& index, std::size_t lanes) {
  StagedChunks staged{std::vector<std::uint8_t>(index.files.size(), 0), std::vector<std::uint8_t>(index.chunks.size(), 0)};
  const Result<platform::FileMetadata> metadata = platform::metadata_no_follow(root);
  if (!metadata.has_value() && metadata.error().is_not_found()) return staged;
  std::vector<std::size_t> found;
  VTX_TRY(StagedTreeWalk(index).walk(root, "", found));
  std::vector<std::vector<std::byte>> buffers(std::max<std::size_t>(1, std::min(lanes, found.size())));
  for (std::vector<std::byte>& buffer : buffers) buffer.resize(index.largest_chunk_size);
  VTX_TRY(do_indexed_work(
      found.size(), buffers.size(),
      [&](std::size_t lane, std::uint64_t at) -> Status {
        judge_staged_file(root, index, found[at], buffers[lane], staged);
        return {};
      },
      [](std::uint64_t) {}));
  return staged;
}

}  // namespace vantorix::installation
