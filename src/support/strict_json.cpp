#include "support/strict_json.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>

#include "support/text.hpp"

namespace vantorix::strict_json {
namespace {

// Hands the text to the JSON parser byte by byte and records how many bytes it has taken,
// which is how events, which carry no positions, are placed in the text.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator(std::string_view text, std::size_t index, std::size_t* consumed)
      : text_(text.data()), index_(index), consumed_(consumed) {}

  reference operator*() const { return text_[index_]; }
  CountingIterator& operator++() {
    *consumed_ = ++index_;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const CountingIterator& other) const { return index_ == other.index_; }

 private:
  const char* text_;
  std::size_t index_;
  std::size_t* consumed_;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_number_character(char c) { return is_digit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }

// The library's explanation without its "[json.exception.KIND.N] " tag and, for parse
// errors, without its own "parse error at line L, column C: " position.
std::string library_message(const std::exception& exception) {
  std::string_view what = exception.what();
  if (const std::size_t tag_end = what.find("] "); what.starts_with("[") && tag_end != std::string_view::npos) {
    what.remove_prefix(tag_end + 2);
  }
  if (const std::size_t colon = what.find(": "); what.starts_with("parse error") && colon != std::string_view::npos) {
    what.remove_prefix(colon + 2);
  }
  return lossy_utf8(what);
}

// Long numbers are cut short in messages.
std::string shortened(std::string_view text) {
  constexpr std::size_t limit = 40;
  if (text.size() <= limit) return std::string(text);
  return std::string(text.substr(0, limit)) + "...";
}

}  // namespace

// Receives the parser's events and appends one token per value, key and container end.
class TokenBuilder {
 public:
  using Token = Document::Token;
  using TokenKind = Document::TokenKind;

  explicit TokenBuilder(Document& document) : document_(document) {}

  std::size_t consumed = 0;  // bytes the parser has taken from the text so far
  std::optional<Error> error;

  bool null() { return add({TokenKind::null, consumed - 4}); }
  bool boolean(bool value) { return add({TokenKind::boolean, consumed - (value ? 4 : 5)}); }
  bool number_integer(std::int64_t) { return number(); }
  bool number_unsigned(std::uint64_t) { return number(); }
  bool number_float(double, const std::string&) { return number(); }
  bool string(std::string& value) { return add_text(TokenKind::string, string_start(), value); }
  bool key(std::string& value) { return add_text(TokenKind::key, string_start(), value); }
  bool binary(nlohmann::json::binary_t&) { return fail_at("unexpected binary value", consumed); }

  bool start_object(std::size_t) { return open(TokenKind::object); }
  bool start_array(std::size_t) { return open(TokenKind::array); }
  bool end_array() {
    close();
    return true;
  }
  bool end_object() { return check_unique_keys(close()); }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& exception) {
    // `position` counts the bytes read including the offending one (end of input counts too).
    const std::size_t offset = std::min(position == 0 ? 0 : position - 1, document_.text_.size());
    std::string message = library_message(exception);
    // The parser takes a NUL byte for the end of the text; the message names the byte instead.
    constexpr std::string_view end_of_input = "unexpected end of input";
    if (const std::size_t at = message.find(end_of_input);
        offset < document_.text_.size() && document_.text_[offset] == '\0' && at != std::string::npos) {
      message.replace(at, end_of_input.size(), "unexpected NUL byte");
    }
    return fail_at(std::move(message), offset);
  }

 private:
  bool add(Token token) {
    document_.tokens_.push_back(token);
    return true;
  }

  bool add_text(TokenKind kind, std::size_t offset, std::string_view text) {
    Token token{kind, offset, document_.text_pool_.size(), text.size()};
    document_.text_pool_.append(text);
    return add(token);
  }

  // The parser reads one byte past a number before it reports it, except at the end of the
  // text. A number always ends in a digit, so a last byte that is not one is that extra byte.
  bool number() {
    const std::string_view text = document_.text_;
    std::size_t end = consumed;
    if (end > 0 && !is_digit(text[end - 1])) --end;
    std::size_t start = end;
    while (start > 0 && is_number_character(text[start - 1])) --start;
    return add_text(TokenKind::number, start, text.substr(start, end - start));
  }

  // A string has just been read up to its closing quotation mark; its opening one is the
  // nearest quotation mark before that is not escaped, i.e. follows an even run of backslashes.
  std::size_t string_start() const {
    const std::string_view text = document_.text_;
    for (std::size_t quote = consumed - 1; quote-- > 0;) {
      if (text[quote] != '"') continue;
      std::size_t backslashes = 0;
      while (backslashes < quote && text[quote - 1 - backslashes] == '\\') ++backslashes;
      if (backslashes % 2 == 0) return quote;
    }
    return 0;
  }

  bool open(TokenKind kind) {
    open_containers_.push_back(document_.tokens_.size());
    return add({kind, consumed - 1});
  }

  std::size_t close() {
    const std::size_t container = open_containers_.back();
    open_containers_.pop_back();
    document_.tokens_[container].first = document_.tokens_.size();
    add({TokenKind::end, consumed - 1});
    return container;
  }

  // Refuses the object when a key occurs twice, naming the earliest repetition.
  bool check_unique_keys(std::size_t object) {
    keys_.clear();
    const std::size_t end = document_.tokens_[object].first;
    for (std::size_t key = object + 1; key < end; key = document_.after(key + 1)) keys_.push_back(key);
    std::sort(keys_.begin(), keys_.end(), [&](std::size_t a, std::size_t b) {
      const std::string_view text_a = document_.token_text(a);
      const std::string_view text_b = document_.token_text(b);
      return text_a != text_b ? text_a < text_b : a < b;
    });
    std::optional<std::size_t> repeated;
    for (std::size_t i = 1; i < keys_.size(); ++i) {
      if (document_.token_text(keys_[i]) == document_.token_text(keys_[i - 1]) && (!repeated || keys_[i] < *repeated)) {
        repeated = keys_[i];
      }
    }
    if (!repeated) return true;
    const Token& key = document_.tokens_[*repeated];
    return fail_at("duplicate field `" + std::string(document_.token_text(*repeated)) + "`", key.offset);
  }

  bool fail_at(std::string message, std::size_t offset) {
    error = Error::message(message + document_.position(offset));
    return false;
  }

  Document& document_;
  std::vector<std::size_t> open_containers_;
  std::vector<std::size_t> keys_;  // scratch space of check_unique_keys
};

Result<Document> Document::parse(std::string_view text) {
  Document document(text);
  if (text.starts_with("\xEF\xBB\xBF")) return fail("unexpected byte-order mark" + document.position(0));
  TokenBuilder builder(document);
  bool parsed = false;
  try {
    parsed = nlohmann::json::sax_parse(CountingIterator(text, 0, &builder.consumed),
                                       CountingIterator(text, text.size(), &builder.consumed), &builder);
  } catch (const nlohmann::json::exception& exception) {
    return fail(library_message(exception) + document.position(builder.consumed));
  }
  // Every event that stops the parser leaves its error behind.
  if (!parsed) return fail(std::move(*builder.error));
  // The parser stopped at a NUL byte as at the end; only white space may follow the value.
  if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
    return fail("unexpected NUL byte; expected end of input" + document.position(nul));
  }
  return document;
}

std::string_view Document::token_text(std::size_t token) const {
  return std::string_view(text_pool_).substr(tokens_[token].first, tokens_[token].size);
}

std::size_t Document::after(std::size_t token) const {
  const TokenKind kind = tokens_[token].kind;
  return kind == TokenKind::array || kind == TokenKind::object ? tokens_[token].first + 1 : token + 1;
}

std::string Document::position(std::size_t offset) const {
  const std::string_view before = text_.substr(0, offset);
  const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t line_start = before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
  return " at line " + std::to_string(line) + " column " + std::to_string(offset - line_start + 1);
}

Kind Value::kind() const {
  static_assert(static_cast<int>(Document::TokenKind::object) == static_cast<int>(Kind::object),
                "tokens and values number their common kinds alike");
  return static_cast<Kind>(document_->tokens_[token_].kind);
}

Error Value::error(std::string_view message) const {
  return Error::message(std::string(message) + document_->position(document_->tokens_[token_].offset));
}

Error Value::type_error(std::string_view expected) const {
  std::string found;
  switch (kind()) {
    case Kind::null: found = "null"; break;
    case Kind::boolean: found = "a boolean"; break;
    case Kind::number: found = "the number " + shortened(document_->token_text(token_)); break;
    case Kind::string: found = "a string"; break;
    case Kind::array: found = "an array"; break;
    case Kind::object: found = "an object"; break;
  }
  return error("expected " + std::string(expected) + ", found " + found);
}

Result<std::string> Value::string() const {
  if (kind() != Kind::string) return std::unexpected(type_error("a string"));
  return std::string(document_->token_text(token_));
}

Result<bool> Value::boolean() const {
  if (kind() != Kind::boolean) return std::unexpected(type_error("a boolean"));
  // A boolean token is the literal itself, "true" or "false", where it begins.
  return document_->text_[document_->tokens_[token_].offset] == 't';
}

Result<std::uint64_t> Value::unsigned_integer(std::uint64_t max) const {
  const std::string expected = "an integer from 0 to " + std::to_string(max);
  if (kind() != Kind::number) return std::unexpected(type_error(expected));
  // Only plain digits are an unsigned integer: from_chars takes no sign, and a fraction or
  // exponent leaves text unread.
  const std::string_view text = document_->token_text(token_);
  std::uint64_t value = 0;
  const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (status != std::errc() || end != text.data() + text.size() || value > max) {
    return std::unexpected(type_error(expected));
  }
  return value;
}

Result<std::uint32_t> Value::u32() const {
  VTX_ASSIGN_OR_RETURN(const std::uint64_t value, unsigned_integer(std::numeric_limits<std::uint32_t>::max()));
  return static_cast<std::uint32_t>(value);
}

Result<std::uint64_t> Value::u64() const { return unsigned_integer(std::numeric_limits<std::uint64_t>::max()); }

Result<std::vector<Value>> Value::elements() const {
  if (kind() != Kind::array) return std::unexpected(type_error("an array"));
  std::vector<Value> elements;
  const std::size_t end = document_->tokens_[token_].first;
  for (std::size_t element = token_ + 1; element < end; element = document_->after(element)) {
    elements.push_back(Value(document_, element));
  }
  return elements;
}

Result<Record> Record::open(Value value, std::span<const Field> fields) {
  if (value.kind() == Kind::object) return from_object(value, fields);
  if (value.kind() == Kind::array) return from_array(value, fields);
  return std::unexpected(value.type_error("an object or an array"));
}

Result<Record> Record::open_object(Value value, std::span<const Field> fields) {
  if (value.kind() != Kind::object) return std::unexpected(value.type_error("an object"));
  return from_object(value, fields);
}

Result<Record> Record::from_object(Value value, std::span<const Field> fields) {
  const Document& document = *value.document_;
  std::vector<std::optional<Value>> values(fields.size());
  const std::size_t end = document.tokens_[value.token_].first;
  for (std::size_t key = value.token_ + 1; key < end; key = document.after(key + 1)) {
    const std::string_view name = document.token_text(key);
    for (std::size_t field = 0; field < fields.size(); ++field) {
      if (fields[field].name == name) values[field] = Value(&document, key + 1);
    }
  }
  for (std::size_t field = 0; field < fields.size(); ++field) {
    if (fields[field].required && !values[field]) {
      return std::unexpected(value.error("missing field `" + std::string(fields[field].name) + "`"));
    }
  }
  return Record(fields, std::move(values));
}

Result<Record> Record::from_array(Value value, std::span<const Field> fields) {
  VTX_ASSIGN_OR_RETURN(const std::vector<Value> elements, value.elements());
  std::size_t least = 0;
  std::size_t most = 0;
  for (std::size_t field = 0; field < fields.size(); ++field) {
    if (fields[field].required) least = field + 1;
    if (fields[field].in_array) most = field + 1;
  }
  if (elements.size() < least || elements.size() > most) {
    const std::string expected =
        least == most ? std::to_string(least) : std::to_string(least) + " to " + std::to_string(most);
    return std::unexpected(
        value.error("expected " + expected + " elements, found " + std::to_string(elements.size())));
  }
  std::vector<std::optional<Value>> values(elements.begin(), elements.end());
  values.resize(fields.size());
  return Record(fields, std::move(values));
}

std::optional<Value> Record::find(std::string_view name) const {
  for (std::size_t field = 0; field < fields_.size(); ++field) {
    if (fields_[field].name == name) return values_[field];
  }
  std::abort();  // a name that the record does not declare is a programming error
}

Value Record::required(std::string_view name) const {
  const std::optional<Value> value = find(name);
  if (!value) std::abort();  // only required fields are guaranteed to be present
  return *value;
}

std::optional<Value> Record::optional(std::string_view name) const { return find(name); }

std::optional<Value> Record::nullable(std::string_view name) const {
  const std::optional<Value> value = find(name);
  if (!value || value->is_null()) return std::nullopt;
  return value;
}

}  // namespace vantorix::strict_json
