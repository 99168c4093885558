#include "release_channel/web_page_sniff.hpp"

#include <algorithm>
#include <array>

namespace vantorix::release_channel {
namespace {

// How pages open. A JSON document opens with none of them; a raw 64-byte signature could
// only by chance, with odds far below one in a trillion.
constexpr std::array<std::string_view, 8> page_openings = {"<!doctype html", "<html", "<head",   "<body",
                                                           "<meta",          "<title", "<script", "<!--"};

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// How far `text` agrees with `opening`, ignoring the case of letters.
std::size_t agreement(std::string_view text, std::string_view opening) {
  const std::size_t length = std::min(text.size(), opening.size());
  std::size_t same = 0;
  while (same < length && ascii_lower(text[same]) == opening[same]) ++same;
  return same;
}

}  // namespace

WebPageSniff::Verdict WebPageSniff::judge(std::string_view body) {
  if (verdict_ != Verdict::undecided) return verdict_;
  constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
  if (blank_ == 0 && body.size() < byte_order_mark.size() && byte_order_mark.starts_with(body)) return verdict_;
  if (blank_ == 0 && body.starts_with(byte_order_mark)) blank_ = byte_order_mark.size();
  while (blank_ < body.size() && is_blank(body[blank_])) ++blank_;
  const std::string_view start = body.substr(blank_);
  if (start.empty()) return verdict_;
  bool may_still_open = false;
  for (const std::string_view opening : page_openings) {
    const std::size_t same = agreement(start, opening);
    if (same == opening.size()) return verdict_ = Verdict::web_page;
    if (same == start.size()) may_still_open = true;
  }
  if (!may_still_open) verdict_ = Verdict::not_a_web_page;
  return verdict_;
}

bool is_web_page_media_type(std::string_view media_type) {
  return media_type == "text/html" || media_type == "application/xhtml+xml";
}

}  // namespace vantorix::release_channel
