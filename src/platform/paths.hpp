#pragma once

// Paths as the program spells them, and the forms the system calls receive.

#include <filesystem>
#include <string>
#include <string_view>

#include "support/error.hpp"

namespace vantorix::platform {

using Path = std::filesystem::path;

// Paths are UTF-8 text everywhere outside this layer. Where the system spells names in
// UTF-16, a name that is not valid UTF-16 (a lone surrogate) still round-trips: it is
// carried as the generalised UTF-8 form of its code units.
Path path_from_utf8(std::string_view text);
std::string path_to_utf8(const Path& path);
// The form of `path` that the system calls receive: the path itself here; where plain
// paths are limited to 260 characters, the absolute path, in the "\\?\" form when it is
// too long for the plain one.
Path system_call_path(const Path& path);

// The canonical absolute form of an existing path, links resolved.
Result<Path> canonical_path(const Path& path);
// A relative path joined to the current working directory; an absolute one unchanged.
Result<Path> absolute_path(const Path& path);

}  // namespace vantorix::platform
