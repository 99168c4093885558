#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "support/error.hpp"

namespace vantorix::tools {

// The "ProductVersion" text of the version resource (VS_VERSIONINFO, resource type 16) of a
// PE32+ image, found as Windows finds it: the resource data directory, mapped through the
// section table, its type, name and language levels, then the StringFileInfo tables of the
// version block. None when the image has no version resource or the resource names no
// product version. Offsets that leave the image or the block fail with
// "version resource is malformed".
Result<std::optional<std::string>> read_product_version_resource(const std::filesystem::path& executable);

}  // namespace vantorix::tools
