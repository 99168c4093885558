#include "command_options.hpp"
#include "platform/file_system.hpp"
#include "platform/processes.hpp"
#include "platform/whole_files.hpp"
#include "private_key_file.hpp"
#include "records/manifest.hpp"
#include "release_channel/release_signature.hpp"
#include "support/text.hpp"
#include "system_support/display_path.hpp"

namespace vantorix::tools {
namespace {

constexpr std::string_view usage = "sign --key PRIVATE-KEY-FILE FILE";

// FILE.sig is replaced in one step, so a published signature is never seen half written.
Status write_signature(const std::filesystem::path& signature_path, const std::string& signature) {
  const std::string process = std::to_string(platform::process_id());
  std::filesystem::path temporary = signature_path;
  temporary += ".";
  temporary += process;
  temporary += ".tmp";
  VTX_TRY(platform::write_file(temporary, signature));
  if (Status renamed = platform::rename_replace(temporary, signature_path); !renamed.has_value()) {
    // The rename's failure is the one to report; a temporary left behind only takes space.
    (void)platform::remove_all(temporary);
    return renamed;
  }
  return {};
}

// A release manifest is signed only while the updater would accept it: one that has expired
// by this machine's clock, say, would reach players signed and refused. Other files are
// signed as they are.
Status check_manifest_to_sign(std::string_view bytes) {
  const Result<ReleaseManifest> manifest = parse_release_manifest(bytes);
  if (!manifest.has_value()) return {};
  if (Status valid = validate_release_manifest(*manifest); !valid.has_value()) {
    return fail(std::move(valid).error().context("refusing to sign a release manifest that the updater refuses"));
  }
  return {};
}

}  // namespace

int sign_command(Arguments arguments) {
  const auto options = parse_command_options(arguments, {"--key"});
  if (!options.has_value() || options->positional.size() != 1) return usage_error(usage);
  const std::filesystem::path key_path = options->values.find("--key")->second;
  const std::filesystem::path file_path = options->positional[0];
  const std::string file_subject = "sign " + quoted_literal(display_path(file_path));

  Result<std::string> seed = read_private_key(key_path, KeyKind::release);
  if (!seed.has_value()) {
    return report_failure(std::move(seed).error(), "read private key " + quoted_literal(display_path(key_path)));
  }
  Result<std::string> message = platform::read_file(file_path);
  if (!message.has_value()) return report_failure(std::move(message).error(), file_subject);
  if (Status signable = check_manifest_to_sign(*message); !signable.has_value()) {
    return report_failure(std::move(signable).error(), file_subject);
  }
  Result<std::string> signature = release_channel::sign_release_bytes(*seed, *message);
  if (!signature.has_value()) return report_failure(std::move(signature).error(), file_subject);
  std::filesystem::path signature_path = file_path;
  signature_path += ".sig";
  if (Status written = write_signature(signature_path, *signature); !written.has_value()) {
    return report_failure(std::move(written).error(), "write signature " + quoted_literal(display_path(signature_path)));
  }
  return 0;
}

}  // namespace vantorix::tools
