#include "platform/clock.hpp"

#include <time.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system_calls_posix.hpp"

extern char** environ;

namespace vantorix::platform {
namespace {

// The C library's zone file when TZ is unset.
constexpr const char* default_time_zone_file = "/etc/localtime";
// Whether settle_local_time_zone set TZ, which started programs must then not inherit.
bool time_zone_settled_here = false;

}  // namespace

std::vector<char*> inherited_environment() {
  std::vector<char*> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (time_zone_settled_here && std::string_view(*entry).starts_with("TZ=")) continue;
    environment.push_back(*entry);
  }
  environment.push_back(nullptr);
  return environment;
}

std::uint64_t current_file_time() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return to_file_time(now);
}

std::chrono::sys_seconds current_utc_time() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);  // cannot fail for this clock with a valid pointer
  return std::chrono::sys_seconds{std::chrono::seconds{now.tv_sec}};
}

void settle_local_time_zone() {
  // With TZ unset the C library looks at its default zone file again on every conversion;
  // with TZ naming that same file it reads it once and keeps it.
  if (std::getenv("TZ") != nullptr) return;
  time_zone_settled_here = ::setenv("TZ", (std::string(":") + default_time_zone_file).c_str(), 0) == 0;
}

}  // namespace vantorix::platform
