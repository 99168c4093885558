#pragma once

// One GET on a libcurl handle, shared by the single requests and the session that runs many
// at once: the client's settings, the head and body callbacks, and the judgement of how the
// transfer ended. Only the release channel's own files include this.

#include <curl/curl.h>

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "release_channel/client_limits.hpp"
#include "release_channel/http_response.hpp"
#include "release_channel/url.hpp"
#include "support/error.hpp"

namespace vantorix::release_channel {

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

// A fresh request handle; sets up the client library on first use.
Result<EasyHandle> new_handle();

// Every request gets the same settings; `protocol` is the only protocol it may speak.
Status apply_client_settings(CURL* handle, const ClientLimits& limits, const char* protocol);

// The state of one request, shared with libcurl's callbacks. It must stay where it is while
// its handle is in use: the handle points at it.
class Exchange {
 public:
  Exchange(CURL* handle, ResponseReader& reader) : handle_(handle), reader_(reader) {}
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  // Sets every client setting and this exchange's callbacks on the handle for a GET of `url`.
  Status prepare(const ClientLimits& limits, const Url& url);
  // How the request went, from libcurl's result code; detaches the handle from this exchange.
  std::expected<void, GetFailure> finish(CURLcode code);

 private:
  static size_t on_header(char* data, size_t size, size_t count, void* self);
  static size_t on_body(char* data, size_t size, size_t count, void* self);
  long status() const;
  std::string media_type() const;
  bool deliver_head();
  size_t header_line(std::string_view line);
  size_t body_bytes(std::string_view bytes);

  CURL* handle_;
  ResponseReader& reader_;
  char error_buffer_[CURL_ERROR_SIZE] = {};
  bool head_delivered_ = false;
  bool stopped_ = false;
  std::optional<Error> reader_error_;
};

}  // namespace vantorix::release_channel
