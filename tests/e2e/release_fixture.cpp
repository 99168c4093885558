/*
 * Puts a signed release on a test host, runs the updater as a child process against it and reads
 * back what the run left on disk. A test publishes first: the package file goes onto the host, and
 * the manifest is then computed from that file and signed. The run_updater variants differ in
 * program, manifest URL or error stream and meet in run(), which adds the directory options.
 * receipt(), snapshot() and leftovers() then look at the same install and state directories that
 * the constructors laid out below the scratch directory.
 */
#include "e2e/release_fixture.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>

#include "harness/child_process.hpp"
#include "harness/recording_game.hpp"
#include "harness/scratch_dir.hpp"
#include "harness/test_signing.hpp"
#include "harness/tree_listing.hpp"
#include "harness/value_or_throw.hpp"
#include "platform/file_system.hpp"
#include "platform/paths.hpp"
#include "platform/whole_files.hpp"
#include "records/tree_digest.hpp"

namespace vantorix::testing {

// Packages from two calls differ only in the content of version.txt, so that file tells one
// installed release from another.
ZipBuilder sample_game(const std::string& version_text) {
  ZipBuilder package;
  package.directory("Vantorix/")
      .file("Vantorix/vantorix.exe", recording_game_bytes(), 0755)
      .file("Vantorix/data/version.txt", version_text);
  return package;
}

// Members are initialised in the order the class declares them, not the order written here:
// scratch has to stay declared before the paths built from it, and install_parent before
// install_dir.
ReleaseFixture::ReleaseFixture()
    : scratch(make_scratch_dir()),
      install_parent(scratch.path() / "games"),
      install_dir(install_parent / "Vantorix"),
      state_dir(scratch.path() / "state"),
      game_log(scratch.path() / "game.log"),
      install_dir_option(install_dir.string()) {
  set_environment();
}

// Here install_parent is the directory that set_environment() names as LOCALAPPDATA; the two
// spellings of "local" have to change together. The state directory lies inside install_parent in
// this layout, beside the game.
ReleaseFixture::ReleaseFixture(const AtDefaultLocations& layout)
    : scratch(make_scratch_dir()),
      host(layout.host_options),
      install_parent(scratch.path() / "local"),
      install_dir(install_parent / "Vantorix"),
      state_dir(install_parent / "VantorixUpdater"),
      game_log(scratch.path() / "game.log"),
      install_dir_option(install_dir.string()) {
  set_environment();
}

// Uses scratch and game_log, so it is called from the constructor bodies, once both are
// initialised.
void ReleaseFixture::set_environment() {
  environment_.set("LOCALAPPDATA", platform::path_to_utf8(scratch.path() / "local"))
      .set("USERPROFILE", platform::path_to_utf8(scratch.path() / "home"))
      .set("VANTORIX_TEST_GAME_LOG", platform::path_to_utf8(game_log));
}

void ReleaseFixture::publish(const ReleaseSpec& spec, const ZipBuilder& package) {
  package.write(host.file_path(package_target));
  // Has to follow the write above, because the manifest's size and digest are read from the
  // package on the host.
  publish_manifest(spec);
}

void ReleaseFixture::publish_manifest(const ReleaseSpec& spec) {
  const std::filesystem::path package = host.file_path(spec.artifact_target);
  // Serves as both filename and url. For the default target it is "game-windows-x64.zip", a bare
  // name without host or directory; package and manifest both sit under /downloads/.
  const std::string file_name = package.filename().string();
  // ordered_json keeps keys in insertion order, so the manifest text follows the order written
  // here. Size and hash come from the served file, which therefore has to exist by now.
  nlohmann::ordered_json artifact = {
      {"platform", "windows-x64"},
      {"filename", file_name},
      {"url", file_name},
      {"size", value_or_throw(platform::metadata_follow(package)).size},
      {"sha256", value_or_throw(hash_file(package))},
  };
  // Without a payload the key is absent, not null; the same holds for chunks below.
  if (spec.payload.has_value()) {
    artifact["payload"] = {
        {"kind", "electron-tree"}, {"executable", spec.payload->executable}, {"tree_sha256", spec.payload->tree_sha256}};
  }
  if (spec.chunks.has_value()) {
    artifact["chunks"] = {
        {"index", {{"url", spec.chunks->index_url}, {"size", spec.chunks->index_size}, {"sha256", spec.chunks->index_sha256}}},
        {"store_url", spec.chunks->store_url}};
  }
  // A sequence of 5 gives schema_version 2 and "sequence": 5; no sequence gives schema_version 1
  // and "sequence": null. The explicit ordered_json gives both arms of the conditional one type.
  nlohmann::ordered_json manifest = {
      {"schema_version", spec.sequence.has_value() ? 2 : 1},
      {"sequence", spec.sequence.has_value() ? nlohmann::ordered_json(*spec.sequence) : nullptr},
      {"release", spec.release},
      {"artifacts", nlohmann::ordered_json::array({artifact})},
  };
  if (spec.updater_version.has_value()) {
    // Starts as a copy of the game's entry, so platform, size and sha256 carry over unless an
    // executable is given below. Payload and chunks describe the game alone and are dropped;
    // erasing an absent key does nothing.
    nlohmann::ordered_json updater = artifact;
    updater.erase("payload");
    updater.erase("chunks");
    updater["filename"] = "VantorixUpdater.exe";
    updater["url"] = "VantorixUpdater.exe";
    if (spec.updater_executable.has_value()) {
      const std::string bytes = value_or_throw(platform::read_file(*spec.updater_executable));
      host.write_file("/downloads/VantorixUpdater.exe", bytes);
      updater["size"] = bytes.size();
      updater["sha256"] = value_or_throw(hash_file(*spec.updater_executable));
    }
    manifest["updater_version"] = *spec.updater_version;
    manifest["updaters"] = nlohmann::ordered_json::array({updater});
  }
  if (spec.expires.has_value()) manifest["expires"] = *spec.expires;
  // Dumped once, because the signature covers exact bytes: the string served and the string signed
  // have to be the same, indentation included.
  const std::string text = manifest.dump(2);
  host.write_file(manifest_target, text);
  host.write_file(std::string(manifest_target) + ".sig", sign_with_test_key(text));
}

ReleaseFixture::Outcome ReleaseFixture::run_updater(std::vector<std::string> extra_arguments,
                                                    const std::filesystem::path& updater) const {
  return run({updater.string()}, host.url(manifest_target), std::move(extra_arguments));
}

ReleaseFixture::Outcome ReleaseFixture::run_updater_from(const std::string& manifest_url,
                                                         std::vector<std::string> extra_arguments) const {
  return run({VANTORIX_UPDATER_EXECUTABLE}, manifest_url, std::move(extra_arguments));
}

ReleaseFixture::Outcome ReleaseFixture::run_updater_on_terminal(std::vector<std::string> extra_arguments) const {
  return run({VANTORIX_UPDATER_EXECUTABLE}, host.url(manifest_target), std::move(extra_arguments),
             ErrorStream::terminal);
}

ReleaseFixture::Outcome ReleaseFixture::run_updater_offline(std::vector<std::string> extra_arguments) const {
  // Port 1 is reserved and nothing serves it here: the connection is refused at once.
  return run_updater_from(std::string("https://localhost:1") + manifest_target, std::move(extra_arguments));
}

ReleaseFixture::Outcome ReleaseFixture::run_updater_traced(std::vector<std::string> strace_arguments,
                                                           std::vector<std::string> extra_arguments) const {
  // LeakSanitizer cannot run under a tracer: a sanitizer build would fail every traced run.
  std::vector<std::string> command = {"/usr/bin/strace", "-E", "ASAN_OPTIONS=detect_leaks=0"};
  // The tracer's own options have to stand before "--". What run() appends comes after the
  // updater's path and so reaches the updater, not strace.
  command.insert(command.end(), strace_arguments.begin(), strace_arguments.end());
  command.insert(command.end(), {"--", VANTORIX_UPDATER_EXECUTABLE});
  return run(std::move(command), host.url(manifest_target), std::move(extra_arguments));
}

// `command` must not be empty: its first element is the program, the rest its leading arguments.
// For a traced run the program is strace, and the updater's path is the last of those arguments.
ReleaseFixture::Outcome ReleaseFixture::run(std::vector<std::string> command, const std::string& manifest_url,
                                            std::vector<std::string> extra_arguments, ErrorStream error_stream) const {
  const std::string program = command.front();
  std::vector<std::string> arguments(command.begin() + 1, command.end());
  arguments.insert(arguments.end(), {"--manifest-url", manifest_url, "--install-dir", install_dir_option,
                                     "--state-dir", platform::path_to_utf8(state_dir)});
  // Extra arguments come last. As the parser lets a repeated value option replace the earlier one,
  // a test can pass its own --state-dir here, but receipt(), snapshot() and leftovers() still look
  // in state_dir.
  arguments.insert(arguments.end(), extra_arguments.begin(), extra_arguments.end());
  ChildOutcome outcome = run_child(program, arguments, error_stream);
  return {outcome.exit_status, std::move(outcome.standard_output), std::move(outcome.standard_error)};
}

// Counts requests for package_target alone, also when the spec named another artifact_target.
std::size_t ReleaseFixture::package_requests() const { return host.requests_for(package_target).size(); }

std::optional<InstallReceipt> ReleaseFixture::receipt() const {
  return value_or_throw(read_install_receipt(state_dir / "install-receipt.json"));
}

// A missing game directory gives an empty tree and an unreadable or missing receipt gives empty
// bytes, so snapshots can be compared even before the first installation.
ReleaseFixture::Snapshot ReleaseFixture::snapshot() const {
  Snapshot snapshot;
  if (std::filesystem::exists(install_dir)) snapshot.game_tree = list_tree(install_dir);
  snapshot.receipt_bytes = platform::read_file(state_dir / "install-receipt.json").value_or("");
  return snapshot;
}

std::vector<std::string> ReleaseFixture::leftovers() const {
  std::vector<std::string> leftovers;
  // A directory that does not exist adds nothing. The lock file's name is skipped in both
  // directories, `kept` only in the one it is passed for.
  const auto add = [&](const std::filesystem::path& directory, const std::string& label, const std::string& kept) {
    if (!std::filesystem::exists(directory)) return;
    for (const std::string& name : value_or_throw(platform::list_directory(directory))) {
      if (name != kept && name != ".vantorix-update.lock") leftovers.push_back(label + "/" + name);
    }
  };
  add(install_parent, "games", install_dir.filename().string());
  add(state_dir, "state", "install-receipt.json");
  // Makes the result independent of the order in which the directories list their entries, so
  // tests can compare it with a fixed list.
  std::sort(leftovers.begin(), leftovers.end());
  return leftovers;
}

}  // namespace vantorix::testing
