/*
 * Looks up environment variables with getenv and derives the per-user directories from them,
 * treating a variable set to the empty string like an absent one so that the next candidate gets
 * its turn.
 */
#include "platform/environment.hpp"

#include <cstdlib>

namespace vantorix::platform {
namespace {

std::optional<Path> non_empty_variable(const char* name) {
  std::optional<std::string> value = environment_variable(name);
  if (!value.has_value() || value->empty()) return std::nullopt;
  return Path(*value);
}

}  // namespace

std::optional<std::string> environment_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  // Copied at once, because a later setenv or putenv may change what getenv points to.
  return std::string(value);
}

std::optional<Path> local_app_data_dir() {
  if (auto value = non_empty_variable("LOCALAPPDATA")) return value;
  if (auto value = non_empty_variable("XDG_DATA_HOME")) return value;
  if (auto home = non_empty_variable("HOME")) return *home / ".local" / "share";
  return std::nullopt;
}

std::optional<Path> user_profile_dir() {
  if (auto value = non_empty_variable("USERPROFILE")) return value;
  return non_empty_variable("HOME");
}

}  // namespace vantorix::platform
