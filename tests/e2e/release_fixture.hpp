#pragma once

// A release host serving one signed release at a time, and an installation target, for
// tests that run the real updater against it.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "harness/child_process.hpp"
#include "harness/environment.hpp"
#include "harness/release_host.hpp"
#include "harness/zip_builder.hpp"
#include "records/install_receipt.hpp"
#include "records/manifest.hpp"
#include "system_support/temp_dir.hpp"

namespace vantorix::testing {

inline constexpr const char* package_target = "/downloads/game-windows-x64.zip";
inline constexpr const char* manifest_target = "/downloads/latest.json";

struct ReleaseSpec {
  std::string release;
  std::optional<std::uint64_t> sequence;
  std::optional<ElectronTree> payload{};
  // The running updater's own version: no self-update needed.
  std::optional<std::string> updater_version = "0.6.0";
  // The manifest's `expires` text, written as given.
  std::optional<std::string> expires{};
  // The updater package: these bytes, served at /downloads/VantorixUpdater.exe. Without it
  // the manifest describes the game package's bytes under the updater's name.
  std::optional<std::filesystem::path> updater_executable{};
  // The game artifact's file on the host, by request target: the ZIP package unless named.
  std::string artifact_target = package_target;
  // The artifact's chunk object, written as given.
  std::optional<ChunkedDelivery> chunks{};
};

// A legacy-layout package: Vantorix/vantorix.exe (the recording game) and a data file.
ZipBuilder sample_game(const std::string& version_text);

class ReleaseFixture {
 public:
  ReleaseFixture();
  // The window's layout: the game and the receipt at their default locations below
  // LOCALAPPDATA, and a host as `host_options` ask.
  struct AtDefaultLocations {
    ReleaseHost::Options host_options;
  };
  explicit ReleaseFixture(const AtDefaultLocations& layout);

  // Serves `package` and a signed manifest describing it.
  void publish(const ReleaseSpec& spec, const ZipBuilder& package);
  // Serves a signed manifest for the package already served.
  void publish_manifest(const ReleaseSpec& spec);

  // The updater's console mode with the isolated directories and the host's manifest.
  struct Outcome {
    int exit_status;
    std::string standard_output;
    std::string standard_error;
  };
  // `updater` is the executable to run; the one of this build unless a test names another.
  Outcome run_updater(std::vector<std::string> extra_arguments,
                      const std::filesystem::path& updater = VANTORIX_UPDATER_EXECUTABLE) const;
  // The same with the manifest at another URL.
  Outcome run_updater_from(const std::string& manifest_url, std::vector<std::string> extra_arguments) const;
  // The same with the release host unreachable: nothing listens where the manifest is sought.
  Outcome run_updater_offline(std::vector<std::string> extra_arguments) const;
  // The same under strace with `strace_arguments` (output, filters, fault injection).
  Outcome run_updater_traced(std::vector<std::string> strace_arguments, std::vector<std::string> extra_arguments) const;
  // The same with standard error on a terminal.
  Outcome run_updater_on_terminal(std::vector<std::string> extra_arguments) const;

  std::size_t package_requests() const;
  std::optional<InstallReceipt> receipt() const;
  // What an installation may change: the game tree and the receipt's bytes.
  struct Snapshot {
    std::map<std::string, std::string> game_tree;
    std::string receipt_bytes;
    bool operator==(const Snapshot&) const = default;
  };
  Snapshot snapshot() const;
  // What an installation may leave beside the game directory and the receipt: names in the
  // install parent other than the game directory and the lock file, and in the state directory
  // other than the receipt, each as "games/NAME" or "state/NAME".
  std::vector<std::string> leftovers() const;

  TempDir scratch;
  ReleaseHost host;
  std::filesystem::path install_parent;
  std::filesystem::path install_dir;
  std::filesystem::path state_dir;
  std::filesystem::path game_log;
  // What the runs pass as --install-dir: the game directory, spelt as a test chooses.
  std::string install_dir_option;

 private:
  Outcome run(std::vector<std::string> command, const std::string& manifest_url,
              std::vector<std::string> extra_arguments, ErrorStream error_stream = ErrorStream::file) const;

  void set_environment();
  EnvironmentOverride environment_;
};

}  // namespace vantorix::testing
