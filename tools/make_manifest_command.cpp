// make-manifest: writes latest.json for one or more packages.
//
//   vantorix-release make-manifest --release NAME --sequence N [--updater-version V]
//       [--expires-in DAYS] [--url-base URL] --out FILE
//       --package ZIP [--platform P] [--electron-executable PATH]
//                 [--chunk-index INDEX --chunk-store URL] [--package ZIP ...]
//       [--chunked INDEX --chunk-store URL [--platform P] ...]
//       [--updater FILE [--platform P] ...] [the preflight options]
//
// Each --package starts a game artifact and each --updater an updater artifact; --platform
// (default windows-x64) applies to the file before it, --electron-executable to the game
// package before it. --chunk-index names the chunk index of the same tree beside the ZIP
// package before it; --chunked starts a game artifact that is the chunk index itself, for a
// release without a ZIP package (which requires --updater-version 0.6.0 or newer). Every
// chunk index needs --chunk-store, the base URL of the chunk store (absolute or relative to
// the manifest, ending in "/"). A chunked artifact's payload descriptor is the index's
// executable and tree digest; beside a ZIP package, the package must hold the same tree.
// An Electron-tree package gets a payload whose tree digest is computed by extracting the
// package with the updater's own extraction code. Without --url-base the artifact URL is the bare file name, which the
// updater resolves next to the manifest. --expires-in writes an expiry that many days from
// now, after which updaters refuse the manifest until a freshly signed one replaces it.
// Nothing is written unless the release passes the preflight (release_preflight.hpp).

#include <algorithm>
#include <iostream>
#include <optional>

#include "commands.hpp"
#include "manifest_builder.hpp"
#include "platform/whole_files.hpp"
#include "preflight_options.hpp"

namespace vantorix::tools {
namespace {

struct ManifestSpec {
  ManifestContent content;
  std::filesystem::path out;
  PreflightOptions preflight;
};

Result<ManifestSpec> parse_arguments(Arguments arguments) {
  ManifestSpec spec;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& option = arguments[i];
    if (i + 1 >= arguments.size()) return fail(option + " requires a value");
    const std::string& value = arguments[++i];
    if (option == "--release") {
      spec.content.release = value;
    } else if (option == "--sequence") {
      VTX_ASSIGN_OR_RETURN(spec.content.sequence, parse_sequence(value));
    } else if (option == "--updater-version") {
      spec.content.updater_version = value;
    } else if (option == "--expires-in") {
      VTX_ASSIGN_OR_RETURN(spec.content.expires_in_days, parse_expiry_days(value));
    } else if (option == "--url-base") {
      spec.content.url_base = value;
    } else if (option == "--out") {
      spec.out = value;
    } else if (option == "--package" || option == "--updater" || option == "--chunked") {
      ManifestFile& file = spec.content.files.emplace_back();
      file.updater = option == "--updater";
      file.file = value;
      if (option == "--chunked") file.chunk_index = value;
    } else if (option == "--platform" && !spec.content.files.empty()) {
      spec.content.files.back().platform = value;
    } else if (option == "--electron-executable" && !spec.content.files.empty() && !spec.content.files.back().updater &&
               !spec.content.files.back().chunk_index) {
      spec.content.files.back().electron_executable = value;
    } else if (option == "--chunk-index" && !spec.content.files.empty() && !spec.content.files.back().updater &&
               !spec.content.files.back().chunk_index) {
      spec.content.files.back().chunk_index = value;
    } else if (option == "--chunk-store" && !spec.content.files.empty() && spec.content.files.back().chunk_index &&
               !spec.content.files.back().chunk_store) {
      spec.content.files.back().chunk_store = value;
    } else if (!take_preflight_option(option, value, spec.preflight)) {
      return fail("unexpected argument: " + option);
    }
  }
  const bool has_game_package =
      std::any_of(spec.content.files.begin(), spec.content.files.end(), [](const ManifestFile& file) { return !file.updater; });
  if (spec.content.release.empty() || spec.out.empty() || !has_game_package) {
    return fail("--release, --out and at least one --package are required");
  }
  for (const ManifestFile& file : spec.content.files) {
    if (file.chunk_index && !file.chunk_store) return fail("--chunk-store is required for every chunk index");
  }
  return spec;
}

Status make_manifest(Arguments arguments) {
  VTX_ASSIGN_OR_RETURN(const ManifestSpec spec, parse_arguments(arguments));
  VTX_ASSIGN_OR_RETURN(const PreflightSettings settings, resolve_preflight_settings(spec.preflight));
  VTX_ASSIGN_OR_RETURN(const std::string text, build_manifest(spec.content, settings));
  VTX_TRY_CONTEXT(platform::write_file(spec.out, text), "write " + spec.out.string());
  return {};
}

}  // namespace

int make_manifest_command(Arguments arguments) {
  if (Status made = make_manifest(arguments); !made.has_value()) {
    std::cerr << "vantorix-release make-manifest: " << made.error().to_string() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace vantorix::tools
