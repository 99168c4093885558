/*
 * Gives readers one test and one wording for refused statuses; 302 and 600 are not rejected.
 */
#include "release_channel/http_response.hpp"

#include <string>

namespace vantorix::release_channel {

bool is_rejected_status(long status) { return status >= 400 && status <= 599; }

Error status_error(long status) { return Error::message("HTTP status " + std::to_string(status)); }

}  // namespace vantorix::release_channel
