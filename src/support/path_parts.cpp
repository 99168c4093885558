#include "support/path_parts.hpp"

namespace vantorix {

std::vector<std::filesystem::path> path_components(const std::filesystem::path& path) {
  std::vector<std::filesystem::path> components;
  for (const std::filesystem::path& component : path) {
    if (component.empty() || component == ".") continue;
    components.push_back(component);
  }
  return components;
}

std::filesystem::path normal_form(const std::filesystem::path& path) {
  std::filesystem::path normal;
  for (const std::filesystem::path& component : path_components(path)) normal /= component;
  return normal;
}

namespace {

// The components below the root: "/" alone has none, and neither has "C:/", whose root is
// two components (a root name and a root directory).
std::vector<std::filesystem::path> names_below_root(const std::filesystem::path& path) {
  return path_components(path.relative_path());
}

}  // namespace

std::optional<std::filesystem::path> parent_directory(const std::filesystem::path& path) {
  std::vector<std::filesystem::path> names = names_below_root(path);
  if (names.empty()) return std::nullopt;
  names.pop_back();
  std::filesystem::path parent = path.root_path();
  for (const std::filesystem::path& name : names) parent /= name;
  return parent;
}

std::optional<std::filesystem::path> final_name(const std::filesystem::path& path) {
  const std::vector<std::filesystem::path> names = names_below_root(path);
  if (names.empty() || names.back() == "..") return std::nullopt;
  return names.back();
}

}  // namespace vantorix
