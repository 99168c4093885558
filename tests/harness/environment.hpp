/*
 * Records a variable's present value, or its absence, before each change and puts the records back
 * on destruction.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "harness/test_system.hpp"
#include "platform/environment.hpp"

namespace vantorix::testing {

// Sets or removes environment variables for one test and restores them afterwards.
class EnvironmentOverride {
 public:
  EnvironmentOverride& set(const std::string& name, const std::optional<std::string>& value) {
    saved_.push_back({name, platform::environment_variable(name.c_str())});
    set_environment_variable(name, value);
    return *this;
  }

  ~EnvironmentOverride() {
    // Newest first, so that a name set twice ends at its first value: with "a" changed to "b" and
    // then "c", the records are "a", "b", and "a" is restored last.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      set_environment_variable(it->first, it->second);
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace vantorix::testing
