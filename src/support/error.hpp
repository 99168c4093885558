#pragma once

#include <expected>
#include <string>
#include <utility>
#include <vector>

namespace vantorix {

// What a player can do about a failure, told by the code that meets it first (a refused
// connection, a full disk), never read back from its text. Context phrases keep it.
enum class FailureKind {
  unknown,
  no_connection,
  timed_out,
  certificate_refused,
  captive_portal,
  disk_full,
  no_permission,
  file_in_use,
};

// A failure as a chain of phrases: context added by callers on the way up, above one
// leaf that is either a message or an operating-system error with the platform's text.
class [[nodiscard]] Error {
 public:
  static Error message(std::string leaf);
  // The platform's own text for an errno value, e.g. "No such file or directory".
  static Error from_errno(int error_number);
  // `in_use`: another program holds the entry or something inside it (on Windows a sharing or
  // lock violation, or the access denial that a handle on a directory gives its rename).
  enum class Condition { other, not_found, already_exists, in_use };
  // An operating-system error code with the system's own text for it.
  static Error from_system(int code, std::string text, Condition condition,
                           FailureKind kind = FailureKind::unknown);

  // The same failure, known to be of `kind`.
  Error with_kind(FailureKind kind) &&;
  FailureKind kind() const { return kind_; }

  // Adds a phrase above the existing chain.
  Error context(std::string phrase) &&;

  // Outermost phrase first, joined with ": ".
  std::string to_string() const;
  // Outermost phrase first.
  std::vector<std::string> chain() const;

  // The system's code of an operating-system leaf (errno, or a Windows error code), 0 for
  // a message leaf.
  int os_error() const { return os_error_; }
  // The path names nothing: it or one of its directories does not exist.
  bool is_not_found() const { return condition_ == Condition::not_found; }
  bool is_already_exists() const { return condition_ == Condition::already_exists; }
  bool is_in_use() const { return condition_ == Condition::in_use; }

 private:
  explicit Error(std::string leaf, int os_error, Condition condition, FailureKind kind);

  std::vector<std::string> innermost_first_;
  int os_error_ = 0;
  Condition condition_ = Condition::other;
  FailureKind kind_ = FailureKind::unknown;
};

// A value or the failure that prevented it. A class of its own rather than an alias of
// std::expected so that it can carry [[nodiscard]]: a caller that drops one drops a failure.
template <class T>
class [[nodiscard]] Result : public std::expected<T, Error> {
 public:
  using std::expected<T, Error>::expected;
  Result() = default;
};
using Status = Result<void>;

inline std::unexpected<Error> fail(std::string leaf) {
  return std::unexpected(Error::message(std::move(leaf)));
}
inline std::unexpected<Error> fail(Error error) { return std::unexpected(std::move(error)); }
inline std::unexpected<Error> fail_errno(int error_number) {
  return std::unexpected(Error::from_errno(error_number));
}

}  // namespace vantorix

#define VTX_CONCAT_INNER(a, b) a##b
#define VTX_CONCAT(a, b) VTX_CONCAT_INNER(a, b)

// Returns the failure of `expr` unchanged.
#define VTX_TRY(expr)                                               \
  do {                                                              \
    if (auto vtx_status = (expr); !vtx_status.has_value())          \
      return std::unexpected(std::move(vtx_status).error());        \
  } while (false)

// Returns the failure of `expr` with `phrase` added above it.
#define VTX_TRY_CONTEXT(expr, phrase)                                           \
  do {                                                                          \
    if (auto vtx_status = (expr); !vtx_status.has_value())                      \
      return std::unexpected(std::move(vtx_status).error().context(phrase));    \
  } while (false)

// Declares or assigns `lhs` from the value of `expr`, or returns its failure.
#define VTX_ASSIGN_OR_RETURN(lhs, expr) \
  VTX_ASSIGN_OR_RETURN_IMPL(VTX_CONCAT(vtx_result_, __LINE__), lhs, expr, )

#define VTX_ASSIGN_OR_RETURN_CONTEXT(lhs, expr, phrase) \
  VTX_ASSIGN_OR_RETURN_IMPL(VTX_CONCAT(vtx_result_, __LINE__), lhs, expr, .context(phrase))

#define VTX_ASSIGN_OR_RETURN_IMPL(result, lhs, expr, add_context)          \
  auto result = (expr);                                                    \
  if (!result.has_value())                                                 \
    return std::unexpected(std::move(result).error() add_context);         \
  lhs = std::move(result).value()
