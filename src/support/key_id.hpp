#pragma once

#include <string>
#include <string_view>

namespace vantorix {

// The id of an Ed25519 public key given as 64 hexadecimal characters: the first 16 hex digits
// of the SHA-256 of its 32 bytes. Short enough to read out, long enough that two keys of one
// project never share it. "(not a key)" for text that does not decode to 32 bytes.
std::string key_id(std::string_view public_key_hex);

// The ids of keys separated by commas, joined by ", ".
std::string key_id_list(std::string_view public_keys_hex);

}  // namespace vantorix
