#pragma once

#include <filesystem>
#include <string_view>

#include "support/error.hpp"

namespace vantorix {

// A new directory named prefix + six random letters and digits inside a parent; removed
// with its contents when released, unless kept.
class TempDir {
 public:
  // Retries names that exist already; after 65536 clashes fails with
  // "too many temporary files exist at path \"PARENT\"".
  static Result<TempDir> create(const std::filesystem::path& parent, std::string_view prefix);

  TempDir(TempDir&& other) noexcept;
  TempDir& operator=(TempDir&& other) noexcept;
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::filesystem::path& path() const { return path_; }
  // Leaves the directory in place when released; returns its path.
  std::filesystem::path keep();

 private:
  explicit TempDir(std::filesystem::path path) : path_(std::move(path)) {}
  void remove();
  std::filesystem::path path_;
};

}  // namespace vantorix
