#pragma once

// Tells a web page from a release record by the first bytes of a body. A captive portal
// answers every request with its sign-in page, whatever was asked for.

#include <cstddef>
#include <string_view>

namespace vantorix::release_channel {

class WebPageSniff {
 public:
  enum class Verdict { undecided, web_page, not_a_web_page };

  // `body` is the whole body received so far; each call passes the same bytes again with any
  // new ones after them. Looks only at bytes it has not passed over before.
  Verdict judge(std::string_view body);

 private:
  // Leading white space (and a byte order mark) already passed over.
  std::size_t blank_ = 0;
  Verdict verdict_ = Verdict::undecided;
};

// HTML and XHTML, which no JSON document or signature file is served as.
bool is_web_page_media_type(std::string_view media_type);

}  // namespace vantorix::release_channel
