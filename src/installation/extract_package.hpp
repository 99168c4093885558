#pragma once

#include <filesystem>

#include "support/error.hpp"

namespace vantorix::installation {

// Extracts the verified ZIP package below `staging_dir`/"extracted" and returns the single
// payload directory. Never writes outside the extraction root.
Result<std::filesystem::path> extract_package(const std::filesystem::path& package,
                                              const std::filesystem::path& staging_dir);

}  // namespace vantorix::installation
