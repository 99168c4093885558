#include "support/error.hpp"

#include <cerrno>
#include <cstring>

namespace vantorix {

Error::Error(std::string leaf, int os_error) : innermost_first_{std::move(leaf)}, os_error_(os_error) {}

Error Error::message(std::string leaf) { return Error(std::move(leaf), 0); }

Error Error::from_errno(int error_number) {
  char buffer[256];
  // GNU strerror_r returns a pointer that may or may not be the buffer.
  const char* text = strerror_r(error_number, buffer, sizeof buffer);
  return Error(text, error_number);
}

Error Error::context(std::string phrase) && {
  innermost_first_.push_back(std::move(phrase));
  return std::move(*this);
}

std::vector<std::string> Error::chain() const {
  return {innermost_first_.rbegin(), innermost_first_.rend()};
}

std::string Error::to_string() const {
  std::string text;
  for (auto link = innermost_first_.rbegin(); link != innermost_first_.rend(); ++link) {
    if (!text.empty() || link != innermost_first_.rbegin()) text += ": ";
    text += *link;
  }
  return text;
}

// A path that runs through a file (ENOTDIR) names nothing, as Windows reports it too.
bool Error::is_not_found() const { return os_error_ == ENOENT || os_error_ == ENOTDIR; }

}  // namespace vantorix
