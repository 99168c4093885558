/*
 * Runs one blocking GET on a fresh handle, or tries the client settings on a handle that is
 * dropped without sending.
 */
#include "release_channel/http_get.hpp"

#include "release_channel/http_exchange.hpp"

namespace vantorix::release_channel {

Status try_client_settings(const ClientLimits& limits) {
  VTX_ASSIGN_OR_RETURN(EasyHandle handle, new_handle());
  return apply_client_settings(handle.get(), limits, "https");
}

std::expected<void, GetFailure> perform_get(const ClientLimits& limits, const Url& url, ResponseReader& reader) {
  Result<EasyHandle> handle = new_handle();
  if (!handle.has_value()) return std::unexpected(GetFailure{GetFailure::Stage::request, std::move(handle).error()});
  Exchange exchange(handle->get(), reader);
  if (Status ready = exchange.prepare(limits, url); !ready.has_value()) {
    return std::unexpected(GetFailure{GetFailure::Stage::request, std::move(ready).error()});
  }
  // A reader that stops early can make libcurl report an error, so finish, not the raw code,
  // decides whether the GET succeeded.
  return exchange.finish(curl_easy_perform(handle->get()));
}

}  // namespace vantorix::release_channel
