#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantorix::package_reading {

// Turns an archive entry name into a relative path that cannot leave the directory it is
// joined to: components are split at "/" and "\", a drive or UNC prefix and a leading root
// are dropped, "." is dropped and ".." removes the component before it. Returns the
// components joined with "/" (empty when none remain), or nothing when the name holds a NUL
// character or a ".." has nothing before it to remove.
std::optional<std::string> safe_relative_path(std::string_view entry_name);

}  // namespace vantorix::package_reading
