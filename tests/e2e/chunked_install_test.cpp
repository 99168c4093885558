// Chunked releases installed by the real updater from the local HTTPS release host, which
// records every chunk it serves.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iostream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/chunked_release_fixture.hpp"
#include "harness/environment.hpp"
#include "harness/release_tool.hpp"
#include "harness/system_features.hpp"
#include "harness/test_system.hpp"
#include "harness/tree_listing.hpp"
#include "installation/install_release.hpp"
#include "platform/file_system.hpp"
#include "platform/paths.hpp"
#include "platform/whole_files.hpp"
#include "records/tree_digest.hpp"
#include "support/sha256.hpp"
#include "support/zstd_frame.hpp"
#include "update_check/update_check.hpp"

namespace vantorix::testing {
namespace {

const std::string checking = "Checking for Vantorix updates...\n";
const std::string failed = "Vantorix updater failed:\n";

std::string mib(std::uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / 1048576.0);
  return text;
}

std::string sha256_hex(std::string_view bytes) {
  Sha256 sha = Sha256::create().value();
  sha.update(bytes);
  return sha.finish().value();
}

std::string compress(std::string_view bytes) {
  const std::vector<std::byte> frame =
      ZstdCompressor::create(3).value().compress(std::as_bytes(std::span(bytes.data(), bytes.size()))).value();
  return std::string(reinterpret_cast<const char*>(frame.data()), frame.size());
}

// What the download line and the check report count: each distinct chunk of `wanted` once,
// fetched unless `installed` has it.
struct Counted {
  std::size_t chunks = 0;
  std::uint64_t fetched = 0;
  std::uint64_t reused = 0;
};
Counted count(const package_reading::ChunkIndex& wanted, const std::set<std::string>& installed = {}) {
  Counted counted;
  std::set<std::string> seen;
  for (const package_reading::IndexedChunk& chunk : wanted.chunks) {
    const std::string target = chunk_target(hex_of(chunk.sha256));
    if (!seen.insert(target).second) continue;
    if (installed.contains(target)) {
      counted.reused += chunk.size;
    } else {
      ++counted.chunks;
      counted.fetched += chunk.compressed_size;
    }
  }
  return counted;
}

std::string download_line(const Counted& counted) {
  return "Downloading " + std::to_string(counted.chunks) + (counted.chunks == 1 ? " chunk (" : " chunks (") +
         mib(counted.fetched) + " MiB; " + mib(counted.reused) + " MiB reused from the installed game)...\n";
}

std::multiset<std::string> each_once(const std::set<std::string>& targets) {
  return std::multiset<std::string>(targets.begin(), targets.end());
}

std::set<std::string> difference(const std::set<std::string>& all, const std::set<std::string>& removed) {
  std::set<std::string> left;
  std::set_difference(all.begin(), all.end(), removed.begin(), removed.end(), std::inserter(left, left.end()));
  return left;
}

// The second release: a changed file and a new one; the levels file stays as it was.
GameTree second_game() {
  GameTree tree = sample_chunked_game("two");
  tree["data/new.txt"] = {"added in release two"};
  return tree;
}

// The chunk of `file` at `position` in index order.
const package_reading::IndexedChunk& chunk_of(const package_reading::ChunkIndex& index, const std::string& file,
                                              std::size_t position = 0) {
  for (const package_reading::IndexedFile& entry : index.files) {
    if (entry.path == file) return index.chunks.at(entry.first_chunk + position);
  }
  throw std::runtime_error("no such file in the index: " + file);
}

class ChunkedInstall : public ::testing::Test {
 protected:
  std::string kept_index_name(const ChunkedTree& chunked) const {
    return "state/installed-chunk-index-" + sha256_hex(package_reading::write_chunk_index(chunked.index));
  }
  ReleaseFixture::Outcome install() const { return release.run_updater({"--no-launch"}); }
  // Installs the first release and checks that it is there; its chunks stay in the store.
  void install_first() {
    publish_chunked(release, {"r1", 1}, first, first_tree);
    const auto outcome = install();
    ASSERT_EQ(outcome.exit_status, 0) << outcome.standard_error;
    ASSERT_EQ(list_tree(release.install_dir), listing_of(first_tree));
  }

  ReleaseFixture release;
  const GameTree first_tree = sample_chunked_game("one");
  const ChunkedTree first = cut_into_chunks(first_tree);
  const GameTree second_tree = second_game();
  const ChunkedTree second = cut_into_chunks(second_tree);
};

TEST_F(ChunkedInstall, FirstInstallFetchesEveryDistinctChunkOnceAndKeepsTheIndex) {
  GameTree tree = first_tree;
  tree["data/levels-copy.bin"] = tree.at("data/levels.bin");  // the same chunks a second time
  const ChunkedTree chunked = cut_into_chunks(tree);
  publish_chunked(release, {"r1", 1}, chunked, tree);

  const auto outcome = install();
  ASSERT_EQ(outcome.exit_status, 0) << outcome.standard_error;
  EXPECT_EQ(outcome.standard_output, checking + "Installing release r1...\n" + download_line(count(chunked.index)) +
                                         "Release r1 installed and verified.\n");
  EXPECT_EQ(outcome.standard_error, "");
  EXPECT_EQ(list_tree(release.install_dir), listing_of(tree));
  EXPECT_EQ(served_chunks(release.host), each_once(chunk_set(chunked.index)));
  EXPECT_EQ(release.package_requests(), 0u);
  EXPECT_EQ(release.host.requests_for(chunk_index_target).size(), 1u);

  const std::string index_bytes = package_reading::write_chunk_index(chunked.index);
  const std::optional<InstallReceipt> receipt = release.receipt();
  ASSERT_TRUE(receipt.has_value());
  EXPECT_EQ(receipt->artifact_sha256, sha256_hex(index_bytes));
  EXPECT_EQ(receipt->installed_tree_sha256, chunked.index.tree_sha256);
  EXPECT_EQ(receipt->payload, (ElectronTree{"vantorix.exe", chunked.index.tree_sha256}));
  EXPECT_EQ(release.leftovers(), std::vector<std::string>{kept_index_name(chunked)});
  EXPECT_EQ(platform::read_file(release.state_dir / kept_index_name(chunked).substr(6)).value(), index_bytes);

  const auto again = install();
  EXPECT_EQ(again.standard_output, checking + "Release r1 is already installed and verified.\n");
  EXPECT_EQ(release.host.requests_for(chunk_index_target).size(), 1u) << "a current game needs no index";
}

// The store and index as the release tool writes them, content-defined boundaries and all.
TEST_F(ChunkedInstall, TreeChunkedByTheReleaseToolInstalls) {
  const std::filesystem::path payload = release.scratch.path() / "payload";
  for (const auto& [path, file] : second_tree) {
    const std::filesystem::path full = payload / platform::path_from_utf8(path);
    ASSERT_TRUE(platform::create_directories(full.parent_path()).has_value());
    ASSERT_TRUE(platform::write_file(full, file.bytes).has_value());
    if (file.executable) {
      ASSERT_TRUE(platform::make_executable(full).has_value());
    }
  }
  const std::filesystem::path index_file = release.scratch.path() / "game.vtxindex";
  const ToolOutcome tool =
      run_release_tool(release.scratch.path(), {"chunk", platform::path_to_utf8(payload), "--store",
                                                platform::path_to_utf8(release.host.file_path(chunk_store_target)),
                                                "--out", platform::path_to_utf8(index_file), "--average", "1024"});
  ASSERT_EQ(tool.status, 0) << tool.err;
  const std::string index_bytes = platform::read_file(index_file).value();
  const Result<package_reading::ChunkIndex> index =
      package_reading::read_chunk_index(std::as_bytes(std::span(index_bytes.data(), index_bytes.size())));
  ASSERT_TRUE(index.has_value()) << index.error().to_string();
  ASSERT_GT(index->chunks.size(), second_tree.size());

  publish_chunked(release, {"r1", 1}, ChunkedTree{*index, {}}, second_tree, ChunkedForm::index_only, index_bytes);
  const auto outcome = install();
  ASSERT_EQ(outcome.exit_status, 0) << outcome.standard_error;
  EXPECT_EQ(list_tree(release.install_dir), listing_of(second_tree));
  EXPECT_EQ(served_chunks(release.host), each_once(chunk_set(*index)));
}

TEST_F(ChunkedInstall, PatchFetchesExactlyTheChunksTheInstalledGameLacks) {
  install_first();
  publish_chunked(release, {"r2", 2}, second, second_tree);
  const std::set<std::string> missing = difference(chunk_set(second.index), chunk_set(first.index));
  ASSERT_FALSE(missing.empty());
  const Counted counted = count(second.index, chunk_set(first.index));
  ASSERT_GT(counted.reused, 0u);

  const auto report = release.run_updater({"--check-only"});
  EXPECT_EQ(report.exit_status, 0) << report.standard_error;
  EXPECT_TRUE(report.standard_output.ends_with("Status: update required\nDownload: " + mib(counted.fetched) + " MiB (" +
                                               mib(counted.reused) +
                                               " MiB reused from the installed game)\nUpdater status: up to date\n"))
      << report.standard_output;

  const std::size_t before = release.host.requests().size();
  const auto outcome = install();
  ASSERT_EQ(outcome.exit_status, 0) << outcome.standard_error;
  EXPECT_NE(outcome.standard_output.find(download_line(counted)), std::string::npos) << outcome.standard_output;
  EXPECT_EQ(served_chunks(release.host, before), each_once(missing));
  EXPECT_EQ(list_tree(release.install_dir), listing_of(second_tree));
  EXPECT_EQ(release.leftovers(), std::vector<std::string>{kept_index_name(second)});
}

// Permissions are no part of the tree digest, so the kept index still describes files whose
// permissions changed since: the patch stages each file with the permissions its index
// entry gives, also where it reuses every byte of the installed file.
TEST_F(ChunkedInstall, PatchStagesTheIndexPermissionsOfInstalledFilesItReuses) {
  if (!files_carry_permission_bits()) GTEST_SKIP() << "this file system keeps no permission bits";
  install_first();
  namespace fs = std::filesystem;
  fs::permissions(release.install_dir / "vantorix.exe", fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions(release.install_dir / "data" / "levels.bin", fs::perms::owner_all | fs::perms::group_exec);
  publish_chunked(release, {"r2", 2}, second, second_tree);
  const std::size_t before = release.host.requests().size();
  const auto outcome = install();
  ASSERT_EQ(outcome.exit_status, 0) << outcome.standard_error;
  EXPECT_EQ(served_chunks(release.host, before), each_once(difference(chunk_set(second.index), chunk_set(first.index))));
  EXPECT_EQ(list_tree(release.install_dir), listing_of(second_tree));
}

// The check's digest read every installed file. An unchanged one that the patch stages as
// a second name of the installed file is neither read again for that nor flushed again:
// before the swap only the digest of the staged tree reads it, through its staged name.
TEST_F(ChunkedInstall, PatchStagesAnUnchangedInstalledFileWithoutReadingOrFlushingItAgain) {
  if (running_wine_version().has_value()) GTEST_SKIP() << no_linux_tools;
  install_first();
  publish_chunked(release, {"r2", 2}, second, second_tree);
  const std::filesystem::path trace = release.scratch.path() / "patch.trace";
  const auto outcome = release.run_updater_traced(
      {"-f", "-y", "-o", platform::path_to_utf8(trace), "-e", "trace=read,pread64,preadv,preadv2,fsync,fdatasync"},
      {"--no-launch"});
  ASSERT_EQ(outcome.exit_status, 0) << outcome.standard_error;
  ASSERT_EQ(list_tree(release.install_dir), listing_of(second_tree));

  // Each traced call names the file it reads or flushes as "<path>" after its descriptor.
  const std::string installed = platform::path_to_utf8(release.install_dir / "data" / "levels.bin") + ">";
  std::size_t digest_reads = 0;
  std::size_t staged_flushes = 0;
  std::istringstream lines(platform::read_file(trace).value());
  for (std::string line; std::getline(lines, line);) {
    if (line.find("levels.bin>") != std::string::npos) {
      EXPECT_EQ(line.find("pread"), std::string::npos) << line;
      EXPECT_EQ(line.find("sync("), std::string::npos) << line;
      if (line.find(installed) != std::string::npos) ++digest_reads;
    }
    if (line.find("fsync(") != std::string::npos && line.find("/assembled/data/version.txt>") != std::string::npos) {
      ++staged_flushes;
    }
  }
  // The check's digest and the verification after the swap read it by its installed name;
  // the file written afresh is flushed before the swap.
  EXPECT_GE(digest_reads, 2u);
  EXPECT_EQ(staged_flushes, 1u);
}

// The kept index describes the tree that was installed; an installed file edited since no
// longer matches, so the update reuses nothing from the kept index and fetches every chunk.
TEST_F(ChunkedInstall, EditedInstalledGameIsNotPlannedWithTheKeptIndex) {
  install_first();
  ASSERT_TRUE(platform::write_file(release.install_dir / "data" / "levels.bin", "edited by the player").has_value());
  publish_chunked(release, {"r2", 2}, second, second_tree);

  const auto report = release.run_updater({"--check-only"});
  EXPECT_NE(report.standard_output.find("Download: " + mib(count(second.index).fetched) + " MiB\n"), std::string::npos)
      << report.standard_output;
  const std::size_t before = release.host.requests().size();
  const auto outcome = install();
  ASSERT_EQ(outcome.exit_status, 0) << outcome.standard_error;
  EXPECT_EQ(served_chunks(release.host, before), each_once(chunk_set(second.index)));
  EXPECT_EQ(list_tree(release.install_dir), listing_of(second_tree));
}

TEST_F(ChunkedInstall, ReleaseWithBothFormsInstallsTheSameTreeEitherWay) {
  // Updaters without chunk support take this release too: it needs no newer updater.
  const ReleaseSpec spec{"r1", 1, std::nullopt, "0.5.0"};
  publish_chunked(release, spec, first, first_tree, ChunkedForm::with_zip);
  const auto chunked = install();
  ASSERT_EQ(chunked.exit_status, 0) << chunked.standard_error;
  EXPECT_EQ(release.package_requests(), 0u);
  EXPECT_EQ(served_chunks(release.host), each_once(chunk_set(first.index)));

  ReleaseFixture old_updater_release;
  publish_chunked(old_updater_release, spec, first, first_tree, ChunkedForm::with_zip);
  EnvironmentOverride old_updater;
  old_updater.set("VANTORIX_TEST_UPDATER_WITHOUT_CHUNKS", "0.5.0");
  const auto zipped = old_updater_release.run_updater({"--no-launch"});
  ASSERT_EQ(zipped.exit_status, 0) << zipped.standard_error;
  EXPECT_EQ(old_updater_release.package_requests(), 1u);
  EXPECT_EQ(served_chunks(old_updater_release.host), std::multiset<std::string>{});
  EXPECT_EQ(old_updater_release.host.requests_for(chunk_index_target).size(), 0u);

  EXPECT_EQ(list_tree(old_updater_release.install_dir), list_tree(release.install_dir));
  EXPECT_EQ(list_tree(release.install_dir), listing_of(first_tree));
  // Each host made its own ZIP package of the tree; either receipt names its package.
  for (const ReleaseFixture* installed : {&release, &old_updater_release}) {
    const std::optional<InstallReceipt> receipt = installed->receipt();
    ASSERT_TRUE(receipt.has_value());
    EXPECT_EQ(receipt->artifact_sha256, hash_file(installed->host.file_path(package_target)).value());
    EXPECT_EQ(receipt->installed_tree_sha256, first.index.tree_sha256);
    EXPECT_EQ(receipt->payload, (ElectronTree{"vantorix.exe", first.index.tree_sha256}));
  }
  EXPECT_EQ(old_updater_release.leftovers(), std::vector<std::string>{});
}

TEST_F(ChunkedInstall, IndexOnlyReleaseGivesAnUpdaterWithoutChunksOnlyItsUpdaterUpdate) {
  publish_chunked(release, {"r1", 1}, first, first_tree);
  EnvironmentOverride old_updater;
  old_updater.set("VANTORIX_TEST_UPDATER_WITHOUT_CHUNKS", "0.5.0");
  const auto outcome = install();
  EXPECT_EQ(outcome.exit_status, 1);
  EXPECT_EQ(outcome.standard_error, failed +
                                        "updater version 0.6.0 is required; run the updater normally to install its "
                                        "signed self-update before using diagnostic update options\n");
  EXPECT_FALSE(std::filesystem::exists(release.install_dir));
  EXPECT_EQ(release.host.requests_for(chunk_index_target).size(), 0u);
  EXPECT_EQ(served_chunks(release.host), std::multiset<std::string>{});
}

// A chunk the host serves wrongly fails the update before the swap: the installed game, its
// receipt and its kept index stay as they were, and nothing else is left behind.
TEST_F(ChunkedInstall, ChunkServedWronglyLeavesTheInstalledGame) {
  install_first();
  const package_reading::IndexedChunk& changed = chunk_of(second.index, "data/version.txt");
  const std::string target = chunk_target(hex_of(changed.sha256));
  const std::string frame = second.compressed.at(hex_of(changed.sha256));
  // Other bytes in a frame of the same length.
  std::string other_frame;
  for (const char* start : {"tow", "owt", "wot", "twp", "tvo", "uwo"}) {
    other_frame = compress(start + std::string(changed.size - 3, '.'));
    if (other_frame.size() == frame.size()) break;
  }
  ASSERT_EQ(other_frame.size(), frame.size()) << "no other content compresses to the same length";
  struct Case {
    const char* name;
    HostResponse response;
    std::string leaf;
    // The body ends where the host closes the connection, before the reader stops.
    bool ended_by_closing = false;
  };
  const std::vector<Case> cases = {
      {"missing", {.status = 404, .body = "not here"}, "server rejected chunk request: HTTP status 404"},
      {"other bytes", {.body = other_frame}, "downloaded chunk SHA-256 does not match index"},
      {"short body", {.body = frame.substr(0, frame.size() - 1), .omit_content_length = true},
       "3 attempts failed: downloaded chunk size does not match index", true},
      {"longer body", {.body = frame + "x", .omit_content_length = true}, "downloaded chunk size does not match index"},
      {"declared longer", {.body = frame + "x"}, "server chunk size does not match index"},
      {"not a frame", {.body = std::string(frame.size(), 'z')}, ""},
  };
  publish_chunked(release, {"r2", 2}, second, second_tree);
  const ReleaseFixture::Snapshot installed = release.snapshot();
  for (const Case& c : cases) {
    if (c.ended_by_closing && running_wine_version().has_value()) {
      std::cout << "case \"" << c.name << "\" skipped: " << no_close_delimited_https << "\n";
      continue;
    }
    release.host.set_response(target, c.response);
    const auto outcome = install();
    EXPECT_EQ(outcome.exit_status, 1) << c.name;
    const std::string prefix = failed + "assemble staged file data/version.txt: download chunk " + release.host.url(target) + ": ";
    if (c.leaf.empty()) {
      EXPECT_TRUE(outcome.standard_error.starts_with(prefix + "decompress chunk: zstd frame is damaged: "))
          << c.name << ": " << outcome.standard_error;
    } else {
      EXPECT_EQ(outcome.standard_error, prefix + c.leaf + "\n") << c.name;
    }
    EXPECT_EQ(release.snapshot(), installed) << c.name;
    // The chunks that verified stay staged for the next run.
    EXPECT_EQ(release.leftovers(), (std::vector<std::string>{chunked_staging_leftover, kept_index_name(first)})) << c.name;
    release.host.clear_responses();
  }
  const auto repaired = install();
  EXPECT_EQ(repaired.exit_status, 0) << repaired.standard_error;
  EXPECT_EQ(list_tree(release.install_dir), listing_of(second_tree));
}

// The index is verified against the manifest before a byte of it is read.
TEST_F(ChunkedInstall, IndexServedWronglyFailsTheCheck) {
  const std::string index_bytes = package_reading::write_chunk_index(first.index);
  std::string flipped = index_bytes;
  flipped[flipped.size() / 2] ^= 0x01;
  struct Case {
    const char* name;
    HostResponse response;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"missing", {.status = 404}, "download chunk index: server rejected request: HTTP status 404"},
      {"one byte changed", {.body = flipped}, "downloaded chunk index SHA-256 does not match manifest"},
      {"truncated", {.body = index_bytes.substr(0, index_bytes.size() - 1)},
       "downloaded chunk index size does not match manifest"},
      {"one byte too many, declared", {.body = index_bytes + "x"}, "download chunk index: response exceeds size limit"},
      {"one byte too many, undeclared", {.body = index_bytes + "x", .omit_content_length = true},
       "download chunk index: read response: response exceeds size limit"},
  };
  publish_chunked(release, {"r1", 1}, first, first_tree);
  for (const Case& c : cases) {
    release.host.set_response(chunk_index_target, c.response);
    const auto outcome = install();
    EXPECT_EQ(outcome.exit_status, 1) << c.name;
    EXPECT_EQ(outcome.standard_error, failed + c.message + "\n") << c.name;
    EXPECT_FALSE(std::filesystem::exists(release.install_dir)) << c.name;
    release.host.clear_responses();
  }
  EXPECT_EQ(served_chunks(release.host), std::multiset<std::string>{});
}

// Signed, verified, and still hostile: the index itself breaks the rules. Nothing is fetched
// or written, whatever the index names.
TEST_F(ChunkedInstall, HostileIndexIsRefusedBeforeAnyChunkIsFetched) {
  using IndexEdit = std::function<void(package_reading::ChunkIndex&)>;
  using ByteEdit = std::function<void(std::string&)>;
  const auto rename = [](std::string from, std::string to) -> IndexEdit {
    return [from, to](package_reading::ChunkIndex& index) {
      for (package_reading::IndexedFile& file : index.files) {
        if (file.path == from) file.path = to;
      }
      std::sort(index.files.begin(), index.files.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    };
  };
  const auto first_chunk_of = [](package_reading::ChunkIndex& index,
                                 const std::string& path) -> package_reading::IndexedChunk& {
    for (const package_reading::IndexedFile& file : index.files) {
      if (file.path == path) return index.chunks.at(file.first_chunk);
    }
    throw std::runtime_error("no such file: " + path);
  };
  struct Case {
    const char* name;
    IndexEdit edit_index;
    ByteEdit edit_bytes;
    // Empty: any refusal of the reader.
    std::string message;
  };
  const std::vector<Case> cases = {
      {"traversal", rename("data/empty.txt", "../escape.txt"), {},
       "chunk index path is not a normal relative path: ../escape.txt"},
      {"dot component", rename("data/empty.txt", "data/./empty.txt"), {},
       "chunk index path is not a normal relative path: data/./empty.txt"},
      {"backslash", rename("data/empty.txt", "data\\empty.txt"), {},
       "chunk index path is not a normal relative path: data\\empty.txt"},
      {"absolute", rename("data/empty.txt", "/empty.txt"), {}, "chunk index path is not a normal relative path: /empty.txt"},
      {"twice", rename("data/empty.txt", "data/levels.bin"), {}, "chunk index lists a path twice: data/levels.bin"},
      {"letter-case twin", rename("data/empty.txt", "DATA/LEVELS.BIN"), {}, ""},
      {"Windows device name", rename("data/empty.txt", "data/con.txt"), {},
       "chunk index path is not valid on Windows: data/con.txt"},
      {"sizes that lie", [&](package_reading::ChunkIndex& index) { first_chunk_of(index, "data/levels.bin").size -= 1; },
       {}, ""},
      {"chunk above the largest size", [](package_reading::ChunkIndex& index) { index.largest_chunk_size = 100; }, {}, ""},
      {"huge file count", {}, [](std::string& bytes) { bytes.replace(48, 8, std::string("\0\0\0\0\0\1\0\0", 8)); }, ""},
      {"bytes after the last file", {}, [](std::string& bytes) { bytes += "x"; }, ""},
  };
  for (const Case& c : cases) {
    package_reading::ChunkIndex index = first.index;
    if (c.edit_index) c.edit_index(index);
    std::string written = package_reading::write_chunk_index(index);
    if (c.edit_bytes) c.edit_bytes(written);
    publish_chunked(release, {"r1", 1}, first, first_tree, ChunkedForm::index_only, written);
    const auto outcome = install();
    EXPECT_EQ(outcome.exit_status, 1) << c.name;
    if (c.message.empty()) {
      EXPECT_TRUE(outcome.standard_error.starts_with(failed + "read chunk index: chunk index "))
          << c.name << ": " << outcome.standard_error;
    } else {
      EXPECT_EQ(outcome.standard_error, failed + "read chunk index: " + c.message + "\n") << c.name;
    }
    EXPECT_FALSE(std::filesystem::exists(release.install_dir)) << c.name;
    EXPECT_FALSE(std::filesystem::exists(release.install_parent / "escape.txt")) << c.name;
  }
  EXPECT_EQ(served_chunks(release.host), std::multiset<std::string>{});
}

// A chunk whose frame holds more than the index says is cut off at the stated size.
TEST_F(ChunkedInstall, ChunkThatDecompressesBeyondItsSizeIsRefused) {
  ChunkedTree bomb = first;
  const std::string zeros(1 << 20, '\0');
  const std::string frame = compress(zeros);
  package_reading::IndexedChunk& chunk = bomb.index.chunks.at(bomb.index.files.at(1).first_chunk);
  ASSERT_EQ(bomb.index.files.at(1).path, "data/levels.bin");
  chunk.sha256 = package_reading::ChunkDigest{};
  chunk.sha256[0] = 0xb0;
  chunk.compressed_size = static_cast<std::uint32_t>(frame.size());
  bomb.compressed[hex_of(chunk.sha256)] = frame;
  publish_chunked(release, {"r1", 1}, bomb, first_tree);
  const auto outcome = install();
  EXPECT_EQ(outcome.exit_status, 1);
  EXPECT_EQ(outcome.standard_error, failed + "assemble staged file data/levels.bin: download chunk " +
                                        release.host.url(chunk_target(hex_of(chunk.sha256))) +
                                        ": decompress chunk: zstd frame holds more than " + std::to_string(chunk.size) +
                                        " bytes\n");
  EXPECT_FALSE(std::filesystem::exists(release.install_dir));
  EXPECT_EQ(release.leftovers(), std::vector<std::string>{chunked_staging_leftover});
}

// What a run cut short leaves in the state directory: the next run that may change the
// installation removes it and keeps the index of the installed tree.
TEST_F(ChunkedInstall, RecoveryRemovesKeptIndexLeftovers) {
  install_first();
  const std::string kept = kept_index_name(first).substr(6);
  const std::string stale = "installed-chunk-index-" + std::string(64, 'a');
  ASSERT_TRUE(platform::write_file(release.state_dir / stale, package_reading::write_chunk_index(second.index)).has_value());
  ASSERT_TRUE(platform::write_file(release.state_dir / (kept + ".tmp-4242"), "partial").has_value());
  const auto outcome = install();
  EXPECT_EQ(outcome.exit_status, 0) << outcome.standard_error;
  EXPECT_EQ(outcome.standard_error, "Recovered an interrupted update: removed 2 leftover paths\n");
  EXPECT_EQ(release.leftovers(), std::vector<std::string>{"state/" + kept});
}

// Real SIGKILLs at each call of a chunked update that changes the disk, among them the kept
// index's write, its rename and the previous index's removal: after each, the offline start
// finds a tree its receipt describes, with at most the kept index of that tree beside it, and
// the next normal run completes the update.
TEST_F(ChunkedInstall, KillAtEachChangingCallLeavesTheReceiptsTreeAndItsIndex) {
  if (running_wine_version().has_value()) GTEST_SKIP() << kills_made_from_outside;
  EnvironmentOverride no_leak_check;
  no_leak_check.set("ASAN_OPTIONS", "detect_leaks=0");  // LeakSanitizer refuses to run under ptrace
  const std::vector<std::string> calls = {"rename", "unlink", "unlinkat", "fsync"};
  std::string call_list;
  for (const std::string& call : calls) call_list += (call_list.empty() ? "" : ",") + call;
  for (const std::string& call : calls) {
    long kills = 0;
    for (long when = 1; when <= 200; ++when) {
      const std::string label = call + " " + std::to_string(when);
      ASSERT_TRUE(platform::remove_all(release.install_dir).has_value());
      ASSERT_TRUE(platform::remove_all(release.state_dir).has_value());
      install_first();
      publish_chunked(release, {"r2", 2}, second, second_tree);
      const auto killed = release.run_updater_traced(
          {"-f", "-o", "/dev/null", "-e", "trace=" + call_list, "-e",
           "inject=" + call + ":when=" + std::to_string(when) + ":signal=KILL"},
          {"--no-launch"});
      if (killed.exit_status == 0) break;
      ASSERT_EQ(killed.exit_status, -1) << label << ": " << killed.standard_error;
      ++kills;

      const auto offline = release.run_updater_offline({"--no-launch"});
      EXPECT_EQ(offline.exit_status, 1) << label;
      const std::optional<InstallReceipt> receipt = release.receipt();
      ASSERT_TRUE(receipt.has_value()) << label;
      const bool second_installed = receipt->release == "r2";
      EXPECT_EQ(list_tree(release.install_dir), listing_of(second_installed ? second_tree : first_tree)) << label;
      // What was staged before the kill is kept for the next run, which removes it.
      std::vector<std::string> leftovers = release.leftovers();
      std::erase(leftovers, chunked_staging_leftover);
      EXPECT_LE(leftovers.size(), 1u) << label;
      if (!leftovers.empty()) {
        EXPECT_EQ(leftovers.front(), kept_index_name(second_installed ? second : first)) << label;
      }
      const auto normal = install();
      EXPECT_EQ(normal.exit_status, 0) << label << ": " << normal.standard_error;
      EXPECT_EQ(list_tree(release.install_dir), listing_of(second_tree)) << label;
      EXPECT_EQ(release.leftovers(), std::vector<std::string>{kept_index_name(second)}) << label;
    }
    EXPECT_GT(kills, 0) << call;
    std::cout << call << ": killed " << kills << " times\n";
  }
}

// In this process, so that the installed tree can change between the check and the
// installation: the kept index then no longer describes one of the files it names.
class ChunkedInstallAfterCheck : public ChunkedInstall {
 protected:
  update_check::UpdateCheck check() const {
    UpdateOptions options;
    options.manifest_url = release.host.url(manifest_target);
    options.install_dir = release.install_dir;
    options.state_dir = release.state_dir;
    Result<update_check::UpdateCheck> result = update_check::run_update_check(options);
    if (!result.has_value()) throw std::runtime_error(result.error().to_string());
    return std::move(result).value();
  }
};

TEST_F(ChunkedInstallAfterCheck, InstalledChunkThatNoLongerMatchesIsFetchedAndTheKeptIndexDiscarded) {
  install_first();
  publish_chunked(release, {"r2", 2}, second, second_tree);
  const update_check::UpdateCheck planned = check();
  ASSERT_TRUE(planned.chunked.has_value());
  ASSERT_TRUE(planned.chunked->installed.has_value());
  // Same size, other bytes: only hashing the chunk as it is read can tell.
  std::string levels = first_tree.at("data/levels.bin").bytes;
  levels[0] = 'L';
  ASSERT_TRUE(platform::write_file(release.install_dir / "data" / "levels.bin", levels).has_value());

  const std::size_t before = release.host.requests().size();
  const Status installed = installation::install_release(planned);
  ASSERT_TRUE(installed.has_value()) << installed.error().to_string();
  std::set<std::string> expected = difference(chunk_set(second.index), chunk_set(first.index));
  expected.insert(chunk_target(hex_of(chunk_of(second.index, "data/levels.bin").sha256)));
  EXPECT_EQ(served_chunks(release.host, before), each_once(expected));
  EXPECT_EQ(list_tree(release.install_dir), listing_of(second_tree));
  EXPECT_EQ(release.leftovers(), std::vector<std::string>{kept_index_name(second)});
}

// The check's digest noted which file it read at each path; an installed file edited after
// the check is no longer that file, even where the edit kept its size and its modification
// time, so its chunks are read and hashed before any is used: the one that changed is fetched.
TEST_F(ChunkedInstallAfterCheck, InstalledFileEditedAfterTheCheckIsNotTakenForTheOneTheCheckRead) {
  namespace fs = std::filesystem;
  const fs::path levels = release.install_dir / "data" / "levels.bin";
  std::string edited = first_tree.at("data/levels.bin").bytes;
  edited[0] = 'L';
  const struct {
    const char* label;
    std::function<void()> edit;
  } cases[] = {
      {"written in place, its modification time put back",
       [&] {
         const fs::file_time_type written = fs::last_write_time(levels);
         ASSERT_TRUE(platform::write_file(levels, edited).has_value());
         fs::last_write_time(levels, written);
       }},
      {"replaced by another file, its modification time put back",
       [&] {
         const fs::file_time_type written = fs::last_write_time(levels);
         ASSERT_TRUE(platform::write_file(levels.parent_path() / "edited", edited).has_value());
         fs::rename(levels.parent_path() / "edited", levels);
         fs::last_write_time(levels, written);
       }},
  };
  for (const auto& [label, edit] : cases) {
    fs::remove_all(release.install_dir);
    fs::remove_all(release.state_dir);
    install_first();
    publish_chunked(release, {"r2", 2}, second, second_tree);
    const update_check::UpdateCheck planned = check();
    ASSERT_TRUE(planned.chunked.has_value() && planned.chunked->installed.has_value()) << label;
    edit();

    const std::size_t before = release.host.requests().size();
    const Status installed = installation::install_release(planned);
    ASSERT_TRUE(installed.has_value()) << label << ": " << installed.error().to_string();
    std::set<std::string> expected = difference(chunk_set(second.index), chunk_set(first.index));
    expected.insert(chunk_target(hex_of(chunk_of(second.index, "data/levels.bin").sha256)));
    EXPECT_EQ(served_chunks(release.host, before), each_once(expected)) << label;
    EXPECT_EQ(list_tree(release.install_dir), listing_of(second_tree)) << label;
  }
}

}  // namespace
}  // namespace vantorix::testing
