#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "support/error.hpp"

struct Curl_URL;

namespace vantorix::release_channel {

// A parsed URL. The host policy judges this very handle, and requests are made with it,
// so no second parser can disagree about what is fetched.
class Url {
 public:
  // Failure: the URL parser's message.
  static Result<Url> parse(std::string_view text);

  // Resolves a reference (absolute, or relative to this URL) as a browser would.
  Result<Url> resolve(std::string_view reference) const;

  Url(const Url& other);
  Url& operator=(const Url& other);
  Url(Url&&) noexcept = default;
  Url& operator=(Url&&) noexcept = default;
  ~Url();

  std::string text() const;
  std::string scheme() const;  // lower case
  // Lower case, international names in their ASCII form; empty without a host.
  std::string host() const;
  bool has_host() const;
  bool has_query_or_fragment() const;

  Curl_URL* handle() const { return handle_.get(); }

 private:
  struct Deleter {
    void operator()(Curl_URL* handle) const;
  };
  explicit Url(Curl_URL* handle) : handle_(handle) {}
  std::unique_ptr<Curl_URL, Deleter> handle_;
};

}  // namespace vantorix::release_channel
