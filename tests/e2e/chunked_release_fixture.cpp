#include "e2e/chunked_release_fixture.hpp"

#include <algorithm>
#include <iterator>
#include <stdexcept>

#include "harness/recording_game.hpp"
#include "harness/scratch_dir.hpp"
#include "harness/tree_listing.hpp"
#include "harness/value_or_throw.hpp"
#include "platform/file_system.hpp"
#include "platform/paths.hpp"
#include "platform/whole_files.hpp"
#include "records/tree_digest.hpp"
#include "support/hex.hpp"
#include "support/sha256.hpp"
#include "support/zstd_frame.hpp"

namespace vantorix::testing {
namespace {

std::string sha256_hex(std::string_view bytes) {
  Sha256 sha = value_or_throw(Sha256::create());
  sha.update(bytes);
  return value_or_throw(sha.finish());
}

package_reading::ChunkDigest digest_of(std::string_view bytes) {
  const std::vector<unsigned char> raw = value_or_throw(decode_hex(sha256_hex(bytes)));
  package_reading::ChunkDigest digest{};
  std::copy(raw.begin(), raw.end(), digest.begin());
  return digest;
}

// The tree digest, by the updater's own hash of the tree written out.
std::string tree_digest(const GameTree& tree) {
  const TempDir scratch = make_scratch_dir();
  for (const auto& [path, file] : tree) {
    const std::filesystem::path full = scratch.path() / platform::path_from_utf8(path);
    ok_or_throw(platform::create_directories(full.parent_path()));
    ok_or_throw(platform::write_file(full, file.bytes));
  }
  return value_or_throw(hash_tree(scratch.path()));
}

ZipBuilder package_of(const GameTree& tree) {
  ZipBuilder package;
  package.directory("Vantorix/");
  for (const auto& [path, file] : tree) package.file("Vantorix/" + path, file.bytes, file.executable ? 0755 : 0644);
  return package;
}

}  // namespace

GameTree sample_chunked_game(const std::string& version_text) {
  std::string levels;
  for (int block = 0; levels.size() < 3 * 4096; ++block) levels += "level block " + std::to_string(block) + "\n";
  levels.resize(3 * 4096);
  return {
      {"vantorix.exe", {recording_game_bytes(), true}},
      {"data/levels.bin", {levels}},
      {"data/version.txt", {version_text + std::string(4096, '.') + version_text}},
      {"data/empty.txt", {""}},
      {"data/sound/theme.ogg", {std::string(100, 's')}},
  };
}

std::string noise(std::size_t size, std::uint32_t seed) {
  std::string bytes(size, '\0');
  for (char& byte : bytes) {
    seed = seed * 1664525u + 1013904223u;
    byte = static_cast<char>(seed >> 24);
  }
  return bytes;
}

GameTree game_with_textures(const std::string& version_text, std::uint32_t seed, std::size_t half) {
  GameTree tree = sample_chunked_game(version_text);
  tree["data/textures.bin"] = {noise(half * 4096, seed) + noise(half * 4096, 7)};
  return tree;
}

ChunkedTree cut_into_chunks(const GameTree& tree, std::uint32_t chunk_size, const std::string& executable) {
  ZstdCompressor compressor = value_or_throw(ZstdCompressor::create(3));
  ChunkedTree chunked;
  chunked.index.largest_chunk_size = chunk_size;
  chunked.index.tree_sha256 = tree_digest(tree);
  chunked.index.executable = executable;
  for (const auto& [path, file] : tree) {
    package_reading::IndexedFile entry{path, file.executable, file.bytes.size(), chunked.index.chunks.size(), 0};
    for (std::size_t offset = 0; offset < file.bytes.size(); offset += chunk_size) {
      const std::string_view bytes = std::string_view(file.bytes).substr(offset, chunk_size);
      const std::vector<std::byte> frame =
          value_or_throw(compressor.compress(std::as_bytes(std::span(bytes.data(), bytes.size()))));
      const package_reading::ChunkDigest digest = digest_of(bytes);
      chunked.index.chunks.push_back({digest, static_cast<std::uint32_t>(bytes.size()),
                                      static_cast<std::uint32_t>(frame.size())});
      chunked.compressed[hex_of(digest)] = std::string(reinterpret_cast<const char*>(frame.data()), frame.size());
      ++entry.chunk_count;
    }
    chunked.index.files.push_back(entry);
  }
  return chunked;
}

std::string hex_of(const package_reading::ChunkDigest& digest) { return hex_lower(std::as_bytes(std::span(digest))); }

std::string chunk_target(std::string_view sha256_hex) {
  return std::string(chunk_store_target) + std::string(sha256_hex.substr(0, 2)) + "/" + std::string(sha256_hex);
}

std::set<std::string> chunk_set(const package_reading::ChunkIndex& index) {
  std::set<std::string> targets;
  for (const package_reading::IndexedChunk& chunk : index.chunks) targets.insert(chunk_target(hex_of(chunk.sha256)));
  return targets;
}

void publish_chunked(ReleaseFixture& release, const ReleaseSpec& spec, const ChunkedTree& chunked, const GameTree& tree,
                     ChunkedForm form, const std::string& index_bytes) {
  for (const auto& [hex, bytes] : chunked.compressed) release.host.write_file(chunk_target(hex), bytes);
  release.host.write_file(chunk_index_target, index_bytes);
  ReleaseSpec chunked_spec = spec;
  chunked_spec.payload = ElectronTree{chunked.index.executable, chunked.index.tree_sha256};
  chunked_spec.chunks = ChunkedDelivery{std::filesystem::path(chunk_index_target).filename().string(),
                                        index_bytes.size(), sha256_hex(index_bytes), "chunks/"};
  if (form == ChunkedForm::with_zip) {
    package_of(tree).write(release.host.file_path(package_target));
  } else {
    chunked_spec.artifact_target = chunk_index_target;
  }
  release.publish_manifest(chunked_spec);
}

void publish_chunked(ReleaseFixture& release, const ReleaseSpec& spec, const ChunkedTree& chunked, const GameTree& tree,
                     ChunkedForm form) {
  publish_chunked(release, spec, chunked, tree, form, package_reading::write_chunk_index(chunked.index));
}

std::multiset<std::string> served_chunks(const ReleaseHost& host, std::size_t from) {
  std::multiset<std::string> served;
  const std::vector<RecordedRequest> requests = host.requests();
  for (std::size_t request = from; request < requests.size(); ++request) {
    if (requests[request].target.starts_with(chunk_store_target)) served.insert(requests[request].target);
  }
  return served;
}

std::vector<std::string> fetch_order(const package_reading::ChunkIndex& wanted, const std::set<std::string>& installed) {
  std::vector<std::string> order;
  for (const package_reading::IndexedChunk& chunk : wanted.chunks) {
    const std::string target = chunk_target(hex_of(chunk.sha256));
    if (!installed.contains(target) && std::find(order.begin(), order.end(), target) == order.end()) {
      order.push_back(target);
    }
  }
  return order;
}

std::set<std::string> minus(const std::set<std::string>& all, const std::set<std::string>& removed) {
  std::set<std::string> left;
  std::set_difference(all.begin(), all.end(), removed.begin(), removed.end(), std::inserter(left, left.end()));
  return left;
}

std::multiset<std::string> each_once(const std::set<std::string>& targets) { return {targets.begin(), targets.end()}; }

std::filesystem::path chunked_staging_dir(const std::filesystem::path& install_dir) {
  return install_dir.parent_path() / ("." + install_dir.filename().string() + ".staged-chunks");
}

std::filesystem::path staged_tree_dir(const std::filesystem::path& install_dir) {
  return chunked_staging_dir(install_dir) / "assembled";
}

void stage_for(const std::filesystem::path& install_dir, const package_reading::ChunkIndex& index) {
  const std::filesystem::path staging = chunked_staging_dir(install_dir);
  value_or_throw(platform::create_directories(staged_tree_dir(install_dir)));
  value_or_throw(platform::write_file(staging / "index-sha256", sha256_hex(package_reading::write_chunk_index(index))));
}

std::set<std::string> staged_chunks(const std::filesystem::path& install_dir, const package_reading::ChunkIndex& index) {
  std::set<std::string> targets;
  for (const package_reading::IndexedFile& file : index.files) {
    const std::filesystem::path path = staged_tree_dir(install_dir) / file.path;
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path))) continue;
    const std::string bytes = value_or_throw(platform::read_file(path));
    std::uint64_t offset = 0;
    for (std::uint64_t chunk = file.first_chunk; chunk < file.first_chunk + file.chunk_count; ++chunk) {
      const package_reading::IndexedChunk& expected = index.chunks.at(chunk);
      if (offset + expected.size <= bytes.size() &&
          sha256_hex(bytes.substr(offset, expected.size)) == hex_of(expected.sha256)) {
        targets.insert(chunk_target(hex_of(expected.sha256)));
      }
      offset += expected.size;
    }
  }
  return targets;
}

Tree listing_of(const GameTree& tree) {
  Tree expected;
  for (const auto& [path, file] : tree) {
    expected[path] = std::string(file.executable ? "0755 " : "0644 ") + file.bytes;
    for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
      expected[path.substr(0, slash)] = "dir";
    }
  }
  return as_listed(expected);
}

}  // namespace vantorix::testing
