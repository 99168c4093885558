#include "release_channel/url.hpp"

#include <curl/curl.h>
#include <idn2.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "support/text.hpp"

namespace vantorix::release_channel {
namespace {

// Schemes the parser does not know still parse, so the host policy (not the parser) is
// what refuses them, and refuses them with its own message.
constexpr unsigned int parse_flags = CURLU_NON_SUPPORT_SCHEME;

std::unexpected<Error> parser_failure(CURLUcode code) { return fail(curl_url_strerror(code)); }

// Hands `text` to the parser, which reads up to the first NUL: text with an embedded NUL
// would be judged by its prefix alone, so it is refused whole.
CURLUcode set_url(CURLU* handle, std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return CURLUE_MALFORMED_INPUT;
  const std::string terminated(text);
  return curl_url_set(handle, CURLUPART_URL, terminated.c_str(), parse_flags);
}

// A part of the URL, or nullopt when the URL has none.
std::optional<std::string> get_part(CURLU* handle, CURLUPart part) {
  char* value = nullptr;
  if (curl_url_get(handle, part, &value, 0) != CURLUE_OK || value == nullptr) return std::nullopt;
  std::string copy(value);
  curl_free(value);
  return copy;
}

std::string ascii_lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return text;
}

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The ASCII (punycode) form of an international host name, with the same mapping that
// libcurl applies before it connects. A name that has no such form keeps its own text
// (made readable); it cannot equal an ASCII name then.
std::string international_host_to_ascii(const std::string& host) {
  char* ascii = nullptr;
  int code = idn2_to_ascii_8z(host.c_str(), &ascii, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
  if (code == IDN2_DISALLOWED) code = idn2_to_ascii_8z(host.c_str(), &ascii, IDN2_TRANSITIONAL);
  if (code != IDN2_OK || ascii == nullptr) return lossy_utf8(ascii_lower(host));
  std::string converted = ascii_lower(ascii);
  idn2_free(ascii);
  return converted;
}

}  // namespace

void Url::Deleter::operator()(Curl_URL* handle) const { curl_url_cleanup(handle); }

Result<Url> Url::parse(std::string_view text) {
  CURLU* handle = curl_url();
  if (handle == nullptr) return parser_failure(CURLUE_OUT_OF_MEMORY);
  Url url(handle);
  if (const CURLUcode code = set_url(handle, text); code != CURLUE_OK) return parser_failure(code);
  return url;
}

Result<Url> Url::resolve(std::string_view reference) const {
  // Setting a URL on a handle that already holds one resolves it as a reference against it.
  CURLU* handle = curl_url_dup(handle_.get());
  if (handle == nullptr) return parser_failure(CURLUE_OUT_OF_MEMORY);
  Url resolved(handle);
  if (const CURLUcode code = set_url(handle, reference); code != CURLUE_OK) return parser_failure(code);
  return resolved;
}

Url::Url(const Url& other) {
  if (other.handle_ == nullptr) return;  // a moved-from URL copies as one
  handle_.reset(curl_url_dup(other.handle_.get()));
  // Duplication only fails when memory is exhausted, which the program does not survive anyway.
  if (handle_ == nullptr) std::abort();
}

Url& Url::operator=(const Url& other) {
  if (this != &other) *this = Url(other);
  return *this;
}

Url::~Url() = default;

std::string Url::text() const { return get_part(handle_.get(), CURLUPART_URL).value_or(""); }

std::string Url::scheme() const { return ascii_lower(get_part(handle_.get(), CURLUPART_SCHEME).value_or("")); }

std::string Url::host() const {
  // The parser hands the host back as it was written.
  std::optional<std::string> host = get_part(handle_.get(), CURLUPART_HOST);
  if (!host.has_value()) return "";
  if (is_ascii(*host)) return ascii_lower(std::move(*host));
  return international_host_to_ascii(*host);
}

bool Url::has_query_or_fragment() const {
  return get_part(handle_.get(), CURLUPART_QUERY).has_value() || get_part(handle_.get(), CURLUPART_FRAGMENT).has_value();
}

bool Url::has_host() const { return get_part(handle_.get(), CURLUPART_HOST).has_value(); }

}  // namespace vantorix::release_channel
