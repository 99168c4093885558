// The release tool's publish and refresh-expiry into the web root of a real HTTPS host,
// with the real updater installing what they publish.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "e2e/release_fixture.hpp"
#include "harness/release_tool.hpp"
#include "package_reading/chunk_index.hpp"
#include "platform/clock.hpp"
#include "platform/file_system.hpp"
#include "platform/whole_files.hpp"
#include "records/manifest.hpp"
#include "records/tree_digest.hpp"
#include "tools/chunk_store.hpp"

namespace vantorix::testing {
namespace {

namespace fs = std::filesystem;

// publish() and the refresh-expiry test both sign with this key. It has to be the partner of the
// key the updater under test accepts, or the installations below would stop at the signature
// check.
const std::string release_key = std::string(VANTORIX_SOURCE_DIR) + "/tests/fixtures/test-updater-private.key";
// The expiry test compares the updater's whole error output, so this first line is part of the
// expected text.
const std::string failed = "Vantorix updater failed:\n";

// Each test gets a new fixture, so its web root starts with no release and a first publication
// without --sequence becomes sequence 1.
class Publish : public ::testing::Test {
 protected:
  // A game folder whose vantorix.exe says `version`.
  fs::path game_folder(const std::string& version) {
    // The version is in the parent's name, so several games can lie side by side while the game
    // folder itself keeps one name: game-one/Vantorix and game-two/Vantorix.
    const fs::path folder = release.scratch.path() / ("game-" + version) / "Vantorix";
    // These are EXPECT and not ASSERT because an ASSERT can only be used in a function that
    // returns void.
    EXPECT_TRUE(platform::create_directories(folder / "data").has_value());
    // Both files carry the version, so two versions differ in every file and an update, or a
    // second chunking, has new bytes to deal with.
    EXPECT_TRUE(platform::write_file(folder / "vantorix.exe", "#!/bin/sh\n# " + version + "\n").has_value());
    EXPECT_TRUE(platform::write_file(folder / "data" / "level.txt", "level of " + version).has_value());
    return folder;
  }

  // A chunked artifact carries a payload descriptor, which needs the updater's own release.
  const std::vector<std::string> with_updater = {"--updater-version", "0.6.0", "--updater",
                                                 VANTORIX_UPDATER_EXECUTABLE};

  // Takes the arguments by value because it puts the subcommand, the web root and the key in front
  // of them. Callers give only what differs between publications and check the returned status,
  // output and error text themselves.
  ToolOutcome publish(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"publish", "--web-root", web_root.string(), "--key", release_key});
    return run_release_tool(release.scratch.path(), arguments);
  }

  // Reads the file behind a URL path straight from the disk, so it adds nothing to the host's
  // request log, which one test counts. A file that cannot be read gives a marker text, which
  // shows up in a failed comparison instead of throwing.
  std::string served(const std::string& target) const {
    return platform::read_file(release.host.file_path(target)).value_or("<missing>");
  }

  // Must be declared before web_root, whose initializer uses it: members are initialized in the
  // order of their declaration.
  ReleaseFixture release;
  // The tool wants the directory above downloads/, since it writes below web_root/downloads
  // itself.
  fs::path web_root = release.host.file_path("/downloads").parent_path();
};

TEST_F(Publish, PublishedReleasesInstallAndUpdateInTurn) {
  const auto first = publish({"--release", "2026.1", "--game", game_folder("one").string(), "--json"});
  ASSERT_EQ(first.status, 0) << first.err;
  // With --json the tool's output is one JSON document. Anything else makes parse throw, which
  // fails the test.
  const nlohmann::json summary = nlohmann::json::parse(first.out);
  EXPECT_EQ(summary.at("release"), "2026.1");
  EXPECT_EQ(summary.at("sequence"), 1);  // nothing was published before
  EXPECT_EQ(summary.at("manifest_url"), "https://localhost/downloads/latest.json");
  // "path" is the package's place on the local disk, while "url" is relative to the manifest and
  // begins with the sequence, as in releases/1-.
  const std::string first_package = summary.at("package").at("path");
  EXPECT_TRUE(summary.at("package").at("url").get<std::string>().starts_with("releases/1-"));
  EXPECT_TRUE(summary.at("updater").is_null());
  // Read before the second publication, so that the comparison after it can show a change.
  const std::string first_package_bytes = platform::read_file(first_package).value();

  const auto installed = release.run_updater({"--no-launch"});
  ASSERT_EQ(installed.exit_status, 0) << installed.standard_error;
  EXPECT_EQ(release.receipt()->release, "2026.1");
  EXPECT_EQ(platform::read_file(release.install_dir / "vantorix.exe").value(), "#!/bin/sh\n# one\n");

  // No --sequence is given: the tool takes the published 1 and goes on with 2.
  const auto second = publish({"--release", "2026.2", "--game", game_folder("two").string()});
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_TRUE(second.out.starts_with("published release 2026.2 as sequence 2 to " + web_root.string() + "\n"))
      << second.out;
  // The first release's package is still there, byte for byte, for players who fetch it now.
  EXPECT_EQ(platform::read_file(first_package).value(), first_package_bytes);

  // The same install directory still holds 2026.1, so this run is an update and not a first
  // installation.
  const auto updated = release.run_updater({"--no-launch"});
  ASSERT_EQ(updated.exit_status, 0) << updated.standard_error;
  EXPECT_EQ(release.receipt()->release, "2026.2");
  EXPECT_EQ(release.receipt()->release_sequence, 2u);
  EXPECT_EQ(platform::read_file(release.install_dir / "data" / "level.txt").value(), "level of two");

  // A reused sequence is refused before anything is written.
  const std::string manifest = served(manifest_target);
  // The published sequence is 2 and a new one must be above it, so giving 2 again fails and the
  // message proposes 3.
  const auto reused = publish({"--release", "2026.3", "--sequence", "2", "--game", game_folder("three").string()});
  EXPECT_EQ(reused.status, 1);
  EXPECT_EQ(reused.err,
            "vantorix-release publish: validate the new manifest: sequence 2 is not above the published sequence 2 "
            "(release 2026.2), so players who installed it would refuse this release: give --sequence 3\n");
  EXPECT_EQ(served(manifest_target), manifest);
  // One entry for each of the two published releases; a package of the refused 2026.3 would be a
  // third.
  EXPECT_EQ(platform::list_directory(web_root / "downloads" / "releases").value().size(), 2u);
}

// A release whose expiry passed is brought back by signing its manifest again.
TEST_F(Publish, RefreshExpirySignsThePublishedReleaseAgain) {
  // The publication is dated three days back through --now, so an --expires-in of 1 has already
  // run out when the updater looks. No test has to wait for an expiry.
  const std::string three_days_ago = format_utc_time(platform::current_utc_time() - std::chrono::days{3});
  const auto published = publish({"--release", "2026.1", "--game", game_folder("one").string(), "--expires-in", "1",
                                  "--now", three_days_ago});
  ASSERT_EQ(published.status, 0) << published.err;
  // The expected message takes its time from the served manifest instead of computing it again, so
  // it matches to the second.
  const ReleaseManifest stale = parse_release_manifest(served(manifest_target)).value();
  const auto expired = release.run_updater({"--check-only"});
  EXPECT_EQ(expired.exit_status, 1);
  EXPECT_EQ(expired.standard_error, failed + "release manifest expired at " + format_utc_time(*stale.expires) + "\n");

  // Calls the tool directly because publish() would put its own subcommand in front. There is no
  // --now here, so the new expiry lies ahead of the present.
  const auto refreshed = run_release_tool(release.scratch.path(), {"refresh-expiry", "--web-root", web_root.string(),
                                                                   "--key", release_key, "--expires-in", "30"});
  ASSERT_EQ(refreshed.status, 0) << refreshed.err;
  const ReleaseManifest fresh = parse_release_manifest(served(manifest_target)).value();
  EXPECT_EQ(refreshed.out, "refreshed release 2026.1 (sequence 1): expires " + format_utc_time(*fresh.expires) + "\n");
  // Puts the old expiry back into a copy of the new manifest and compares the whole: a change in
  // any other compared field, such as the sequence or an artifact, would fail.
  ReleaseManifest unchanged = fresh;
  unchanged.expires = stale.expires;
  EXPECT_EQ(unchanged, stale);  // only the expiry moved

  const auto checked = release.run_updater({"--check-only"});
  EXPECT_EQ(checked.exit_status, 0) << checked.standard_error;
  EXPECT_NE(checked.standard_output.find("Manifest expires: " + format_utc_time(*fresh.expires) + "\n"),
            std::string::npos)
      << checked.standard_output;
}

// Between the renames of a publication the host serves the new manifest with the old
// signature; the updater asks again once after a pause.
TEST_F(Publish, AnInvalidSignatureIsFetchedOnceMoreAfterAPause) {
  ASSERT_EQ(publish({"--release", "2026.1", "--game", game_folder("one").string()}).status, 0);
  // Has to be read now, since the next publication replaces the signature file.
  const std::string old_signature = served("/downloads/latest.json.sig");
  ASSERT_EQ(publish({"--release", "2026.2", "--game", game_folder("two").string()}).status, 0);
  const std::string signature_target = "/downloads/latest.json.sig";
  // The override hides the file on disk: the host serves the manifest of 2026.2 with the signature
  // of 2026.1, as in the moment between the two renames.
  release.host.set_response(signature_target, {.body = old_signature});

  // The updater runs on another thread because this one must change the host's answer in the
  // middle of the run. If an assertion below ends the test early, the future's destructor waits
  // for the run, so the fixture outlives the thread that uses it.
  auto checking = std::async(std::launch::async, [this] { return release.run_updater({"--check-only"}); });
  // Waits until the updater has asked for the old signature. The wait of 10 ms is both the polling
  // interval and the check that the run has not already ended, which would otherwise leave this
  // loop turning for ever.
  while (release.host.requests_for(signature_target).empty()) {
    ASSERT_NE(checking.wait_for(std::chrono::milliseconds(10)), std::future_status::ready) << "the check ended early";
  }
  // Must come after the first signature request and before the second, so it relies on the
  // updater's pause. Clearing it earlier would let the first try succeed and test nothing.
  release.host.clear_responses();  // the new signature is in place
  const auto checked = checking.get();
  EXPECT_EQ(checked.exit_status, 0) << checked.standard_error;
  EXPECT_NE(checked.standard_output.find("Latest release: 2026.2\n"), std::string::npos) << checked.standard_output;
  // Two requests show that the second try fetches the manifest again too, and not the signature
  // alone.
  EXPECT_EQ(release.host.requests_for(manifest_target).size(), 2u);

  // A signature that stays invalid is refused after the second try.
  release.host.set_response(signature_target, {.body = old_signature});
  // The log still holds the requests of the first half, so the check below counts from here: one
  // for the first try and one for the second.
  const std::size_t before = release.host.requests_for(signature_target).size();
  const auto refused = release.run_updater({"--check-only"});
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_NE(refused.standard_error.find(": release manifest signature is invalid: "), std::string::npos)
      << refused.standard_error;
  EXPECT_EQ(release.host.requests_for(signature_target).size(), before + 2);
}

// Cuts `folder` into the chunk store at `store`, writing the index `index`.
void chunk_folder(const fs::path& scratch, const fs::path& folder, const fs::path& store, const fs::path& index) {
  // The results come back as files, the chunks in the store and the index at its path, which
  // leaves the function void as ASSERT needs.
  const auto chunked =
      run_release_tool(scratch, {"chunk", folder.string(), "--store", store.string(), "--out", index.string()});
  ASSERT_EQ(chunked.status, 0) << chunked.err;
}

// Every chunk file the web root serves, by its name below downloads/chunks/.
std::map<std::string, std::string> served_chunk_files(const fs::path& web_root) {
  std::map<std::string, std::string> files;
  const fs::path chunks = web_root / "downloads" / "chunks";
  // Before any chunk is published the directory does not exist, and the iterator would throw on
  // it.
  if (!fs::exists(chunks)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(chunks)) {
    if (entry.is_regular_file()) {
      // The generic form has forward slashes on every platform, so these keys can be looked up
      // with the names that chunk_store_name gives.
      files[fs::relative(entry.path(), chunks).generic_string()] = platform::read_file(entry.path()).value();
    }
  }
  return files;
}

TEST_F(Publish, AChunkedReleaseServesItsChunksAndIndexBesideThePackage) {
  const fs::path store = release.scratch.path() / "store";
  const fs::path first_index = release.scratch.path() / "one.vtxindex";
  const fs::path first_game = game_folder("one");
  chunk_folder(release.scratch.path(), first_game, store, first_index);
  std::vector<std::string> first_arguments = {"--release", "2026.1", "--game", first_game.string(), "--chunk-index",
                                              first_index.string(), "--chunk-store", store.string(), "--json"};
  first_arguments.insert(first_arguments.end(), with_updater.begin(), with_updater.end());
  const auto first = publish(first_arguments);
  ASSERT_EQ(first.status, 0) << first.err;
  const nlohmann::json summary = nlohmann::json::parse(first.out);
  // Relative to the manifest's own directory, which is why the index is read below from
  // /downloads/ plus this URL.
  const std::string index_url = summary.at("chunks").at("index_url");
  EXPECT_TRUE(index_url.starts_with("releases/1-")) << index_url;
  EXPECT_EQ(summary.at("chunks").at("store_url"), "chunks/");

  // The signed manifest names the index the host serves, and every chunk it lists is served
  // as the local store holds it.
  const ReleaseArtifact artifact = parse_release_manifest(served(manifest_target)).value().artifacts.at(0);
  ASSERT_TRUE(artifact.chunks.has_value());
  EXPECT_EQ(artifact.chunks->index_url, index_url);
  EXPECT_EQ(artifact.payload, (ElectronTree{"vantorix.exe", hash_tree(first_game).value()}));
  const std::string index_bytes = served("/downloads/" + index_url);
  EXPECT_EQ(index_bytes, platform::read_file(first_index).value());
  // The manifest is what is signed, so this hash is what ties the separately served index to the
  // signature.
  EXPECT_EQ(artifact.chunks->index_sha256, hash_file(first_index).value());
  const package_reading::ChunkIndex index =
      package_reading::read_chunk_index(std::as_bytes(std::span(index_bytes))).value();
  const std::map<std::string, std::string> first_chunks = served_chunk_files(web_root);
  // With an empty index the loop below would pass without checking a chunk.
  ASSERT_FALSE(index.chunks.empty());
  for (const package_reading::IndexedChunk& chunk : index.chunks) {
    const std::string name = tools::chunk_store_name(chunk.sha256);
    // Stops here with the chunk's name, before at() would throw for a missing one.
    ASSERT_TRUE(first_chunks.contains(name)) << name;
    EXPECT_EQ(first_chunks.at(name), platform::read_file(store / name).value()) << name;
  }

  // Players' updaters still install the package.
  const auto installed = release.run_updater({"--no-launch"});
  ASSERT_EQ(installed.exit_status, 0) << installed.standard_error;
  EXPECT_EQ(release.receipt()->release, "2026.1");

  // The next release adds its new chunks to the shared store; the first release's stay.
  const fs::path second_index = release.scratch.path() / "two.vtxindex";
  const fs::path second_game = game_folder("two");
  // Uses the store of the first release again, so it now holds the chunks of both games.
  chunk_folder(release.scratch.path(), second_game, store, second_index);
  std::vector<std::string> second_arguments = {"--release", "2026.2", "--game", second_game.string(),
                                               "--chunk-index", second_index.string(), "--chunk-store", store.string()};
  second_arguments.insert(second_arguments.end(), with_updater.begin(), with_updater.end());
  const auto second = publish(second_arguments);
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_NE(second.out.find("\nchunks: index downloads/releases/2-"), std::string::npos) << second.out;
  const std::map<std::string, std::string> second_chunks = served_chunk_files(web_root);
  // Both files of the second game have new contents, so there must be more chunks than before.
  // Together with the loop below, this shows that the served set only grew.
  EXPECT_GT(second_chunks.size(), first_chunks.size());
  for (const auto& [name, bytes] : first_chunks) EXPECT_EQ(second_chunks.at(name), bytes) << name;
}

TEST_F(Publish, ChunksThatWouldServeOtherBytesPublishNothing) {
  const fs::path store = release.scratch.path() / "store";
  const fs::path index = release.scratch.path() / "one.vtxindex";
  const fs::path game = game_folder("one");
  chunk_folder(release.scratch.path(), game, store, index);
  const std::string index_bytes = platform::read_file(index).value();
  const package_reading::ChunkIndex listed =
      package_reading::read_chunk_index(std::as_bytes(std::span(index_bytes))).value();
  // Looks up one file's entry by its path; its first_chunk is a position in the index's chunk
  // list, and that chunk's hash gives the name of the file to tamper with in both halves of the
  // test.
  const auto level = std::ranges::find(listed.files, "data/level.txt", &package_reading::IndexedFile::path);
  ASSERT_NE(level, listed.files.end());
  const std::string level_chunk = tools::chunk_store_name(listed.chunks.at(level->first_chunk).sha256);
  ASSERT_TRUE(fs::exists(store / level_chunk));
  std::vector<std::string> chunked = {"--release", "2026.1", "--game", game.string(), "--chunk-index",
                                      index.string(), "--chunk-store", store.string()};
  chunked.insert(chunked.end(), with_updater.begin(), with_updater.end());

  // A chunk already served with other bytes is never replaced: players may be fetching it.
  const fs::path served_chunk = (web_root / "downloads" / "chunks" / level_chunk).make_preferred();
  // Nothing has been published yet, so the chunk's directories have to be made before it can be
  // planted.
  fs::create_directories(served_chunk.parent_path());
  ASSERT_TRUE(platform::write_file(served_chunk, "other bytes").has_value());
  const auto refused = publish(chunked);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "vantorix-release publish: " + served_chunk.string() +
                             " is published with other bytes, and players may be downloading it: publish these "
                             "under a new sequence\n");
  EXPECT_EQ(platform::read_file(served_chunk).value(), "other bytes");
  // Without a manifest there is no release for an updater to find, so the refusal came before the
  // step that makes one visible.
  EXPECT_FALSE(fs::exists(web_root / "downloads" / "latest.json"));
  // Removes the planted chunk, which would otherwise cause the same refusal again and make the
  // later check for an absent chunks directory fail.
  ASSERT_TRUE(platform::remove_all(web_root / "downloads" / "chunks").has_value());

  // A damaged local store is refused before a byte is published.
  const std::string stored = platform::read_file(store / level_chunk).value();
  // Cuts off the last byte, so a chunk of n bytes is reported as holding n - 1, not n. The
  // arguments stay the same and only the store differs.
  ASSERT_TRUE(platform::write_file(store / level_chunk, stored.substr(0, stored.size() - 1)).has_value());
  const auto damaged = publish(chunked);
  EXPECT_EQ(damaged.status, 1);
  EXPECT_EQ(damaged.err, "vantorix-release publish: chunk store " + store.string() + " does not hold chunk " +
                             level_chunk + " as the index names it: holds " + std::to_string(stored.size() - 1) +
                             " bytes, not " + std::to_string(stored.size()) + "\n");
  EXPECT_FALSE(fs::exists(web_root / "downloads" / "chunks"));
  EXPECT_FALSE(fs::exists(web_root / "downloads" / "releases"));
  EXPECT_FALSE(fs::exists(web_root / "downloads" / "latest.json"));
}

TEST_F(Publish, ChunkOptionsThatDoNotMakeAReleaseAreRefused) {
  const fs::path store = release.scratch.path() / "store";
  const fs::path index = release.scratch.path() / "one.vtxindex";
  chunk_folder(release.scratch.path(), game_folder("one"), store, index);
  // The arguments follow the common ones that publish() adds, and the message is what comes after
  // the tool's prefix.
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  const Case cases[] = {
      {{"--release", "r", "--chunk-index", index.string()}, "--chunk-index and --chunk-store go together"},
      {{"--release", "r"}, "give one of --game DIR and --package ZIP, or --chunk-index INDEX"},
      {{"--release", "r", "--chunk-index", index.string(), "--chunk-store", store.string(), "--electron-executable",
        "vantorix.exe"},
       "--electron-executable goes with a package: a chunk index names its executable itself"},
      // The index alone is the artifact, which the updaters before the chunk-aware one cannot take.
      {{"--release", "r", "--chunk-index", index.string(), "--chunk-store", store.string(), "--updater-version",
        "0.5.0", "--updater", VANTORIX_UPDATER_EXECUTABLE},
       "validate the new manifest: index-only releases require updater 0.6.0 or newer: give the --updater-version "
       "and --updater of a chunk-aware updater, or a --package ZIP beside the index"},
  };
  for (const Case& c : cases) {
    const auto refused = publish(c.arguments);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "vantorix-release publish: " + c.message + "\n");
    // Nothing is cleaned up between cases, so a file written by one would fail its own check and
    // those after it; the first message printed names the case to look at.
    EXPECT_FALSE(fs::exists(web_root / "downloads" / "chunks")) << c.message;
    EXPECT_FALSE(fs::exists(web_root / "downloads" / "latest.json")) << c.message;
  }
}

}  // namespace
}  // namespace vantorix::testing
