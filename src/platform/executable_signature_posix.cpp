/*
 * Splits the comma-separated publisher keys once per process and checks an executable's appended
 * signature against them. An error from the check keeps its cause under added context, while a
 * plain false becomes the not-trusted failure.
 */
#include <string_view>
#include <vector>

#include "build_settings.hpp"
#include "platform/appended_signature.hpp"
#include "platform/executable_signature.hpp"
#include "support/text.hpp"

namespace vantorix::platform {

Status verify_platform_signature(const Path& executable) {
  static const std::vector<std::string_view> publisher_keys = split(build_settings::publisher_public_key, ',');
  Result<bool> trusted = platform::has_trusted_appended_signature(executable, publisher_keys);
  if (!trusted.has_value()) return fail(std::move(trusted).error().context("run Windows updater signature verification"));
  if (!*trusted) return fail("Windows updater signature is not trusted");
  return {};
}

}  // namespace vantorix::platform
