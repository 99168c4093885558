/*
 * Tries the limits on a throwaway handle first, so settings libcurl refuses fail before any
 * request.
 */
#include "release_channel/release_client.hpp"

#include "release_channel/http_get.hpp"

namespace vantorix::release_channel {

Result<ReleaseClient> build_release_client(ClientLimits limits) {
  VTX_TRY_CONTEXT(try_client_settings(limits), "build HTTPS client");
  return ReleaseClient(limits);
}

}  // namespace vantorix::release_channel
