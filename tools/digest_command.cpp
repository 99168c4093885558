/*
 * Wraps a one-path command around a digest callback, keeping standard output for the digest alone
 * and sending usage and failures to standard error, so that a script can capture the output and
 * tell the outcomes apart by status.
 */
#include "digest_command.hpp"

#include <iostream>

#include "support/text.hpp"
#include "system_support/display_path.hpp"

namespace vantorix::tools {

int run_digest_command(Arguments arguments, std::string_view usage, std::string_view phrase, DigestFunction digest) {
  if (arguments.size() != 1) {
    std::cerr << "usage: vantorix-release " << usage << "\n";
    return 2;
  }
  const std::filesystem::path path(arguments[0]);
  Result<std::string> result = digest(path);
  if (!result.has_value()) {
    const std::string subject = std::string(phrase) + " " + quoted_literal(display_path(path));
    std::cerr << std::move(result).error().context(subject).to_string() << "\n";
    return 1;
  }
  std::cout << *result << "\n";
  return 0;
}

}  // namespace vantorix::tools
