// Chunk downloads against a host that fails, resets and cuts transfers, and runs that end
// before their installation does: the real updater retries what the network broke and keeps
// what verified in its chunk cache for the next run.

#include <gtest/gtest.h>

#include <algorithm>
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
  std::filesystem::path cache_dir() const { return chunk_cache_dir(release.state_dir); }
  std::filesystem::path cache_entry(const std::string& target) const {
    return cache_dir() / target.substr(target.rfind('/') + 1);
  }
  std::set<std::string> cached() const { return cached_chunks(release.state_dir); }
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
// completes with every chunk, the cache emptied behind it.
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
// it gave: the installed game stays as it was, and the chunks that did verify stay cached, so
// that the next run fetches only what the cache lacks.
TEST_F(ChunkedDownloadResume, HostFailingOneChunkAlwaysLeavesTheOldGameAndTheCache) {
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
    EXPECT_EQ(cached(), others) << c.name;
    // The second run found every other chunk in the cache.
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

// A real SIGKILL while chunks arrive, at a cache entry's rename: the next run requests each
// chunk that the cache lacks once, and none that the cache holds, and its progress line on a
// terminal shows what the cache gave.
TEST_F(ChunkedDownloadResume, KillDuringTheDownloadResumesFromTheCache) {
  if (running_wine_version().has_value()) GTEST_SKIP() << kills_made_from_outside;
  EnvironmentOverride no_leak_check;
  no_leak_check.set("ASAN_OPTIONS", "detect_leaks=0");  // LeakSanitizer refuses to run under ptrace
  publish_chunked(release, {"r1", 1}, first, first_tree);
  const std::set<std::string> all = chunk_set(first.index);
  const auto killed = release.run_updater_traced(
      {"-f", "-o", "/dev/null", "-e", "trace=rename", "-e", "inject=rename:when=3:signal=KILL"}, {"--no-launch"});
  ASSERT_EQ(killed.exit_status, -1) << killed.standard_error;
  EXPECT_FALSE(std::filesystem::exists(release.install_dir));
  const std::set<std::string> kept = cached();
  ASSERT_FALSE(kept.empty());
  ASSERT_LT(kept.size(), all.size());
  ASSERT_TRUE(std::includes(all.begin(), all.end(), kept.begin(), kept.end()));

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

// Entries are verified before use: one damaged on disk is fetched again, and its bytes never
// reach the game; a sound one saves its request.
TEST_F(ChunkedDownloadResume, CacheEntryIsUsedOnlyWhenItStillVerifies) {
  const std::string target = fetch_order(first.index, {}).at(3);
  const std::string frame = frame_of(first, target);
  std::string flipped = frame;
  flipped[flipped.size() / 2] ^= 0x20;
  // A sound frame of another chunk under this chunk's name.
  const std::string other = frame_of(first, fetch_order(first.index, {}).at(4));
  struct Case {
    const char* name;
    std::string entry;
    bool fetched;
  };
  const std::vector<Case> cases = {
      {"sound", frame, false},
      {"one byte changed", flipped, true},
      {"one byte short", frame.substr(0, frame.size() - 1), true},
      {"one byte more", frame + "x", true},
      {"empty", "", true},
      {"another chunk", other, true},
  };
  publish_chunked(release, {"r1", 1}, first, first_tree);
  for (const Case& c : cases) {
    start_afresh();
    ASSERT_TRUE(platform::create_directories(cache_dir()).has_value());
    ASSERT_TRUE(platform::write_file(cache_entry(target), c.entry).has_value());
    const std::size_t before = release.host.requests().size();
    const auto outcome = install();
    EXPECT_EQ(outcome.exit_status, 0) << c.name << ": " << outcome.standard_error;
    EXPECT_EQ(list_tree(release.install_dir), listing_of(first_tree)) << c.name;
    std::set<std::string> expected = chunk_set(first.index);
    if (!c.fetched) expected.erase(target);
    EXPECT_EQ(served_chunks(release.host, before), each_once(expected)) << c.name;
    EXPECT_EQ(release.leftovers(), std::vector<std::string>{kept_index_name(first)}) << c.name;
  }
}

// The cache holds one release's chunks at most: the recovery removes a cache that only holds
// chunks of the installed tree (a run cut after its commit left it) and temporary files, and
// an installation drops every entry it does not fetch before it starts.
TEST_F(ChunkedDownloadResume, CacheKeepsOnlyChunksStillToFetch) {
  install_first();
  const std::string installed_chunk = fetch_order(first.index, {}).front();
  const std::string missing = fetch_order(second.index, chunk_set(first.index)).front();
  const std::string stranger = chunk_target(std::string(64, 'e'));
  const std::string recovered = "Recovered an interrupted update: removed 1 leftover path\n";
  const auto plant = [&](const std::filesystem::path& path, const std::string& bytes) {
    ASSERT_TRUE(platform::create_directories(cache_dir()).has_value());
    ASSERT_TRUE(platform::write_file(path, bytes).has_value());
  };

  plant(cache_entry(installed_chunk), frame_of(first, installed_chunk));
  const auto spent = install();
  EXPECT_EQ(spent.exit_status, 0) << spent.standard_error;
  EXPECT_EQ(spent.standard_error, recovered);
  EXPECT_FALSE(std::filesystem::exists(cache_dir()));

  plant(cache_entry(installed_chunk), frame_of(first, installed_chunk));
  plant(cache_entry(stranger), "of an older release");
  plant(cache_entry(missing), frame_of(second, missing));
  plant(cache_entry(missing).string() + ".tmp-4242", "partial");
  const auto current = install();
  EXPECT_EQ(current.exit_status, 0) << current.standard_error;
  EXPECT_EQ(current.standard_error, recovered);
  EXPECT_EQ(cached(), (std::set<std::string>{installed_chunk, stranger, missing}));

  // Another release: entries of chunks it does not fetch go before its chunks arrive, so a
  // run that fails on its last chunk leaves the cache holding only its own.
  publish_chunked(release, {"r2", 2}, second, second_tree);
  const std::vector<std::string> order = fetch_order(second.index, chunk_set(first.index));
  ASSERT_EQ(order.front(), missing);
  release.host.set_response(order.back(), {.status = 404, .body = "not yet"});
  std::size_t before = release.host.requests().size();
  const auto failing = install();
  EXPECT_EQ(failing.exit_status, 1) << failing.standard_error;
  EXPECT_EQ(cached(), std::set<std::string>(order.begin(), order.end() - 1));
  EXPECT_EQ(served_chunks(release.host, before), each_once(std::set<std::string>(order.begin() + 1, order.end())));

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
