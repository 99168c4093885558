/*
 * Signs an executable by appending a signature to it, and checks such a signature against a list
 * of public keys. Signing reads the key, then checks the file's format, and appends last, so a
 * wrong key file or format is reported before the append is tried. Verification makes no format
 * check of its own and leaves the answer to the platform code.
 */
#include <iostream>
#include <string_view>
#include <vector>

#include "command_options.hpp"
#include "platform/appended_signature.hpp"
#include "private_key_file.hpp"
#include "support/text.hpp"
#include "system_support/display_path.hpp"
#include "updater_executable_check.hpp"

namespace vantorix::tools {
namespace {

std::string subject(std::string_view what, const std::filesystem::path& path) {
  return std::string(what) + " " + quoted_literal(display_path(path));
}

// The trailer is what updaters on POSIX systems check; on anything else (a manifest, a
// package) it would only damage the file, and Windows updaters check Authenticode instead.
Status require_signable_executable(const std::filesystem::path& executable) {
  // A file whose format cannot be read ends here with that error, apart from one that was read and
  // is of an unknown format.
  VTX_ASSIGN_OR_RETURN(const ExecutableFormat format, read_executable_format(executable));
  switch (format) {
    case ExecutableFormat::elf:
      return {};
    case ExecutableFormat::portable_executable:
      return fail("a Windows executable, which Windows updaters trust by its Authenticode signature: sign it with "
                  "the publisher's code-signing certificate instead");
    case ExecutableFormat::unknown:
      break;
  }
  // Reached by break rather than from a default label, so a value that matches no case is refused
  // as well.
  return fail("not an executable of this system: give sign-executable the updater executable");
}

}  // namespace

int sign_executable_command(Arguments arguments) {
  const auto options = parse_command_options(arguments, {"--key"});
  if (!options.has_value() || options->positional.size() != 1) {
    return usage_error("sign-executable --key PRIVATE-KEY-FILE FILE");
  }
  const std::filesystem::path key_path = options->values.find("--key")->second;
  const std::filesystem::path executable = options->positional[0];
  // Asks for the publisher kind, which keygen writes only under --kind publisher; its default is a
  // release key.
  Result<std::string> seed = read_private_key(key_path, KeyKind::publisher);
  if (!seed.has_value()) return report_failure(std::move(seed).error(), subject("read private key", key_path));
  if (Status format = require_signable_executable(executable); !format.has_value()) {
    return report_failure(std::move(format).error(), subject("sign executable", executable));
  }
  if (Status signed_file = platform::append_executable_signature(executable, *seed); !signed_file.has_value()) {
    return report_failure(std::move(signed_file).error(), subject("sign executable", executable));
  }
  return 0;
}

int verify_executable_command(Arguments arguments) {
  const auto options = parse_command_options(arguments, {"--public-key"});
  if (!options.has_value() || options->positional.size() != 1) {
    return usage_error("verify-executable --public-key HEX[,HEX...] FILE");
  }
  const std::filesystem::path executable = options->positional[0];
  const std::string& key_list = options->values.find("--public-key")->second;
  // The keys are string views, so the option text they were split from must stay alive until the
  // check is done. "A,B" offers two keys.
  const std::vector<std::string_view> keys = split(key_list, ',');
  Result<bool> trusted = platform::has_trusted_appended_signature(executable, keys);
  // An error means the check could not be carried out; false, handled next, means it was and the
  // signature is not trusted.
  if (!trusted.has_value()) return report_failure(std::move(trusted).error(), subject("verify executable", executable));
  if (!*trusted) {
    return report_failure(Error::message("executable signature is not trusted"),
                          subject("verify executable", executable));
  }
  std::cout << "executable signature is valid\n";
  return 0;
}

}  // namespace vantorix::tools
