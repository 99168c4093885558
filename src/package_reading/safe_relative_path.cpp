#include "package_reading/safe_relative_path.hpp"

#include <vector>

namespace vantorix::package_reading {
namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Removes and returns the component at the front of `rest`, and the separators after it.
std::string_view take_component(std::string_view& rest) {
  std::size_t end = 0;
  while (end < rest.size() && !is_separator(rest[end])) ++end;
  const std::string_view component = rest.substr(0, end);
  while (end < rest.size() && is_separator(rest[end])) ++end;
  rest.remove_prefix(end);
  return component;
}

bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower_case) {
  if (text.size() != lower_case.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    if (c != lower_case[i]) return false;
  }
  return true;
}

bool starts_with_drive(std::string_view name) {
  return name.size() >= 2 && name[1] == ':' &&
         ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

// Drops what a Windows path would resolve before its first ordinary component: a drive
// ("C:"), a UNC share ("\\server\share"), or a device or verbatim prefix ("\\.\X",
// "\\?\C:", "\\?\UNC\server\share"). Whatever stays is relative or starts at a root.
std::string_view without_prefix(std::string_view name) {
  if (starts_with_drive(name)) return name.substr(2);
  if (name.size() < 2 || !is_separator(name[0]) || !is_separator(name[1])) return name;
  std::string_view rest = name.substr(2);
  const std::string_view first = take_component(rest);
  if (first == "?" || first == ".") {
    const std::string_view second = take_component(rest);
    if (first == "?" && equals_ignoring_ascii_case(second, "unc")) {
      take_component(rest);  // server
      take_component(rest);  // share
    }
  } else {
    take_component(rest);  // share; `first` was the server
  }
  return rest;
}

}  // namespace

std::optional<std::string> safe_relative_path(std::string_view entry_name) {
  if (entry_name.find('\0') != std::string_view::npos) return std::nullopt;

  std::string_view rest = without_prefix(entry_name);
  std::vector<std::string_view> components;
  while (!rest.empty()) {
    const std::string_view component = take_component(rest);
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      if (components.empty()) return std::nullopt;
      components.pop_back();
      continue;
    }
    components.push_back(component);
  }

  std::string path;
  for (const std::string_view component : components) {
    if (!path.empty()) path += '/';
    path += component;
  }
  return path;
}

}  // namespace vantorix::package_reading
