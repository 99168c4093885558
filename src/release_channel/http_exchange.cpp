#include "release_channel/http_exchange.hpp"

#include <string>

#include "build_settings.hpp"
#include "support/updater_version.hpp"

#ifdef VANTORIX_HAS_CA_BUNDLE
// The PEM bytes of VANTORIX_CA_BUNDLE, compiled in by the build.
namespace vantorix::embedded {
extern const unsigned char ca_bundle_pem[];
extern const std::size_t ca_bundle_pem_size;
}  // namespace vantorix::embedded
#endif

namespace vantorix::release_channel {
namespace {

// "Text/HTML; charset=UTF-8" gives "text/html".
std::string media_type_of(std::string_view content_type) {
  std::string_view type = content_type.substr(0, content_type.find(';'));
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
  while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.remove_prefix(1);
  std::string lower(type);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// What a player can do about a failed transfer, by the client library's own code.
FailureKind failure_kind_of(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
      return FailureKind::no_connection;
    case CURLE_OPERATION_TIMEDOUT:
      return FailureKind::timed_out;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      return FailureKind::certificate_refused;
    default:
      return FailureKind::unknown;
  }
}

// libcurl's process-wide state is set up once, on first use, by whichever thread gets there.
Status ensure_client_library() {
  static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (code != CURLE_OK) return fail(curl_easy_strerror(code));
  if ((curl_version_info(CURLVERSION_NOW)->features & CURL_VERSION_SSL) == 0) {
    return fail("libcurl was built without TLS support");
  }
  return {};
}

template <class Value>
Status set(CURL* handle, CURLoption option, Value value) {
  if (const CURLcode code = curl_easy_setopt(handle, option, value); code != CURLE_OK) {
    return fail(curl_easy_strerror(code));
  }
  return {};
}

}  // namespace

Result<EasyHandle> new_handle() {
  VTX_TRY(ensure_client_library());
  EasyHandle handle(curl_easy_init());
  if (handle == nullptr) return fail(curl_easy_strerror(CURLE_OUT_OF_MEMORY));
  return handle;
}

Status apply_client_settings(CURL* handle, const ClientLimits& limits, const char* protocol) {
  // Requests run on worker threads: no signals around name resolution.
  VTX_TRY(set(handle, CURLOPT_NOSIGNAL, 1L));
  VTX_TRY(set(handle, CURLOPT_USERAGENT, updater_user_agent));
  VTX_TRY(set(handle, CURLOPT_FOLLOWLOCATION, 0L));
  // Through a proxy tunnel the proxy's own reply must not pass for the release host's head.
  VTX_TRY(set(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L));
  VTX_TRY(set(handle, CURLOPT_PROTOCOLS_STR, protocol));
  // HTTP/2 when the host offers it during the TLS handshake, so that a session's requests
  // share one connection; a library built without it speaks HTTP/1.1.
  if (const CURLcode version = curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, long{CURL_HTTP_VERSION_2TLS});
      version != CURLE_OK && version != CURLE_UNSUPPORTED_PROTOCOL) {
    return fail(curl_easy_strerror(version));
  }
  VTX_TRY(set(handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits.connect.count())));
  // A speed below one byte a second for the whole window ends the transfer. This bounds
  // the wait for the response and every later pause in the body, never a transfer that
  // keeps delivering.
  VTX_TRY(set(handle, CURLOPT_LOW_SPEED_LIMIT, 1L));
  VTX_TRY(set(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.response.count())));
#ifdef VANTORIX_HAS_CA_BUNDLE
  {
    // A build that names its authorities trusts those alone, not the system directory too.
    curl_blob bundle{const_cast<unsigned char*>(embedded::ca_bundle_pem), embedded::ca_bundle_pem_size,
                     CURL_BLOB_NOCOPY};
    VTX_TRY(set(handle, CURLOPT_CAINFO_BLOB, &bundle));
    // A TLS back end without a certificate directory (Schannel) refuses the option as not
    // built in: there is no directory to leave out then.
    const CURLcode cleared = curl_easy_setopt(handle, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    if (cleared != CURLE_OK && cleared != CURLE_NOT_BUILT_IN) return fail(curl_easy_strerror(cleared));
  }
#endif
  return {};
}


size_t Exchange::on_header(char* data, size_t size, size_t count, void* self) {
  return static_cast<Exchange*>(self)->header_line(std::string_view(data, size * count));
}

size_t Exchange::on_body(char* data, size_t size, size_t count, void* self) {
  return static_cast<Exchange*>(self)->body_bytes(std::string_view(data, size * count));
}

Status Exchange::prepare(const ClientLimits& limits, const Url& url) {
  // The host policy admitted the URL's scheme and nothing else may be spoken; any scheme
  // other than http is tried as an https-only request, which libcurl refuses.
  VTX_TRY(apply_client_settings(handle_, limits, url.scheme() == "http" ? "http" : "https"));
  VTX_TRY(set(handle_, CURLOPT_ERRORBUFFER, error_buffer_));
  VTX_TRY(set(handle_, CURLOPT_HTTPGET, 1L));
  // The request is made with the very handle the policy judged.
  VTX_TRY(set(handle_, CURLOPT_CURLU, url.handle()));
  VTX_TRY(set(handle_, CURLOPT_HEADERFUNCTION, &Exchange::on_header));
  VTX_TRY(set(handle_, CURLOPT_HEADERDATA, static_cast<void*>(this)));
  VTX_TRY(set(handle_, CURLOPT_WRITEFUNCTION, &Exchange::on_body));
  VTX_TRY(set(handle_, CURLOPT_WRITEDATA, static_cast<void*>(this)));
  return {};
}

std::expected<void, GetFailure> Exchange::finish(CURLcode code) {
  // The buffer goes with this exchange, before the handle's next use.
  curl_easy_setopt(handle_, CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));
  if (reader_error_.has_value()) return std::unexpected(GetFailure{GetFailure::Stage::reader, std::move(*reader_error_)});
  if (code == CURLE_WRITE_ERROR && stopped_) return {};
  if (code != CURLE_OK) {
    const std::string detail = error_buffer_[0] != '\0' ? error_buffer_ : curl_easy_strerror(code);
    const auto stage = head_delivered_ ? GetFailure::Stage::body : GetFailure::Stage::request;
    return std::unexpected(GetFailure{stage, Error::message(detail).with_kind(failure_kind_of(code))});
  }
  if (!head_delivered_ && !deliver_head()) {
    return std::unexpected(GetFailure{GetFailure::Stage::reader, std::move(*reader_error_)});
  }
  return {};
}

long Exchange::status() const {
  long status = 0;
  curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

std::string Exchange::media_type() const {
  const char* content_type = nullptr;
  if (curl_easy_getinfo(handle_, CURLINFO_CONTENT_TYPE, &content_type) != CURLE_OK || content_type == nullptr) {
    return {};
  }
  return media_type_of(content_type);
}

bool Exchange::deliver_head() {
  head_delivered_ = true;
  curl_off_t length = -1;
  curl_easy_getinfo(handle_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  ResponseHead head{status(), std::nullopt, media_type()};
  if (length >= 0) head.content_length = static_cast<std::uint64_t>(length);
  if (Status accepted = reader_.on_head(head); !accepted.has_value()) {
    reader_error_ = std::move(accepted).error();
    return false;
  }
  return true;
}

// The empty line that ends the final head is the moment to judge status and length,
// before libcurl reads any of the body.
size_t Exchange::header_line(std::string_view line) {
  if (head_delivered_) return line.size();  // trailers of a chunked body
  if (line != "\r\n" && line != "\n") return line.size();
  if (const long code = status(); code >= 100 && code < 200) return line.size();  // interim response
  return deliver_head() ? line.size() : 0;
}

size_t Exchange::body_bytes(std::string_view bytes) {
  if (!head_delivered_ && !deliver_head()) return CURL_WRITEFUNC_ERROR;
  Result<bool> read_on = reader_.on_body(bytes);
  if (!read_on.has_value()) {
    reader_error_ = std::move(read_on).error();
    return CURL_WRITEFUNC_ERROR;
  }
  if (*read_on) return bytes.size();
  stopped_ = true;
  return CURL_WRITEFUNC_ERROR;  // libcurl's only way to end a transfer from here
}

}  // namespace vantorix::release_channel
