/*
 * Turns a game folder into a package file from the command line. The arguments are parsed into a
 * complete request or none at all, and none prints the usage text and exits with 2. A failure
 * while packaging is reported together with the folder it concerns and exits with 1, so a script
 * can tell a mistyped command from a failed run.
 */
#include <iostream>
#include <optional>
#include <string>

#include "commands.hpp"
#include "game_folder_package.hpp"
#include "support/text.hpp"
#include "system_support/display_path.hpp"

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
    // A repeated option, or one without a value, matches no branch and reaches the final else:
    // `--out a.zip --out b.zip` is refused instead of the last value winning.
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

}  // namespace

int package_command(Arguments arguments) {
  const std::optional<PackageRequest> request = parse_request(arguments);
  if (!request.has_value()) {
    std::cerr << "usage: vantorix-release " << package_command_usage << "\n";
    return 2;
  }
  if (Status made = package_game_folder(request->tree, request->package, request->electron_tree); !made.has_value()) {
    std::cerr << "vantorix-release: " << std::move(made).error().context("package " + display_path(request->tree)).to_string()
              << "\n";
    return 1;
  }
  return 0;
}

}  // namespace vantorix::tools
