#pragma once

// The executable signature as updaters and release tools that predate version 2 of the
// trailer know it: one 80-byte trailer of an Ed25519ph signature over every byte before it,
// the count of those bytes and the magic "VTXSIG01", the outermost bytes of the file.

#include <filesystem>
#include <string>

namespace vantorix::testing {

// The check of such an updater: the file's last 80 bytes are a version 1 trailer whose
// signature verifies under `public_key_hex`.
bool trusted_by_version1_updater(const std::filesystem::path& executable, const std::string& public_key_hex);

// Appends one version 1 trailer over the whole file, as such a release tool signed.
void sign_as_version1_tool(const std::filesystem::path& executable, const std::string& seed_hex);

}  // namespace vantorix::testing
