#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "support/error.hpp"

namespace vantorix::tools {

// What a private key signs: release manifests, or updater executables.
enum class KeyKind { release, publisher };

// "release" or "publisher".
std::string_view key_kind_name(KeyKind kind);

// A private key file: a header line that names its kind, "vantorix release private key" or
// "vantorix publisher private key", then the 32-byte seed as 64 lower-case hexadecimal
// characters, each line ended by a line feed. Public key files stay bare hexadecimal text.
std::string private_key_file_text(KeyKind kind, std::string_view seed_hex);

// The seed of a private key file of kind `wanted`. A file of the other kind is refused, and
// so is the public key of a key this build trusts (the only public keys that can be told
// from a seed); each message says what to give instead. A bare seed, the form of older
// files, loads with a warning on standard error that says how to add the header, unless its
// public half is a key of the other kind this build trusts, which is refused.
Result<std::string> read_private_key(const std::filesystem::path& path, KeyKind wanted);

}  // namespace vantorix::tools
