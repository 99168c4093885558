#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "system_support/temp_dir.hpp"

namespace vantorix::testing {

// A fresh directory below the system's temporary directory, removed after the test.
inline TempDir make_scratch_dir() {
  auto dir = TempDir::create(std::filesystem::temp_directory_path(), "vantorix-test-");
  if (!dir.has_value()) throw std::runtime_error(dir.error().to_string());
  return std::move(dir).value();
}

}  // namespace vantorix::testing
