#include <iostream>
#include <optional>
#include <string>

#include "commands.hpp"
#include "game_executable_check.hpp"
#include "platform/file_system.hpp"
#include "release_preflight.hpp"
#include "support/text.hpp"
#include "system_support/display_path.hpp"
#include "write_package.hpp"

namespace vantorix::tools {
namespace {

struct PackageRequest {
  std::string tree;
  std::string package;
  std::optional<ElectronTree> electron_tree;
};

std::optional<PackageRequest> parse_request(Arguments arguments) {
  std::optional<std::string> tree;
  std::optional<std::string> package;
  std::optional<ElectronTree> electron_tree;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const bool has_value = i + 1 < arguments.size();
    if (arguments[i] == "--out" && has_value && !package.has_value()) {
      package = arguments[++i];
    } else if (arguments[i] == "--electron-executable" && has_value && !electron_tree.has_value()) {
      electron_tree = ElectronTree{arguments[++i], ""};
    } else if (!arguments[i].starts_with("--") && !tree.has_value()) {
      tree = arguments[i];
    } else {
      return std::nullopt;
    }
  }
  if (!tree.has_value() || !package.has_value()) return std::nullopt;
  return PackageRequest{*tree, *package, electron_tree};
}

// The tree is checked where the player's updater will look, before and after packaging: the
// package is read back with the updater's own extraction, and removed when it fails there.
// What is no directory is left to write_package to refuse.
Status make_package(const PackageRequest& request) {
  const Result<platform::FileMetadata> tree = platform::metadata_follow(request.tree);
  if (tree.has_value() && tree->kind == platform::FileKind::directory) {
    VTX_TRY(check_game_executable(request.tree, request.electron_tree, "game folder " + display_path(request.tree)));
  }
  VTX_TRY(write_package(request.tree, request.package));
  if (Result<std::string> read_back = preflight_package(request.package, request.electron_tree);
      !read_back.has_value()) {
    (void)platform::remove_all(request.package);
    return fail(std::move(read_back).error());
  }
  return {};
}

}  // namespace

int package_command(Arguments arguments) {
  const std::optional<PackageRequest> request = parse_request(arguments);
  if (!request.has_value()) {
    std::cerr << "usage: vantorix-release " << package_command_usage << "\n";
    return 2;
  }
  if (Status made = make_package(*request); !made.has_value()) {
    std::cerr << "vantorix-release: " << std::move(made).error().context("package " + display_path(request->tree)).to_string()
              << "\n";
    return 1;
  }
  return 0;
}

}  // namespace vantorix::tools
