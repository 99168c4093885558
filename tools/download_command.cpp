/*
 * Builds a ReleaseArtifact from the command line in place of a manifest entry and hands it to the
 * release channel's download. Wrong arguments end in the usage text before a client is built;
 * later failures are reported under one subject that names the URL.
 */
#include <charconv>

#include "command_options.hpp"
#include "release_channel/package_download.hpp"
#include "support/text.hpp"
#include "system_support/display_path.hpp"

namespace vantorix::tools {

// Fetches a published package exactly as the updater does (same client, same bounds, same
// checks), so a release can be tried against its manifest entry before players get it.
int download_command(Arguments arguments) {
  constexpr std::string_view usage = "download --size BYTES --sha256 HEX URL FILE";
  const auto options = parse_command_options(arguments, {"--size", "--sha256"});
  if (!options.has_value() || options->positional.size() != 2) return usage_error(usage);
  // Dereferenced without a test: parse_command_options must yield nothing when a listed option is
  // missing.
  const std::string& size_text = options->values.find("--size")->second;
  ReleaseArtifact artifact;
  const auto [end, error] = std::from_chars(size_text.data(), size_text.data() + size_text.size(), artifact.size);
  // from_chars stops at the first character it cannot use, so the end is compared too: "12MB"
  // reads 12, stops at "M" and is refused.
  if (error != std::errc() || end != size_text.data() + size_text.size()) return usage_error(usage);
  artifact.sha256 = options->values.find("--sha256")->second;
  const std::string& url_text = options->positional[0];
  const std::filesystem::path destination = options->positional[1];
  // The name comes from the destination, not from the URL.
  artifact.filename = display_path(destination.filename());
  const std::string subject = "download " + quoted_literal(url_text);

  Result<release_channel::Url> url = release_channel::Url::parse(url_text);
  if (!url.has_value()) return report_failure(std::move(url).error().context("parse URL"), subject);
  Result<release_channel::ReleaseClient> client = release_channel::build_release_client();
  if (!client.has_value()) return report_failure(std::move(client).error(), subject);
  if (Status done = release_channel::download_package(*client, *url, artifact, destination); !done.has_value()) {
    return report_failure(std::move(done).error(), subject);
  }
  return 0;
}

}  // namespace vantorix::tools
