// Chunk downloads against a host that fails, resets and cuts transfers, and runs that end
// before their installation does: the real updater retries what the network broke, and what
// verified stays in the staged files for the next run, which fetches only what they lack.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <filesystem>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "e2e/chunked_release_fixture.hpp"
#include "harness/environment.hpp"
#include "harness/system_features.hpp"
#include "harness/test_system.hpp"
#include "harness/tree_listing.hpp"
#include "platform/file_system.hpp"
#include "platform/whole_files.hpp"
#include "support/sha256.hpp"

namespace vantorix::testing {
namespace {

const std::string failed = "Vantorix updater failed:\n";

std::string mib(std::uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / 1048576.0);
  return text;
}

class ChunkedDownloadResume : public ::testing::Test {
 protected:
  ReleaseFixture::Outcome install() const { return release.run_updater({"--no-launch"}); }
  void install_first() {
    publish_chunked(release, {"r1", 1}, first, first_tree);
    const auto outcome = install();
    ASSERT_EQ(outcome.exit_status, 0) << outcome.standard_error;
  }
  void start_afresh() {
    ASSERT_TRUE(platform::remove_all(release.install_dir).has_value());
    ASSERT_TRUE(platform::remove_all(release.state_dir).has_value());
  }
  std::set<std::string> staged(const ChunkedTree& chunked) const { return staged_chunks(release.install_dir, chunked.index); }
  std::string frame_of(const ChunkedTree& chunked, const std::string& target) const {
    return chunked.compressed.at(target.substr(target.rfind('/') + 1));
  }
  std::string kept_index_name(const ChunkedTree& chunked) const {
    Sha256 sha = Sha256::create().value();
    sha.update(package_reading::write_chunk_index(chunked.index));
    return "state/installed-chunk-index-" + sha.finish().value();
  }

  ReleaseFixture release;
  const GameTree first_tree = game_with_textures("one", 1);
  const ChunkedTree first = cut_into_chunks(first_tree);
  const GameTree second_tree = game_with_textures("two", 2);
  const ChunkedTree second = cut_into_chunks(second_tree);
};

// A fault on the way that does not last: the chunk is requested again and the installation
// completes with every chunk, nothing staged left behind it.
TEST_F(ChunkedDownloadResume, TransferBrokenOnTheWayIsRetried) {
  const std::string target = fetch_order(first.index, {}).at(5);
  const std::string frame = frame_of(first, target);
  ASSERT_GT(frame.size(), 2000u);
  struct Case {
    const char* name;
    HostResponse response;
    std::size_t requests;
    bool ended_by_closing = false;
  };
  const std::vector<Case> cases = {
      {"reset mid-body", {.reset_after_bytes = frame.size() / 2, .times = 1}, 2},
      {"reset before the body", {.reset_after_bytes = 0, .times = 1}, 2},
      {"host busy twice", {.status = 503, .body = "busy", .times = 2}, 3},
      {"too many requests once", {.status = 429, .body = "slow down", .times = 1}, 2},
      {"body cut short once", {.body = frame.substr(0, frame.size() / 2), .omit_content_length = true, .times = 1}, 2,
       true},
  };
  publish_chunked(release, {"r1", 1}, first, first_tree);
  for (const Case& c : cases) {
    if (c.ended_by_closing && running_wine_version().has_value()) {
      std::cout << "case \"" << c.name << "\" skipped: " << no_close_delimited_https << "\n";
      continue;
    }
    start_afresh();
    const std::size_t before = release.host.requests().size();
    release.host.set_response(target, c.response);
    const auto outcome = install();
    EXPECT_EQ(outcome.exit_status, 0) << c.name << ": " << outcome.standard_error;
    EXPECT_EQ(list_tree(release.install_dir), listing_of(first_tree)) << c.name;
    std::multiset<std::string> expected = each_once(chunk_set(first.index));
    for (std::size_t retry = 1; retry < c.requests; ++retry) expected.insert(target);
    EXPECT_EQ(served_chunks(release.host, before), expected) << c.name;
    EXPECT_EQ(release.leftovers(), std::vector<std::string>{kept_index_name(first)}) << c.name;
  }
}

// A host that keeps failing one chunk ends the update after three attempts with the answer
// it gave: the installed game stays as it was, and every chunk that did verify, also those
// that arrived ahead of the writing, stays in the staged files, so that the next run fetches
// only what they lack.
TEST_F(ChunkedDownloadResume, HostFailingOneChunkAlwaysLeavesTheOldGameAndWhatArrived) {
  install_first();
  const std::vector<std::string> order = fetch_order(second.index, chunk_set(first.index));
  // The last chunk large enough to cut: the writer has taken the ones before it by the time
  // it waits for it, and those after it are on their way.
  const auto cut = std::find_if(order.rbegin(), order.rend(),
                                [&](const std::string& target) { return frame_of(second, target).size() > 2000; });
  ASSERT_NE(cut, order.rend());
  ASSERT_GE(order.size(), 4u);
  const std::string target = *cut;
  std::set<std::string> others(order.begin(), order.end());
  others.erase(target);
  struct Case {
    const char* name;
    HostResponse response;
    std::string answer;  // empty: the client library's words for a reset
  };
  const std::vector<Case> cases = {
      {"server error", {.status = 500, .body = "broken"}, "server rejected chunk request: HTTP status 500"},
      {"reset mid-body", {.reset_after_bytes = 100}, ""},
  };
  publish_chunked(release, {"r2", 2}, second, second_tree);
  const ReleaseFixture::Snapshot installed = release.snapshot();
  for (const Case& c : cases) {
    release.host.set_response(target, c.response);
    const std::size_t before = release.host.requests().size();
    const auto outcome = install();
    EXPECT_EQ(outcome.exit_status, 1) << c.name;
    const std::string prefix =
        failed + "assemble staged file data/textures.bin: download chunk " + release.host.url(target) + ": 3 attempts failed: ";
    if (c.answer.empty()) {
      EXPECT_TRUE(outcome.standard_error.starts_with(prefix + "read response: ")) << c.name << ": " << outcome.standard_error;
    } else {
      EXPECT_EQ(outcome.standard_error, prefix + c.answer + "\n") << c.name;
    }
    EXPECT_EQ(release.host.requests_for(target).size(), 3u * (&c - cases.data() + 1)) << c.name;
    EXPECT_EQ(release.snapshot(), installed) << c.name;
    EXPECT_EQ(minus(staged(second), chunk_set(first.index)), others) << c.name;
    // The second run found every other chunk staged.
    const std::multiset<std::string> expected =
        &c == &cases.front() ? each_once(others) : std::multiset<std::string>{};
    std::multiset<std::string> served = served_chunks(release.host, before);
    served.erase(target);
    EXPECT_EQ(served, expected) << c.name;
  }

  release.host.clear_responses();
  const std::size_t before = release.host.requests().size();
  const auto outcome = install();
  ASSERT_EQ(outcome.exit_status, 0) << outcome.standard_error;
  EXPECT_EQ(served_chunks(release.host, before), std::multiset<std::string>{target});
  EXPECT_EQ(list_tree(release.install_dir), listing_of(second_tree));
  EXPECT_EQ(release.leftovers(), std::vector<std::string>{kept_index_name(second)});
}

// A real SIGKILL while chunks arrive, at the fourth chunk written into the largest staged
// file (only writes to that file are counted: the request threads write to their sockets at
// a pace of their own): the next run requests each chunk that the staged files lack once,
// and none that they hold, and its progress line on a terminal shows what was kept.
TEST_F(ChunkedDownloadResume, KillDuringTheDownloadResumesFromTheStagedFiles) {
  if (running_wine_version().has_value()) GTEST_SKIP() << kills_made_from_outside;
  EnvironmentOverride no_leak_check;
  no_leak_check.set("ASAN_OPTIONS", "detect_leaks=0");  // LeakSanitizer refuses to run under ptrace
  publish_chunked(release, {"r1", 1}, first, first_tree);
  const std::set<std::string> all = chunk_set(first.index);
  const std::filesystem::path staged_textures = staged_tree_dir(release.install_dir) / "data" / "textures.bin";
  const auto killed = release.run_updater_traced({"-f", "-o", "/dev/null", "-P", staged_textures.string(), "-e",
                                                  "trace=write", "-e", "inject=write:when=4:signal=KILL"},
                                                 {"--no-launch"});
  ASSERT_EQ(killed.exit_status, -1) << killed.standard_error;
  EXPECT_FALSE(std::filesystem::exists(release.install_dir));
  EXPECT_EQ(release.leftovers(), std::vector<std::string>{chunked_staging_leftover});
  const std::set<std::string> kept = staged(first);
  ASSERT_FALSE(kept.empty());
  ASSERT_LT(kept.size(), all.size());

  std::uint64_t total = 0;
  std::uint64_t from_cache = 0;
  for (const std::string& target : all) {
    total += frame_of(first, target).size();
    if (kept.contains(target)) from_cache += frame_of(first, target).size();
  }

  const std::size_t before = release.host.requests().size();
  const bool terminal = pseudo_terminals_available();
  const auto resumed = terminal ? release.run_updater_on_terminal({"--no-launch"}) : install();
  ASSERT_EQ(resumed.exit_status, 0) << resumed.standard_error;
  EXPECT_EQ(served_chunks(release.host, before), each_once(minus(all, kept)));
  if (terminal) {
    EXPECT_NE(resumed.standard_error.find("Downloading " + mib(total) + " of " + mib(total) + " MiB (" + mib(from_cache) +
                                          " MiB from the cache) at "),
              std::string::npos)
        << resumed.standard_error;
  } else {
    std::cout << "progress line not checked: " << no_pseudo_terminals << "\n";
  }
  EXPECT_EQ(list_tree(release.install_dir), listing_of(first_tree));
  EXPECT_EQ(release.leftovers(), std::vector<std::string>{kept_index_name(first)});
}

// What an earlier run staged is trusted for nothing: each chunk is kept only where it still
// hashes to its digest at its offset, anything the index does not place there goes, and no
// write reaches a file outside the staged tree through a link or a second name.
TEST_F(ChunkedDownloadResume, StagedFilesAreKeptOnlyWhereTheyStillVerify) {
  const std::string path = "data/textures.bin";
  const std::string bytes = first_tree.at(path).bytes;
  std::vector<std::string> chunks;  // the file's chunks as request targets, in file order
  for (const package_reading::IndexedFile& file : first.index.files) {
    if (file.path != path) continue;
    for (std::uint64_t chunk = file.first_chunk; chunk < file.first_chunk + file.chunk_count; ++chunk) {
      chunks.push_back(chunk_target(hex_of(first.index.chunks[chunk].sha256)));
    }
  }
  ASSERT_EQ(chunks.size(), 16u);
  ASSERT_EQ(std::set<std::string>(chunks.begin(), chunks.end()).size(), chunks.size());
  std::string flipped = bytes;
  flipped[5 * 4096 + 7] ^= 0x20;
  const std::set<std::string> all = chunk_set(first.index);
  const std::set<std::string> whole(chunks.begin(), chunks.end());
  const std::set<std::string> first_half(chunks.begin(), chunks.begin() + 8);
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    // Puts what an earlier run left into the staged tree `staged`; `elsewhere`, a directory
    // outside it, must stay as it is.
    std::function<void(const fs::path& staged, const fs::path& elsewhere)> plant;
    std::set<std::string> kept;
    bool other_index = false;
    bool needs_links = false;
  };
  const auto file_of = [&](std::string content) {
    return [content, path](const fs::path& staged, const fs::path&) {
      fs::create_directories((staged / path).parent_path());
      ASSERT_TRUE(platform::write_file(staged / path, content).has_value());
    };
  };
  const std::vector<Case> cases = {
      {"whole", file_of(bytes), whole},
      {"one byte changed", file_of(flipped), minus(whole, {chunks[5]})},
      {"cut in its ninth chunk", file_of(bytes.substr(0, 8 * 4096 + 100)), first_half},
      {"bytes beyond its size", file_of(bytes + "tail"), whole},
      {"zeros where chunks were not written", file_of(std::string(8 * 4096, '\0') + bytes.substr(8 * 4096)),
       minus(whole, first_half)},
      {"whole, for another index", file_of(bytes), {}, true},
      {"a second name of a file outside",
       [&](const fs::path& staged, const fs::path& elsewhere) {
         ASSERT_TRUE(platform::write_file(elsewhere / "textures.bin", flipped).has_value());
         fs::create_directories((staged / path).parent_path());
         fs::create_hard_link(elsewhere / "textures.bin", staged / path);
       },
       {}, false, true},
      {"a link to a file outside",
       [&](const fs::path& staged, const fs::path& elsewhere) {
         ASSERT_TRUE(platform::write_file(elsewhere / "textures.bin", bytes.substr(0, 4096)).has_value());
         fs::create_directories((staged / path).parent_path());
         fs::create_symlink(elsewhere / "textures.bin", staged / path);
       },
       {}, false, true},
      {"a link in place of its directory",
       [&](const fs::path& staged, const fs::path& elsewhere) {
         ASSERT_TRUE(platform::write_file(elsewhere / "textures.bin", bytes.substr(0, 4096)).has_value());
         fs::create_directory_symlink(elsewhere, staged / "data");
       },
       {}, false, true},
      {"a directory in its place, and files the index does not name",
       [&](const fs::path& staged, const fs::path&) {
         fs::create_directories(staged / path / "inner");
         fs::create_directories(staged / "data" / "sound");
         ASSERT_TRUE(platform::write_file(staged / "stray.txt", "stray").has_value());
         ASSERT_TRUE(platform::write_file(staged / "data" / "sound" / "stray.ogg", "stray").has_value());
       },
       {}},
  };
  publish_chunked(release, {"r1", 1}, first, first_tree);
  const fs::path elsewhere = release.install_parent.parent_path() / "elsewhere";
  for (const Case& c : cases) {
    if (c.needs_links && running_wine_version().has_value()) {
      std::cout << "case \"" << c.name << "\" skipped: Wine makes no links and counts no second names\n";
      continue;
    }
    start_afresh();
    ASSERT_TRUE(platform::remove_all(elsewhere).has_value());
    ASSERT_TRUE(platform::create_directories(elsewhere).has_value());
    stage_for(release.install_dir, c.other_index ? second.index : first.index);
    c.plant(staged_tree_dir(release.install_dir), elsewhere);
    const Tree outside = list_tree(elsewhere);
    const std::size_t before = release.host.requests().size();
    const auto outcome = install();
    EXPECT_EQ(outcome.exit_status, 0) << c.name << ": " << outcome.standard_error;
    EXPECT_EQ(list_tree(release.install_dir), listing_of(first_tree)) << c.name;
    EXPECT_EQ(served_chunks(release.host, before), each_once(minus(all, c.kept))) << c.name;
    EXPECT_EQ(list_tree(elsewhere), outside) << c.name;
    EXPECT_EQ(release.leftovers(), std::vector<std::string>{kept_index_name(first)}) << c.name;
  }
}

// What is kept holds one release at most and goes with the next receipt commit: the recovery
// removes a staging directory that is damaged, or that was made for the installed release
// (a run cut after its commit left it), and the chunk cache of older updaters; an
// installation removes one made for another index before it stages its own; one that a
// failed run of this release left stays, and its next run fetches only what it lacks.
TEST_F(ChunkedDownloadResume, StagedFilesHoldOneReleaseAndGoWithTheCommit) {
  install_first();
  const std::string recovered = "Recovered an interrupted update: removed 1 leftover path\n";
  const std::filesystem::path staging = chunked_staging_dir(release.install_dir);
  struct Leftover {
    const char* name;
    std::function<void()> plant;
  };
  const std::vector<Leftover> leftovers = {
      {"staged for the installed release", [&] { stage_for(release.install_dir, first.index); }},
      {"a damaged note of its index",
       [&] {
         stage_for(release.install_dir, second.index);
         ASSERT_TRUE(platform::write_file(staging / "index-sha256", "not a digest").has_value());
       }},
      {"no note of its index",
       [&] {
         stage_for(release.install_dir, second.index);
         ASSERT_TRUE(platform::remove_name(staging / "index-sha256").has_value());
       }},
      {"the chunk cache of an older updater",
       [&] {
         ASSERT_TRUE(platform::create_directories(release.state_dir / "chunk-cache").has_value());
         ASSERT_TRUE(platform::write_file(release.state_dir / "chunk-cache" / std::string(64, 'e'), "old").has_value());
       }},
  };
  for (const Leftover& leftover : leftovers) {
    leftover.plant();
    const auto current = install();
    EXPECT_EQ(current.exit_status, 0) << leftover.name << ": " << current.standard_error;
    EXPECT_EQ(current.standard_error, recovered) << leftover.name;
    EXPECT_EQ(release.leftovers(), std::vector<std::string>{kept_index_name(first)}) << leftover.name;
  }

  // Staged for a release that is not the one installed: the recovery leaves it to the next
  // installation, which stages afresh when its index is another.
  stage_for(release.install_dir, cut_into_chunks(game_with_textures("three", 3)).index);
  ASSERT_TRUE(platform::create_directories(staged_tree_dir(release.install_dir) / "data").has_value());
  ASSERT_TRUE(platform::write_file(staged_tree_dir(release.install_dir) / "data" / "stray.txt", "x").has_value());
  const auto untouched = install();
  EXPECT_EQ(untouched.exit_status, 0) << untouched.standard_error;
  EXPECT_EQ(untouched.standard_error, "");
  EXPECT_EQ(release.leftovers(), (std::vector<std::string>{chunked_staging_leftover, kept_index_name(first)}));

  publish_chunked(release, {"r2", 2}, second, second_tree);
  const std::vector<std::string> order = fetch_order(second.index, chunk_set(first.index));
  release.host.set_response(order.back(), {.status = 404, .body = "not yet"});
  std::size_t before = release.host.requests().size();
  const auto failing = install();
  EXPECT_EQ(failing.exit_status, 1) << failing.standard_error;
  EXPECT_EQ(served_chunks(release.host, before), each_once(std::set<std::string>(order.begin(), order.end())));
  EXPECT_EQ(minus(staged(second), chunk_set(first.index)), std::set<std::string>(order.begin(), order.end() - 1));
  EXPECT_FALSE(std::filesystem::exists(staged_tree_dir(release.install_dir) / "data" / "stray.txt"));

  release.host.clear_responses();
  before = release.host.requests().size();
  const auto outcome = install();
  ASSERT_EQ(outcome.exit_status, 0) << outcome.standard_error;
  EXPECT_EQ(served_chunks(release.host, before), std::multiset<std::string>{order.back()});
  EXPECT_EQ(list_tree(release.install_dir), listing_of(second_tree));
  EXPECT_EQ(release.leftovers(), std::vector<std::string>{kept_index_name(second)});
}

}  // namespace
}  // namespace vantorix::testing
