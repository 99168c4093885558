/*
 * Builds failures as a list of phrases that starts with the leaf and grows as callers pass the
 * error up. The text and the chain are read from the back, while code, condition and kind stay
 * beside the phrases untouched by added context.
 */
#include "support/error.hpp"

namespace vantorix {

Error::Error(std::string leaf, int os_error, Condition condition, FailureKind kind)
    : innermost_first_{std::move(leaf)}, os_error_(os_error), condition_(condition), kind_(kind) {}

Error Error::message(std::string leaf) {
  return Error(std::move(leaf), 0, Condition::other, FailureKind::unknown);
}

Error Error::from_system(int code, std::string text, Condition condition, FailureKind kind) {
  return Error(std::move(text), code, condition, kind);
}

Error Error::with_kind(FailureKind kind) && {
  kind_ = kind;
  return std::move(*this);
}

Error Error::context(std::string phrase) && {
  // Appending makes the newest phrase the outermost one without moving the others.
  innermost_first_.push_back(std::move(phrase));
  return std::move(*this);
}

std::vector<std::string> Error::chain() const {
  return {innermost_first_.rbegin(), innermost_first_.rend()};
}

std::string Error::to_string() const {
  std::string text;
  for (auto link = innermost_first_.rbegin(); link != innermost_first_.rend(); ++link) {
    // The position is tested as well as the text, so an empty outermost phrase still gets its
    // separator: "" above "leaf" gives ": leaf".
    if (!text.empty() || link != innermost_first_.rbegin()) text += ": ";
    text += *link;
  }
  return text;
}

}  // namespace vantorix
