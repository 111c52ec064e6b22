/*
 * Tests the JSON reader and writer from json.h through tables of cases, each row run under
 * SCOPED_TRACE so that a failure names its row. json_parse is checked for number kinds, mending of
 * wide integers, ill-formed UTF-8 and lone surrogate escapes, duplicate keys, string decoding,
 * refusal of anything short of one whole value, the nesting limit and the tree budget. json_member
 * and its typed forms are checked for first-match lookup and kind checks. json_compact is checked
 * by parsing its output again, and json_escape_full by appending to text that is already there.
 */
#include "platform/json.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace platform {
namespace {

// One expected reading of a number text; `integer` is compared only for integer rows, while
// `floating` is compared for every row, because convert keeps an integer's value in `floating` as
// well.
struct NumberRow {
  const char* label;
  const char* text;
  JsonKind kind;
  int64_t integer;
  double floating;
};

TEST(JsonParse, NumbersKeepIntegerAndFloatApart) {
  // Ten to the 400th, written as an integer: it is wider than 64 bits, so it takes the mending
  // path, where from_chars reports out of range and append_as_float clamps it to the largest
  // double.
  const std::string past_doubles = "1" + std::string(400, '0');
  const NumberRow rows[] = {
      {"plain integer", "42", JsonKind::integer, 42, 42.0},
      {"negative integer", "-7", JsonKind::integer, -7, -7.0},
      {"point makes a float", "42.0", JsonKind::floating, 0, 42.0},
      {"exponent makes a float", "4.2e1", JsonKind::floating, 0, 42.0},
      {"integer exponent is a float", "1E2", JsonKind::floating, 0, 100.0},
      {"int64 max stays integer", "9223372036854775807", JsonKind::integer,
       INT64_MAX, 9223372036854775807.0},
      {"int64 min stays integer", "-9223372036854775808", JsonKind::integer,
       INT64_MIN, -9223372036854775808.0},
      {"above int64 max is a float", "9223372036854775808", JsonKind::floating, 0,
       9223372036854775808.0},
      {"uint64 max is a float", "18446744073709551615", JsonKind::floating, 0,
       18446744073709551615.0},
      {"past uint64 max is a float", "18446744073709551616", JsonKind::floating, 0,
       18446744073709551616.0},
      {"below int64 min is a float", "-9223372036854775809", JsonKind::floating, 0,
       -9223372036854775809.0},
      {"far past 64 bits is a float", "123456789012345678901234567890", JsonKind::floating, 0,
       123456789012345678901234567890.0},
      {"past the doubles is the largest one", past_doubles.c_str(), JsonKind::floating, 0,
       std::numeric_limits<double>::max()},
  };
  for (const NumberRow& row : rows) {
    SCOPED_TRACE(row.label);
    // The row's C string becomes a string_view holding its bytes without the terminating NUL.
    auto value = json_parse(row.text);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->kind, row.kind);
    if (row.kind == JsonKind::integer) {
      EXPECT_EQ(value->integer, row.integer);
    }
    // Exact equality is intended: an integer row's double is a plain cast of its int64, and a
    // float row's double is what the parser produced.
    EXPECT_EQ(value->floating, row.floating);
  }
}

// One integer past 64 bits costs only that number its integer kind: the
// document around it, strings that spell such numbers included, reads as it is.
TEST(JsonParse, AnIntegerPast64BitsLeavesTheRestOfTheDocumentReadable) {
  // Wide integers sit in an object, in an array element, and as a negative array item. The string
  // "s" holds an escaped quote followed by digits: append_string_token copies the two-byte escape
  // and keeps scanning, so those digits stay text and are never rewritten as a number.
  const std::optional<JsonValue> value = json_parse(
      R"({"x":123456789012345678901234567890,"entries":[{"offset":1,"len":99999999999999999999},)"
      R"({"offset":0,"len":4}],"s":"a\"123456789012345678901234","n":[-99999999999999999999,7]})");
  ASSERT_TRUE(value.has_value());
  const JsonValue* entries = json_member(*value, "entries");
  ASSERT_NE(entries, nullptr);
  ASSERT_EQ(entries->items.size(), 2u);
  EXPECT_EQ(json_int_member(entries->items[0], "offset"), 1);
  // 99999999999999999999 has as many digits as 2^64 - 1 but compares greater, so is_wide_integer
  // takes it and it reads as a float.
  EXPECT_EQ(json_int_member(entries->items[0], "len"), std::nullopt) << "out of integer range";
  EXPECT_EQ(json_member(entries->items[0], "len")->kind, JsonKind::floating);
  EXPECT_EQ(json_int_member(entries->items[1], "len"), 4);
  EXPECT_EQ(json_string_member(*value, "s"), "a\"123456789012345678901234");
  const JsonValue* numbers = json_member(*value, "n");
  ASSERT_NE(numbers, nullptr);
  EXPECT_EQ(numbers->items[0].kind, JsonKind::floating);
  EXPECT_EQ(numbers->items[1].integer, 7);

  // Mending rewrites only the wide number, so whatever else makes these texts invalid still fails
  // the second parse. A leading zero is not a wide integer and is copied as it is. A token with
  // "e" is not an integer at all, so 1e400 reaches simdjson unchanged.
  const std::pair<const char*, std::string> still_refused[] = {
      {"and a broken document", R"({"a":123456789012345678901234567890)"},
      {"with letters after it", "[123456789012345678901234x]"},
      {"with a leading zero", "[012345678901234567890123]"},
      {"a float past the doubles", "[123456789012345678901234567890,1e400]"},
  };
  for (const auto& [label, text] : still_refused) {
    SCOPED_TRACE(label);
    EXPECT_FALSE(json_parse(text).has_value());
  }
}

// Members are kept in a vector in text order, so duplicate keys survive and json_member stops at
// the first match.
TEST(JsonParse, ObjectKeepsDuplicateKeysInOrderAndLookupTakesTheFirst) {
  auto value = json_parse(R"({"a":1,"b":"x","a":2})");
  ASSERT_TRUE(value.has_value());
  ASSERT_EQ(value->kind, JsonKind::object);
  ASSERT_EQ(value->members.size(), 3u);
  EXPECT_EQ(value->members[0].first, "a");
  EXPECT_EQ(value->members[1].first, "b");
  EXPECT_EQ(value->members[2].first, "a");
  EXPECT_EQ(value->members[2].second.integer, 2);
  EXPECT_EQ(json_int_member(*value, "a"), 1);
  // Printing walks the same vector, so both "a" members come back in their original places.
  EXPECT_EQ(json_compact(*value), R"({"a":1,"b":"x","a":2})");
}

TEST(JsonParse, StringsAreDecodedToBytes) {
  auto value = json_parse(R"(["a\"b\\c\/d\n", "\u00e9", "\ud83d\ude00", "x\u0000y", ""])");
  ASSERT_TRUE(value.has_value());
  ASSERT_EQ(value->items.size(), 5u);
  EXPECT_EQ(value->items[0].text, "a\"b\\c/d\n");
  EXPECT_EQ(value->items[1].text, "\xC3\xA9");
  EXPECT_EQ(value->items[2].text, "\xF0\x9F\x98\x80");
  EXPECT_EQ(value->items[3].text, std::string("x\0y", 3));
  EXPECT_EQ(value->items[4].kind, JsonKind::string);
  EXPECT_EQ(value->items[4].text, "");
}

// The three UTF-8 bytes of the replacement character.
constexpr std::string_view kFffd = "\xEF\xBF\xBD";  // U+FFFD

std::string fffd(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += kFffd;
  return text;
}

// Ill-formed escapes and bytes read as a browser's decoder reads them: one
// U+FFFD for each surrogate escape that is no half of a pair and for each
// maximal subpart of an ill-formed UTF-8 sequence; whatever is well formed,
// in the same string or beside it, reads as it always did.
TEST(JsonParse, IllFormedEscapesAndBytesReadAsReplacementCharacters) {
  // `body` is pasted raw between quotes, so escapes in it are JSON escapes and raw bytes are raw;
  // `text` is the decoded string expected back.
  struct Row {
    const char* label;
    std::string body;  // between the quotes of a JSON string
    std::string text;
  };
  const std::string smile = "\xF0\x9F\x98\x80";
  const Row rows[] = {
      {"lone high surrogate", R"(\ud800)", fffd(1)},
      {"lone low surrogate", R"(a\udc80b)", "a" + fffd(1) + "b"},
      {"reversed pair", R"(\ude00\ud83d)", fffd(2)},
      {"high surrogate at the end of the string", R"(ok\ud83d)", "ok" + fffd(1)},
      {"high surrogate before a letter", R"(\ud83dx)", fffd(1) + "x"},
      {"high surrogate before another escape", R"(\ud83d\u0041\n)", fffd(1) + "A\n"},
      {"high surrogate before a whole pair", R"(\ud83d\ud83d\ude00)", fffd(1) + smile},
      {"two low surrogates", R"(\udc80\uDC80)", fffd(2)},
      {"valid pair kept beside a lone one", R"(\uD83D\uDE00\udc80\ud83d\ude00)", smile + fffd(1) + smile},
      {"an escaped backslash is no escape", R"(\\ud800\udc80)", "\\ud800" + fffd(1)},
      {"stray continuation bytes", "a\x80\xBF" "b", "a" + fffd(2) + "b"},
      {"bytes that start nothing", "\xC0\xC1\xF5\xFF", fffd(4)},
      {"overlong two bytes", "\xC0\xAF", fffd(2)},
      {"overlong three bytes", "\xE0\x80\xAF", fffd(3)},
      {"overlong four bytes", "\xF0\x80\x80\xAF", fffd(4)},
      {"encoded surrogate", "\xED\xA0\x80", fffd(3)},
      {"past U+10FFFF", "\xF4\x90\x80\x80", fffd(4)},
      {"truncated three bytes at the end", "x\xE2\x82", "x" + fffd(1)},
      {"truncated four bytes before a letter", "\xF0\x9F\x98x", fffd(1) + "x"},
      {"truncated before a whole character", "\xE2\x82\xC3\xA9", fffd(1) + "\xC3\xA9"},
      {"bytes and escapes together", "\xFF\\udc80\xC3\xA9", fffd(2) + "\xC3\xA9"},
      {"valid text unchanged", "\xC3\xA9\xE2\x82\xAC" + smile + R"(\u00e9\"\\)",
       "\xC3\xA9\xE2\x82\xAC" + smile + "\xC3\xA9\"\\"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // As a value, as a key, and beside the things the reader mends the same way.
    const std::optional<JsonValue> value = json_parse("\"" + row.body + "\"");
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->text, row.text);
    const std::optional<JsonValue> object = json_parse(
        "{\"" + row.body + "\":[\"" + row.body + "\",123456789012345678901234567890,\"\xC3\xA9\\u00e9\",\"\\udc80\"]}");
    ASSERT_TRUE(object.has_value());
    ASSERT_EQ(object->members.size(), 1u);
    EXPECT_EQ(object->members[0].first, row.text);
    const JsonValue& items = object->members[0].second;
    ASSERT_EQ(items.items.size(), 4u);
    EXPECT_EQ(items.items[0].text, row.text);
    EXPECT_EQ(items.items[1].kind, JsonKind::floating);
    EXPECT_EQ(items.items[2].text, "\xC3\xA9\xC3\xA9");
    EXPECT_EQ(items.items[3].text, fffd(1));
  }
  // What is still no JSON stays refused, mended or not.
  const std::pair<const char*, std::string> refused[] = {
      {"short escape", R"(["\udc80","\u12"])"},
      {"escape with a letter past f", R"(["\ud800\udc8g"])"},
      {"ill-formed byte outside a string", "[\"\\udc80\",\xFF]"},
      {"unclosed string after a lone surrogate", R"(["\udc80)"},
      {"raw control byte beside an ill-formed one", "[\"\xFF\x01\"]"},
  };
  for (const auto& [label, text] : refused) {
    SCOPED_TRACE(label);
    EXPECT_FALSE(json_parse(text).has_value());
  }
}

TEST(JsonParse, RefusesWhatIsNotOneWholeValue) {
  // "NUL byte after value" passes all three bytes, so the NUL is a trailing character rather than
  // an end. Five thousand brackets pass simdjson's depth limit of 1024.
  const std::pair<const char*, std::string> rows[] = {
      {"empty", ""},
      {"only blanks", "  \n "},
      {"unclosed object", "{\"a\":1"},
      {"unclosed array", "[1,2"},
      {"missing value", "{\"a\":}"},
      {"trailing comma", "[1,]"},
      {"two values", "1 2"},
      {"bare word", "nul"},
      {"unclosed string", "\"abc"},
      {"raw control byte in a string", "\"a\x01z\""},
      {"bad escape", "\"\\q\""},
      {"leading zero", "01"},
      {"number too large for a double", "1e400"},
      {"NUL byte after value", std::string("{}\0", 3)},
      {"nesting past the depth limit", std::string(5000, '[') + std::string(5000, ']')},
  };
  // After the loop, an empty view with no storage is also checked: json_parse refuses it before
  // simdjson ever sees the pointer.
  for (const auto& [label, text] : rows) {
    SCOPED_TRACE(label);
    EXPECT_FALSE(json_parse(text).has_value());
  }  EXPECT_FALSE(json_parse(std::string_view()).has_value()) << "an empty view without storage";
}

// Every proper prefix of a valid document, the empty one included, must be refused. None is
// NUL-terminated at its cut, so the parser has to rely on its own padded copy.
TEST(JsonParse, NoPrefixOfADocumentCrashesOrParses) {
  const std::string text =
      R"({"id":12,"user":{"name":"\u00e9l\u00e8ve","tags":["a","b"]},"score":-1.5e-3,"ok":true,"none":null})";
  ASSERT_TRUE(json_parse(text).has_value());
  for (std::size_t length = 0; length < text.size(); ++length) {
    SCOPED_TRACE(length);
    EXPECT_FALSE(json_parse(std::string_view(text).substr(0, length)).has_value());
  }
}

// Five hundred levels stays under the depth limit. Two hundred thousand small objects must fit
// within the tree budget of sixteen bytes per text byte.
TEST(JsonParse, DeepButAllowedNestingAndLargeDocuments) {
  auto deep = json_parse(std::string(500, '[') + std::string(500, ']'));
  ASSERT_TRUE(deep.has_value());
  EXPECT_EQ(deep->kind, JsonKind::array);

  std::string big = "[";
  const int count = 200000;
  for (int i = 0; i < count; ++i) {
    if (i > 0) big += ',';
    big += R"({"i":)" + std::to_string(i) + R"(,"s":"some text here"})";
  }
  big += ']';
  auto value = json_parse(big);
  ASSERT_TRUE(value.has_value());
  ASSERT_EQ(value->items.size(), static_cast<std::size_t>(count));
  EXPECT_EQ(json_int_member(value->items.back(), "i"), count - 1);
}

// Joins `count` copies of `item` with commas between `open` and `close`; a count of zero gives
// just the two brackets.
std::string repeated(std::string_view open, std::string_view item, std::size_t count, std::string_view close) {
  std::string text(open);
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += ',';
    text += item;
  }
  text += close;
  return text;
}

// 1024 levels, the document itself counted; the long string inside pays for the
// tree of so many levels.
TEST(JsonParse, NestingStopsAtItsLimit) {
  // The long string makes the text, and so the budget, large enough that depth alone decides each
  // pair of cases.
  const std::string inner = "\"" + std::string(100000, 's') + "\"";
  EXPECT_TRUE(json_parse(std::string(1023, '[') + inner + std::string(1023, ']')).has_value());
  EXPECT_FALSE(json_parse(std::string(1024, '[') + inner + std::string(1024, ']')).has_value());
  // Builds `levels` nested objects, each with the single key "a", around the same long string.
  const auto objects = [&inner](std::size_t levels) {
    std::string text;
    for (std::size_t i = 0; i < levels; ++i) text += "{\"a\":";
    return text + inner + std::string(levels, '}');
  };
  EXPECT_TRUE(json_parse(objects(1023)).has_value());
  EXPECT_FALSE(json_parse(objects(1024)).has_value());
}

// A document whose tree would cost far more than its text is refused; one of
// the same size whose values are worth their bytes, and any small one, parse.
TEST(JsonParse, TheTreeOfADocumentCostsASmallMultipleOfItsText) {
  struct Case {
    const char* name;
    std::string text;
    bool parses;
  };
  // "tiny numbers" is 400001 bytes, for a budget of 16 × 400001 + 65536 = 6465552 bytes. The
  // array's reserve alone charges 200000 × sizeof(JsonValue), so it is refused once a JsonValue is
  // larger than about 32 bytes. "a few tiny numbers" is small enough to be covered by the fixed 64
  // KiB allowance.
  constexpr std::size_t many = 200000;
  const Case cases[] = {
      {"tiny numbers", repeated("[", "0", many, "]"), false},
      {"empty arrays", repeated("[", "[]", many, "]"), false},
      {"empty strings", repeated("[", "\"\"", many, "]"), false},
      {"one-letter members", repeated("{", "\"a\":0", many, "}"), false},
      {"nulls in objects", repeated("[", "{\"n\":null}", many, "]"), false},
      {"chat messages", repeated("[", R"({"id":123456,"user_id":42,"username":"alice","content":"hello there","bot":false})", many / 10, "]"), true},
      {"long strings", repeated("[", "\"" + std::string(200, 's') + "\"", many / 10, "]"), true},
      {"a few tiny numbers", repeated("[", "0", 300, "]"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(json_parse(c.text).has_value(), c.parses);
  }
}

// The first "n" is a float and the second an integer, which shows that the kind is checked on the
// first match only.
TEST(JsonMember, LooksOnlyAtTheFirstMemberAndChecksItsKind) {
  auto value = json_parse(R"({"n":42.0,"n":42,"s":"t","i":7,"o":{"k":1}})");
  ASSERT_TRUE(value.has_value());
  EXPECT_NE(json_member(*value, "n"), nullptr);
  EXPECT_EQ(json_member(*value, "missing"), nullptr);
  // The first "n" is a float: a later integer of that name is not consulted.
  EXPECT_EQ(json_member_of(*value, "n", JsonKind::integer), nullptr);
  EXPECT_EQ(json_int_member(*value, "n"), std::nullopt);
  EXPECT_NE(json_member_of(*value, "n", JsonKind::floating), nullptr);
  EXPECT_EQ(json_string_member(*value, "s"), "t");
  EXPECT_EQ(json_string_member(*value, "i"), std::nullopt);
  EXPECT_EQ(json_int_member(*value, "i"), 7);
  EXPECT_EQ(json_int_member(*value, "s"), std::nullopt);
  const JsonValue* inner = json_member_of(*value, "o", JsonKind::object);
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(json_int_member(*inner, "k"), 1);

  auto array = json_parse(R"([{"n":1}])");
  ASSERT_TRUE(array.has_value());
  EXPECT_EQ(json_member(*array, "n"), nullptr);  // not an object
}

// The text 4.2e1 prints as 42.0 because to_chars gives "42" and append_double appends ".0". 1e300
// prints as "1e+300", whose "e" already marks it as a float. 2^63 arrives as an unsigned value,
// becomes a float and gains ".0", while -2^63 stays an int64.
TEST(JsonCompact, PrintsBackCompactlyAndFloatsStayFloats) {
  const std::pair<const char*, const char*> rows[] = {
      // {input, printed}
      {" { \"a\" : [ 1 , 2 ] , \"b\" : null } ", R"({"a":[1,2],"b":null})"},
      {"[true,false,null]", "[true,false,null]"},
      {"42.0", "42.0"},
      {"4.2e1", "42.0"},
      {"0.1", "0.1"},
      {"-1.5e-3", "-0.0015"},
      {"1e300", "1e+300"},
      {"-0.0", "-0.0"},
      {"9223372036854775808", "9223372036854775808.0"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"{}", "{}"},
      {"[]", "[]"},
      {R"("a/b\u0001\u001f\r\b\f\t\n\"\\")", R"("a/b\u0001\u001f\r\b\f\t\n\"\\")"},
      {R"({"k\n":"\u00e9"})", "{\"k\\n\":\"\xC3\xA9\"}"},
  };
  for (const auto& [input, printed] : rows) {
    SCOPED_TRACE(input);
    auto value = json_parse(input);
    ASSERT_TRUE(value.has_value());
    std::string text = json_compact(*value);
    EXPECT_EQ(text, printed);
    // What is printed reads back as the same kinds and values.
    auto again = json_parse(text);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(json_compact(*again), text);
  }
}

TEST(JsonCompact, FloatsRoundTripExactly) {
  // These include the smallest subnormal and the largest finite double; the shortest output of
  // to_chars must parse back to the same bits.
  const double values[] = {0.1 + 0.2, 1.0 / 3.0, 5e-324, 1.7976931348623157e308, 123456789.125};
  for (double number : values) {
    SCOPED_TRACE(number);
    JsonValue value;
    value.kind = JsonKind::floating;
    value.floating = number;
    auto again = json_parse(json_compact(value));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->kind, JsonKind::floating);
    EXPECT_EQ(again->floating, number);
  }
}

TEST(JsonEscapeFull, EscapesWhatAStringCannotHoldRaw) {
  // Only the quote, the backslash and bytes below 0x20 are escaped. "/", 0x7F and every byte of
  // 0x80 or above, even the ill-formed 0xFF, pass through raw.
  const std::pair<std::string, std::string> rows[] = {
      {"plain", "plain"},
      {"q\"b\\", "q\\\"b\\\\"},
      {"\n\t\r\b\f", "\\n\\t\\r\\b\\f"},
      {std::string("\0\x01\x1b\x1f", 4), "\\u0000\\u0001\\u001b\\u001f"},
      {"\x7f/\xC3\xA9\xFF", "\x7f/\xC3\xA9\xFF"},
  };
  for (const auto& [text, escaped] : rows) {
    // The leading "<" shows that json_escape_full appends to `out` and leaves its existing text in
    // place.
    std::string out = "<";
    json_escape_full(text, out);
    EXPECT_EQ(out, "<" + escaped);
  }
}

}  // namespace
}  // namespace platform
