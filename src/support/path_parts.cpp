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

std::optional<std::filesystem::path> parent_directory(const std::filesystem::path& path) {
  std::vector<std::filesystem::path> components = path_components(path);
  const bool only_a_root = components.size() == 1 && path.has_root_path();
  if (components.empty() || only_a_root) return std::nullopt;
  components.pop_back();
  std::filesystem::path parent;
  for (const std::filesystem::path& component : components) parent /= component;
  return parent;
}

std::optional<std::filesystem::path> final_name(const std::filesystem::path& path) {
  const std::vector<std::filesystem::path> components = path_components(path);
  if (components.empty()) return std::nullopt;
  const std::filesystem::path& last = components.back();
  const bool only_a_root = components.size() == 1 && path.has_root_path();
  if (only_a_root || last == "..") return std::nullopt;
  return last;
}

}  // namespace vantorix
