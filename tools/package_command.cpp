#include <iostream>
#include <optional>
#include <string>

#include "commands.hpp"
#include "support/text.hpp"
#include "system_support/display_path.hpp"
#include "write_package.hpp"

namespace vantorix::tools {

int package_command(Arguments arguments) {
  std::optional<std::string> tree;
  std::optional<std::string> package;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == "--out" && i + 1 < arguments.size() && !package.has_value()) {
      package = arguments[++i];
    } else if (!arguments[i].starts_with("--") && !tree.has_value()) {
      tree = arguments[i];
    } else {
      tree.reset();
      break;
    }
  }
  if (!tree.has_value() || !package.has_value()) {
    std::cerr << "usage: vantorix-release " << package_command_usage << "\n";
    return 2;
  }

  const Status written = write_package(*tree, *package);
  if (!written.has_value()) {
    Error error = written.error();
    std::cerr << "vantorix-release: " << std::move(error).context("package " + display_path(*tree)).to_string() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace vantorix::tools
