#pragma once

#include <string>
#include <string_view>

namespace vantorix {

// What `PROGRAM --version` prints: the program and its version, then what the build trusts,
// one line each: the release host and the ids of the release and publisher keys.
std::string build_description(std::string_view program);

}  // namespace vantorix
