/*
 * Makes a key pair, writes its halves to two new files and prints the public key with its kind and
 * key id. The optional --kind is taken out of the arguments first, and what remains goes to the
 * common option parser. The private file is written before the public one and removed again if the
 * second write fails.
 */
#include <iostream>
#include <span>

#include "command_options.hpp"
#include "platform/file.hpp"
#include "platform/file_system.hpp"
#include "private_key_file.hpp"
#include "release_channel/release_signature.hpp"
#include "support/key_id.hpp"
#include "support/text.hpp"
#include "system_support/display_path.hpp"

namespace vantorix::tools {
namespace {

constexpr std::string_view usage = "keygen [--kind release|publisher] --out-private FILE --out-public FILE";

// Key files are never overwritten: losing a release key to a typo cannot be undone.
Status write_key_file(const std::filesystem::path& path, const std::string& text, bool owner_only) {
  VTX_ASSIGN_OR_RETURN(platform::File file, platform::File::create_new(path, owner_only));
  VTX_TRY(file.write_all(std::as_bytes(std::span(text))));
  // The result of closing is returned, since a write error may show up only then.
  return file.close();
}

std::string subject(std::string_view what, const std::filesystem::path& path) {
  return std::string(what) + " " + quoted_literal(display_path(path));
}

// Moves everything but --kind and its value to `rest`, in order. A second --kind, one without a
// value or an unknown value gives nothing; without --kind the key is a release key.
std::optional<KeyKind> parse_kind(Arguments arguments, std::vector<std::string>& rest) {
  KeyKind kind = KeyKind::release;
  bool given = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] != "--kind") {
      rest.push_back(arguments[i]);
      continue;
    }
    if (given || i + 1 == arguments.size()) return std::nullopt;
    given = true;
    // Stepping over the value here keeps it out of `rest`, where it would look like a positional
    // argument and be refused.
    const std::string& value = arguments[++i];
    if (value == "publisher") {
      kind = KeyKind::publisher;
    } else if (value != "release") {
      return std::nullopt;
    }
  }
  return kind;
}

}  // namespace

int keygen_command(Arguments arguments) {
  std::vector<std::string> rest;
  const std::optional<KeyKind> kind = parse_kind(arguments, rest);
  const auto options = parse_command_options(rest, {"--out-private", "--out-public"});
  if (!kind.has_value() || !options.has_value() || !options->positional.empty()) return usage_error(usage);
  const std::filesystem::path private_path = options->values.find("--out-private")->second;
  const std::filesystem::path public_path = options->values.find("--out-public")->second;

  Result<release_channel::ReleaseKeyPair> pair = release_channel::generate_release_key_pair();
  if (!pair.has_value()) return report_failure(std::move(pair).error(), "generate key");
  // The last argument asks for a file only its owner can use; the public half below passes false.
  if (Status written = write_key_file(private_path, private_key_file_text(*kind, pair->seed_hex), true);
      !written.has_value()) {
    return report_failure(std::move(written).error(), subject("write private key", private_path));
  }
  // Giving the same path for both halves ends here too: create_new meets the private file just
  // written, and that file is removed.
  if (Status written = write_key_file(public_path, pair->public_key_hex + "\n", false); !written.has_value()) {
    // A private key without its public half is of no use; it is not left behind.
    (void)platform::remove_all(private_path);
    return report_failure(std::move(written).error(), subject("write public key", public_path));
  }
  std::cout << pair->public_key_hex << "\n" << key_kind_name(*kind) << " key id " << key_id(pair->public_key_hex) << "\n";
  return 0;
}

}  // namespace vantorix::tools
