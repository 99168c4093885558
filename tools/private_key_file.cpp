/*
 * Writes and reads private key files and keeps the two kinds of key from being mixed up. A file
 * with a header is judged by that header alone. A bare seed carries no kind, so it is compared
 * with the public keys built into the program, first as if it were a public key itself and then
 * through the public key derived from it.
 */
#include "private_key_file.hpp"

#include <iostream>
#include <vector>

#include "build_settings.hpp"
#include "platform/whole_files.hpp"
#include "support/key_id.hpp"
#include "support/signing_key.hpp"
#include "support/text.hpp"
#include "system_support/display_path.hpp"

namespace vantorix::tools {
namespace {

std::string header(KeyKind kind) { return "vantorix " + std::string(key_kind_name(kind)) + " private key"; }

KeyKind other_kind(KeyKind kind) { return kind == KeyKind::release ? KeyKind::publisher : KeyKind::release; }

// Release keys are listed under the setting named updater_public_key. Either setting may hold
// several keys, separated by commas.
std::string_view trusted_keys(KeyKind kind) {
  return kind == KeyKind::release ? build_settings::updater_public_key : build_settings::publisher_public_key;
}

// Compares text exactly, so the hexadecimal digits must be written in the same case as in the
// build setting.
bool is_trusted(std::string_view public_key_hex, KeyKind kind) {
  for (const std::string_view key : split(trusted_keys(kind), ',')) {
    if (key == public_key_hex) return true;
  }
  return false;
}

// The lines of a text file whose last line may end with a line feed.
std::vector<std::string_view> lines_of(std::string_view text) {
  if (text.ends_with('\n')) text.remove_suffix(1);
  return split(text, '\n');
}

std::string wrong_kind(const std::string& file, KeyKind found, KeyKind wanted) {
  return file + " is a " + std::string(key_kind_name(found)) + " key, not a " + std::string(key_kind_name(wanted)) +
         " key: " +
         (wanted == KeyKind::release ? "sign manifests with the release private key"
                                     : "sign updater executables with the publisher private key");
}

Result<std::string> read_bare_seed(const std::string& seed, const std::string& file, KeyKind wanted) {
  // This test runs before the text is used as a seed: a public key is also 64 hexadecimal
  // characters, so its form alone does not give it away.
  if (is_trusted(seed, KeyKind::release) || is_trusted(seed, KeyKind::publisher)) {
    return fail(file + " holds a public key (id " + key_id(seed) + "), not a private key: give --key the private key file");
  }
  VTX_ASSIGN_OR_RETURN(const SigningKey key, SigningKey::from_seed_hex(seed));
  // A key listed under both kinds is accepted, hence the second condition. A key in neither list
  // also passes and gets only the warning.
  if (is_trusted(key.public_key_hex(), other_kind(wanted)) && !is_trusted(key.public_key_hex(), wanted)) {
    return fail(wrong_kind(file, other_kind(wanted), wanted));
  }
  std::cerr << "warning: " << file << " does not say what kind of key it holds; add the line \"" << header(wanted)
            << "\" above the key\n";
  return seed;
}

}  // namespace

std::string_view key_kind_name(KeyKind kind) { return kind == KeyKind::release ? "release" : "publisher"; }

std::string private_key_file_text(KeyKind kind, std::string_view seed_hex) {
  return header(kind) + "\n" + std::string(seed_hex) + "\n";
}

Result<std::string> read_private_key(const std::filesystem::path& path, KeyKind wanted) {
  VTX_ASSIGN_OR_RETURN(const std::string text, platform::read_file(path));
  const std::string file = "key file " + display_path(path);
  const std::vector<std::string_view> lines = lines_of(text);
  if (lines.size() == 1) return read_bare_seed(std::string(lines[0]), file, wanted);
  if (lines.size() == 2) {
    for (const KeyKind kind : {KeyKind::release, KeyKind::publisher}) {
      // The whole header line must match: an extra space makes the file fall through to the
      // refusal at the end.
      if (lines[0] != header(kind)) continue;
      if (kind != wanted) return fail(wrong_kind(file, kind, wanted));
      return std::string(lines[1]);
    }
  }
  return fail(file + " is not a private key file: give --key a file that vantorix-release keygen wrote");
}

}  // namespace vantorix::tools
