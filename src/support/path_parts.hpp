#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace vantorix {

// The components of a path as a comparison sees them: "." components and the empty name
// after a trailing separator are left out, so "/a/./b/" and "/a/b" have the same parts.
std::vector<std::filesystem::path> path_components(const std::filesystem::path& path);

// The path rebuilt from its root and its components: "/a/./b/" becomes "/a/b". ".." is kept,
// since what it means depends on the links on the way.
std::filesystem::path normal_form(const std::filesystem::path& path);

// The path without its last component, or none when no component below a root is left
// ("/" and "" have no parent).
std::optional<std::filesystem::path> parent_directory(const std::filesystem::path& path);

// The last component when it is a plain name (not a root and not "..").
std::optional<std::filesystem::path> final_name(const std::filesystem::path& path);

}  // namespace vantorix
