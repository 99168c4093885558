#pragma once

// Strict reading of JSON records. A document is parsed once into a flat list of tokens
// that remember where they began in the text; records are then read from it field by field.
// Every failure names the problem and its line and column, both counted from 1 and the
// column in bytes ("... at line 3 column 15").
//
// The rules every record shares: a record is an object, or an array of its values in field
// order; keys that are not fields are skipped whatever they hold; a key repeated in any
// object is refused; integers are checked against their range, and negative, fractional
// and quoted numbers are refused; nothing but white space may follow the document.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/error.hpp"

namespace vantorix::strict_json {

enum class Kind : std::uint8_t { null, boolean, number, string, array, object };

class Document;

// One value of a document; valid while its document and the document's text live.
class Value {
 public:
  Kind kind() const;
  bool is_null() const { return kind() == Kind::null; }

  Result<std::string> string() const;
  Result<std::uint32_t> u32() const;
  Result<std::uint64_t> u64() const;
  Result<bool> boolean() const;
  // The elements of an array.
  Result<std::vector<Value>> elements() const;

  // A failure about this value: `message` followed by the value's line and column.
  Error error(std::string_view message) const;

 private:
  friend class Document;
  friend class Record;
  Value(const Document* document, std::size_t token) : document_(document), token_(token) {}
  Result<std::uint64_t> unsigned_integer(std::uint64_t max) const;
  Error type_error(std::string_view expected) const;

  const Document* document_;
  std::size_t token_;
};

// A parsed document. Its values refer to it and to the text it was parsed from.
class Document {
 public:
  static Result<Document> parse(std::string_view text);
  Value root() const { return Value(this, 0); }

 private:
  friend class Value;
  friend class Record;
  friend class TokenBuilder;

  enum class TokenKind : std::uint8_t { null, boolean, number, string, array, object, key, end };
  struct Token {
    TokenKind kind;
    std::size_t offset;  // where the token begins in the text
    // Strings, keys and numbers: their text in `text_pool_`. Arrays and objects: `first`
    // is the index of the matching end token.
    std::size_t first = 0;
    std::size_t size = 0;
  };

  explicit Document(std::string_view text) : text_(text) {}
  std::string_view token_text(std::size_t token) const;
  // The token after the value that starts at `token`, skipping what it contains.
  std::size_t after(std::size_t token) const;
  std::string position(std::size_t offset) const;

  std::string_view text_;
  std::vector<Token> tokens_;
  std::string text_pool_;
};

// Parses `text` and returns what `reader` makes of the root value. The values the reader
// sees are valid only during the call.
template <class Reader>
auto read_document(std::string_view text, Reader&& reader) -> decltype(reader(std::declval<Value>())) {
  VTX_ASSIGN_OR_RETURN(const Document document, Document::parse(text));
  return std::forward<Reader>(reader)(document.root());
}

// One field of a record. Fields are declared in the record's field order.
struct Field {
  std::string_view name;
  bool required = true;
  // Part of the array form. Fields outside it come last and can only be given by name, so
  // that adding one leaves the array form exactly as it was.
  bool in_array = true;
};

constexpr Field optional_field(std::string_view name) { return {name, false}; }
constexpr Field object_only_field(std::string_view name) { return {name, false, false}; }

// The fields of one record, found by name. The declared fields must outlive the record.
class Record {
 public:
  // From an object, or from an array that holds the values in field order: at least up to
  // the last required field, at most every field of the array form.
  static Result<Record> open(Value value, std::span<const Field> fields);
  // From an object only.
  static Result<Record> open_object(Value value, std::span<const Field> fields);

  // A required field's value.
  Value required(std::string_view name) const;
  // An optional field's value; none when it is absent. A null value is returned as it is.
  std::optional<Value> optional(std::string_view name) const;
  // An optional field's value; none when it is absent or null.
  std::optional<Value> nullable(std::string_view name) const;

 private:
  Record(std::span<const Field> fields, std::vector<std::optional<Value>> values)
      : fields_(fields), values_(std::move(values)) {}
  static Result<Record> from_object(Value value, std::span<const Field> fields);
  static Result<Record> from_array(Value value, std::span<const Field> fields);
  std::optional<Value> find(std::string_view name) const;

  std::span<const Field> fields_;
  std::vector<std::optional<Value>> values_;
};

}  // namespace vantorix::strict_json
