#include <iostream>

#include "command_options.hpp"
#include "platform/whole_files.hpp"
#include "release_channel/release_signature.hpp"
#include "support/key_id.hpp"
#include "support/text.hpp"
#include "system_support/display_path.hpp"

namespace vantorix::tools {

// The same strict check the updater applies to the release manifest, with the given keys;
// it names the key that verified the signature.
int verify_command(Arguments arguments) {
  const auto options = parse_command_options(arguments, {"--public-key"});
  if (!options.has_value() || options->positional.size() != 1) return usage_error("verify --public-key HEX[,HEX...] FILE");
  const std::filesystem::path file_path = options->positional[0];
  std::filesystem::path signature_path = file_path;
  signature_path += ".sig";
  const std::string subject = "verify " + quoted_literal(display_path(file_path));
  const std::string& keys = options->values.find("--public-key")->second;

  Result<std::string> message = platform::read_file(file_path);
  if (!message.has_value()) return report_failure(std::move(message).error(), subject);
  Result<std::string> signature = platform::read_file(signature_path);
  if (!signature.has_value()) {
    return report_failure(std::move(signature).error().context("read " + quoted_literal(display_path(signature_path))),
                          subject);
  }
  Status verified = release_channel::verify_release_signature(keys, *message, *signature, "--public-key gives keys");
  if (!verified.has_value()) return report_failure(std::move(verified).error(), subject);
  // One of the keys verified it.
  std::cout << "signature is valid, by key "
            << key_id(*release_channel::verifying_release_key(keys, *message, *signature)) << "\n";
  return 0;
}

}  // namespace vantorix::tools
