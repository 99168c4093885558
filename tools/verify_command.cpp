#include <iostream>

#include "command_options.hpp"
#include "platform/whole_files.hpp"
#include "preflight_options.hpp"
#include "records/manifest.hpp"
#include "release_channel/release_signature.hpp"
#include "support/key_id.hpp"
#include "support/text.hpp"
#include "system_support/display_path.hpp"

namespace vantorix::tools {
namespace {

constexpr std::string_view usage = "verify --public-key HEX[,HEX...] [--now YYYY-MM-DDTHH:MM:SSZ] FILE";

struct VerifyRequest {
  std::filesystem::path file;
  std::string public_keys;
  PreflightOptions clock;  // only --now
};

std::optional<VerifyRequest> parse_request(Arguments arguments) {
  VerifyRequest request;
  std::optional<std::string> keys;
  const std::optional<std::filesystem::path> file =
      parse_file_and_options(arguments, [&](const std::string& option, const std::string& value) {
        if (option != "--public-key" && option != "--now") return false;
        std::optional<std::string>& slot = option == "--public-key" ? keys : request.clock.now;
        if (slot.has_value()) return false;  // given twice
        slot = value;
        return true;
      });
  if (!file.has_value() || !keys.has_value()) return std::nullopt;
  request.file = *file;
  request.public_keys = *keys;
  return request;
}

// A signed release manifest that has expired is refused by every updater however valid its
// signature: judged like make-manifest and validate-manifest judge it. Other files have no expiry.
Status check_expiry(const VerifyRequest& request, const std::string& bytes) {
  const Result<ReleaseManifest> manifest = parse_release_manifest(bytes);
  if (!manifest.has_value()) return {};
  VTX_ASSIGN_OR_RETURN(const PreflightSettings settings, resolve_preflight_settings(request.clock));
  return check_release_expiry(*manifest, settings.now);
}

}  // namespace

// The same strict check the updater applies to the release manifest, with the given keys;
// it names the key that verified the signature.
int verify_command(Arguments arguments) {
  const std::optional<VerifyRequest> request = parse_request(arguments);
  if (!request.has_value()) return usage_error(usage);
  const std::filesystem::path& file_path = request->file;
  std::filesystem::path signature_path = file_path;
  signature_path += ".sig";
  const std::string subject = "verify " + quoted_literal(display_path(file_path));

  Result<std::string> message = platform::read_file(file_path);
  if (!message.has_value()) return report_failure(std::move(message).error(), subject);
  Result<std::string> signature = platform::read_file(signature_path);
  if (!signature.has_value()) {
    return report_failure(std::move(signature).error().context("read " + quoted_literal(display_path(signature_path))),
                          subject);
  }
  const std::string& keys = request->public_keys;
  Status verified = release_channel::verify_release_signature(keys, *message, *signature, "--public-key gives keys");
  if (!verified.has_value()) return report_failure(std::move(verified).error(), subject);
  if (Status current = check_expiry(*request, *message); !current.has_value()) {
    return report_failure(std::move(current).error(), subject);
  }
  // One of the keys verified it.
  std::cout << "signature is valid, by key "
            << key_id(*release_channel::verifying_release_key(keys, *message, *signature)) << "\n";
  return 0;
}

}  // namespace vantorix::tools
