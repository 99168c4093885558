/*
 * Checks the strict JSON reader by way of a small record. parse_sample hands a text to
 * read_document together with read_sample, which opens the root value as a record and reads the
 * fields in turn, leaving at the first error. The tests compare either the finished Sample or,
 * through failure(), the whole error message with its line and column, so a change of wording or
 * position in the reader shows up here.
 */
#include "support/strict_json.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vantorix::strict_json {
namespace {

// A small record to exercise the shared rules: two required fields, then two optional ones.
struct Sample {
  std::uint32_t count = 0;
  std::string name;
  std::optional<std::uint64_t> serial;
  // Empty only when the field is left out: a null here is an error, while a null serial counts as
  // absent.
  std::optional<std::string> note;
  bool operator==(const Sample&) const = default;
};

// The order here is also the order of the elements in the array form. Two required fields out of
// four give that form its limits of 2 to 4 elements.
constexpr Field sample_fields[] = {{"count"}, {"name"}, optional_field("serial"), optional_field("note")};

// Fields are read in a fixed order, whatever their order in the text, so if both count and name
// have the wrong type, the error is the one for count.
Result<Sample> read_sample(Value value) {
  VTX_ASSIGN_OR_RETURN(const Record record, Record::open(value, sample_fields));
  Sample sample;
  VTX_ASSIGN_OR_RETURN(sample.count, record.required("count").u32());
  VTX_ASSIGN_OR_RETURN(sample.name, record.required("name").string());
  // nullable() yields nothing for a null as well as for a missing field, so u64() is not asked to
  // read a null.
  if (const auto serial = record.nullable("serial")) {
    VTX_ASSIGN_OR_RETURN(sample.serial, serial->u64());
  }
  // optional() yields nothing only for a missing field; a null comes through as a value, and
  // string() then refuses it.
  if (const auto note = record.optional("note")) {
    VTX_ASSIGN_OR_RETURN(sample.note, note->string());
  }
  return sample;
}

Result<Sample> parse_sample(std::string_view text) { return read_document(text, read_sample); }

std::string failure(std::string_view text) {
  const Result<Sample> sample = parse_sample(text);
  // A text that parses by mistake gives this marker, which matches no expected message, so the
  // comparison fails and shows why.
  if (sample.has_value()) return "(parsed)";
  return sample.error().to_string();
}

TEST(StrictJson, ReadsObjectAndArrayFormsAlike) {
  // The serial is 2^64 - 1, which a double would round to 2^64, so equality also shows that the
  // number was kept as an integer all the way.
  const Sample expected{7, "seven", 18446744073709551615u, "n"};
  struct Case {
    std::string_view text;
    Sample expected;
  };
  const Case cases[] = {
      {R"({"count": 7, "name": "seven", "serial": 18446744073709551615, "note": "n"})", expected},
      {R"({"note": "n", "serial": 18446744073709551615, "name": "seven", "count": 7})", expected},
      {R"([7, "seven", 18446744073709551615, "n"])", expected},
      {R"({"count": 4294967295, "name": ""})", {4294967295u, "", std::nullopt, std::nullopt}},
      {R"({"count": 0, "name": "x", "serial": null})", {0, "x", std::nullopt, std::nullopt}},
      {R"([0, "x"])", {0, "x", std::nullopt, std::nullopt}},
      {R"([0, "x", null])", {0, "x", std::nullopt, std::nullopt}},
      {" \t\r\n[0, \"x\"] \t\r\n", {0, "x", std::nullopt, std::nullopt}},
      {R"({"count": 1, "name": "a\"b\\c\/d\u00e9\ud83d\ude00\n"})", {1, "a\"b\\c/d\u00e9\U0001F600\n", std::nullopt, std::nullopt}},
  };
  for (const Case& test : cases) {
    const Result<Sample> sample = parse_sample(test.text);
    // The assertion must stop the test here, since the next line reads the value, which a failed
    // result does not have.
    ASSERT_TRUE(sample.has_value()) << test.text << ": " << sample.error().to_string();
    EXPECT_EQ(*sample, test.expected) << test.text;
  }
}

TEST(StrictJson, SkipsUnknownKeysWhateverTheyHold) {
  // The skipped values hold keys named count and name with the wrong types. They must neither fill
  // the sample's own fields nor fail their type checks, because only keys of the outermost object
  // count.
  const Result<Sample> sample = parse_sample(
      R"({"count": 1, "extra": [1, [2, {"count": "no"}], {"x": null}], "more": {"name": 5}, )"
      R"("flag": true, "real": -1.5e3, "text": "t", "nothing": null, "name": "n"})");
  ASSERT_TRUE(sample.has_value()) << sample.error().to_string();
  EXPECT_EQ(*sample, (Sample{1, "n", std::nullopt, std::nullopt}));
}

TEST(StrictJson, SkipsDeeplyNestedUnknownValues) {
  // A reader that called itself once for each of these 100000 levels could run out of stack, so
  // this pins down that skipping does not recurse so deep.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const Result<Sample> sample = parse_sample(R"({"count": 1, "deep": )" + deep + R"(, "name": "n"})");
  ASSERT_TRUE(sample.has_value()) << sample.error().to_string();
  EXPECT_EQ(sample->name, "n");
}

// The column is that of the null itself: the "note" key takes columns 27 to 32, the colon 33 and
// the space 34, which puts the value at 35.
TEST(StrictJson, OptionalFieldKeepsNullWhileNullableTreatsItAsAbsent) {
  // "note" is read with optional(): a null is handed to the string reader and refused.
  EXPECT_EQ(failure(R"({"count": 1, "name": "n", "note": null})"),
            "expected a string, found null at line 1 column 35");
}

// Each kind of error has its own place. A wrong type or range points to the first byte of the
// value, a duplicate to the second of the two keys, and a missing field or a wrong number of
// elements to the opening bracket of the record.
TEST(StrictJson, RefusesWithLineAndColumn) {
  using namespace std::literals;
  struct Case {
    // A view carries its length, so the cases written with the sv suffix can hold a NUL byte;
    // without the suffix the text would end at the first NUL.
    std::string_view text;
    std::string_view message;
  };
  // Integers are judged by their spelling: -0, 3.0 and 1e2 are refused although their values are
  // whole and in range. Duplicate keys and number overflow are errors even inside the unknown
  // field x, so skipped values are still checked. The overflow of 1e400 is placed at column 36,
  // its last character, and not at 32, its first. In [01, "a"] the 0 is already a complete number,
  // so the error falls on the 1 at column 3.
  const Case cases[] = {
      // Keys.
      {"{\"count\": 1,\n  \"name\": \"a\",\n  \"name\": \"b\"}", "duplicate field `name` at line 3 column 3"},
      {R"({"count": 1, "name": "a", "x": {"k": 1, "j": 2, "k": 3}})", "duplicate field `k` at line 1 column 49"},
      {R"({"count": 1, "name": "a", "x": [{"k": 1, "k": 1}]})", "duplicate field `k` at line 1 column 42"},
      {R"({"a\"b": 1, "a\"b": 2})", "duplicate field `a\"b` at line 1 column 13"},
      {"{\n  \"count\": 1\n}", "missing field `name` at line 1 column 1"},
      {R"({"name": "a"})", "missing field `count` at line 1 column 1"},
      {R"(  {"Count": 1, "name": "a"})", "missing field `count` at line 1 column 3"},
      // Types and ranges.
      {R"({"count": "1", "name": "a"})", "expected an integer from 0 to 4294967295, found a string at line 1 column 11"},
      {R"({"count": 4294967296, "name": "a"})",
       "expected an integer from 0 to 4294967295, found the number 4294967296 at line 1 column 11"},
      {R"({"count": -1, "name": "a"})", "expected an integer from 0 to 4294967295, found the number -1 at line 1 column 11"},
      {R"({"count": -0, "name": "a"})", "expected an integer from 0 to 4294967295, found the number -0 at line 1 column 11"},
      {R"({"count": 3.0, "name": "a"})", "expected an integer from 0 to 4294967295, found the number 3.0 at line 1 column 11"},
      {R"({"count": 1e2, "name": "a"})", "expected an integer from 0 to 4294967295, found the number 1e2 at line 1 column 11"},
      {R"({"count": true, "name": "a"})", "expected an integer from 0 to 4294967295, found a boolean at line 1 column 11"},
      {R"({"count": null, "name": "a"})", "expected an integer from 0 to 4294967295, found null at line 1 column 11"},
      {R"({"count": 1, "name": "a", "serial": 18446744073709551616})",
       "expected an integer from 0 to 18446744073709551615, found the number 18446744073709551616 at line 1 column 37"},
      {R"({"count": 1, "name": 2})", "expected a string, found the number 2 at line 1 column 22"},
      {R"({"count": 1, "name": ["a"]})", "expected a string, found an array at line 1 column 22"},
      {R"({"count": 1, "name": {}})", "expected a string, found an object at line 1 column 22"},
      {R"("text")", "expected an object or an array, found a string at line 1 column 1"},
      {"\n\n   7", "expected an object or an array, found the number 7 at line 3 column 4"},
      // The array form.
      {R"([1])", "expected 2 to 4 elements, found 1 at line 1 column 1"},
      {R"([1, "a", null, "n", 5])", "expected 2 to 4 elements, found 5 at line 1 column 1"},
      {R"([1, 2])", "expected a string, found the number 2 at line 1 column 5"},
      // The document itself.
      {"", "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal at line 1 column 1"},
      {R"([1, "a"] x)", "syntax error while parsing value - invalid literal; last read: '\"a\"] x'; "
                        "expected end of input at line 1 column 10"},
      {R"([1, "a"] [])", "syntax error while parsing value - unexpected '['; expected end of input at line 1 column 10"},
      {"[1, \"a\"]\n\n{", "syntax error while parsing value - unexpected '{'; expected end of input at line 3 column 1"},
      {"{\"count\": 1,\n", "syntax error while parsing object key - unexpected end of input; expected string literal "
                          "at line 2 column 1"},
      {"[1, \"a\"]\0"sv, "unexpected NUL byte; expected end of input at line 1 column 9"},
      {"[1, \"a\"]\n \0 [2]"sv, "unexpected NUL byte; expected end of input at line 2 column 2"},
      {"[1, \"a\"\0]"sv, "syntax error while parsing array - unexpected NUL byte; expected ']' at line 1 column 8"},
      {"\xEF\xBB\xBF[1, \"a\"]", "unexpected byte-order mark at line 1 column 1"},
      {"[1, \"a\xFF\"]", "syntax error while parsing value - invalid string: ill-formed UTF-8 byte; last read: "
                         "'\"a\xEF\xBF\xBD' at line 1 column 7"},
      {"[1, \"a\tb\"]", "syntax error while parsing value - invalid string: control character U+0009 (HT) must be "
                        "escaped to \\u0009 or \\t; last read: '\"a<U+0009>' at line 1 column 7"},
      {R"({"count": 1, "name": "a", "x": 1e400})", "number overflow parsing '1e400' at line 1 column 36"},
      {R"([01, "a"])", "syntax error while parsing array - unexpected number literal; expected ']' at line 1 column 3"},
      {R"({"count": 1, "name": "a",})", "syntax error while parsing object key - unexpected '}'; expected string "
                                        "literal at line 1 column 26"},
  };
  for (const Case& test : cases) EXPECT_EQ(failure(test.text), test.message) << test.text;
}

TEST(StrictJson, PlacesValuesAfterEscapesAndNumbersAtLineEnds) {
  // The positions of strings with escaped quotation marks and backslashes, and of numbers
  // that the parser reads past (here into a line feed), are those of their first byte.
  EXPECT_EQ(failure(R"([ "\\\"x\\", "a"])"), "expected an integer from 0 to 4294967295, found a string at line 1 column 3");
  EXPECT_EQ(failure("{\"name\": \"\\\\\",\n\"count\": \"\\\"x\\\\\"}"),
            "expected an integer from 0 to 4294967295, found a string at line 2 column 10");
  EXPECT_EQ(failure("[-1\n, \"a\"]"), "expected an integer from 0 to 4294967295, found the number -1 at line 1 column 2");
  EXPECT_EQ(failure("[1,\n  -12.5e+3\n]"), "expected a string, found the number -12.5e+3 at line 2 column 3");
  // The three literals differ in length from one another or in kind, and each must be traced back
  // from its last letter to column 3.
  EXPECT_EQ(failure("[1,\n  true]"), "expected a string, found a boolean at line 2 column 3");
  EXPECT_EQ(failure("[1,\n  false]"), "expected a string, found a boolean at line 2 column 3");
  EXPECT_EQ(failure("[1,\n  null]"), "expected a string, found null at line 2 column 3");
}

TEST(StrictJson, ObjectOnlyRecordsRefuseTheArrayForm) {
  const auto read = [](Value value) -> Status {
    // The array would satisfy sample_fields, with its two required elements, so the refusal can
    // only come from open_object(). The record itself is not used further.
    VTX_ASSIGN_OR_RETURN(const Record record, Record::open_object(value, sample_fields));
    return {};
  };
  const Status status = read_document(R"([1, "a"])", read);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().to_string(), "expected an object, found an array at line 1 column 1");
}

TEST(StrictJson, ValueErrorsCarryThePositionOfTheValue) {
  const Status status = read_document("[\n  \"x\"]", [](Value value) -> Status {
    VTX_ASSIGN_OR_RETURN(const std::vector<Value> elements, value.elements());
    return std::unexpected(elements.at(0).error("not wanted"));
  });
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().to_string(), "not wanted at line 2 column 3");
}

}  // namespace
}  // namespace vantorix::strict_json
