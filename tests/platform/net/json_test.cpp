// The table reader's handling of JSON text as a whole: what it accepts and what it refuses.
#include "platform/net/json.h"

#include <gtest/gtest.h>

namespace ak::json {
namespace {

// Reads the "s" string field of every row.
Result<void> ReadNames(std::string_view text, std::vector<std::string>* names) {
  // The string is made anew for each row, so no text carries over from the row before, and the
  // reader's result goes back unchanged for the caller to judge.
  return ReadObjectArray(text, "items", [&](FieldVisitor& v) {
    std::string s;
    v.Field("s", s);
    names->push_back(s);
  });
}

TEST(JsonReader, StringsAreDecodedWithEveryEscape) {
  std::vector<std::string> names;
  auto r = ReadNames(R"({"items": [{"s": "a\"b\\c\/d\n\t\u00e9\ud83d\ude00 ü"}, {"s": ""}]})", &names);
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(names, (std::vector<std::string>{"a\"b\\c/d\n\té😀 ü", ""}));
}

TEST(JsonReader, ExtraMembersOfAnyShapeAreCheckedAndSkipped) {
  std::vector<std::string> names;
  // One skipped member stands beside "items" and comes first, the other lies inside a row whose
  // callback never asks for it.
  auto r = ReadNames(
      R"({"other": [1, {"x": [true, false, null]}], "items": [{"s": "x", "deep": {"a": [[[]]]}}]})", &names);
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(names, (std::vector<std::string>{"x"}));
}

TEST(JsonReader, MalformedTextIsRefusedWithItsPosition) {
  struct Case {
    std::string text;
    std::string error;
  };
  // Columns count from 1. In the first case the 0 at column 18 is already a whole number, so the 1
  // at column 19 is what surprises the reader. In the last, ten characters precede the brackets,
  // which makes column 139 the 129th bracket.
  const std::vector<Case> cases = {
      {R"({"items": [{"s": 01}]})", "invalid JSON at line 1, column 19: expected ',' or '}', found '1'"},
      {R"({"items": [1.]})", "invalid JSON at line 1, column 14: invalid number"},
      {R"({"items": [{"s": "\x"}]})", "invalid JSON at line 1, column 20: invalid escape in a string"},
      {R"({"items": [{"s": "\ud800"}]})",
       "invalid JSON at line 1, column 25: unpaired surrogate in \\u escape"},
      {"{\"items\": [{\"s\": \"a\tb\"}]}",
       "invalid JSON at line 1, column 20: control character in a string"},
      {R"({"items": [{"s": "abc)", "invalid JSON at line 1, column 22: unterminated string"},
      {R"({"items": [], "items": []})", "invalid JSON at line 1, column 15: the key \"items\" appears twice"},
      {R"({"items": [1e999]})", "invalid JSON at line 1, column 17: number out of range"},
      {R"({"items": [tru]})", "invalid JSON at line 1, column 12: expected a value, found 't'"},
      {R"([])", "invalid JSON at line 1, column 1: expected an object, found '['"},
      {R"({"rows": []})", "no \"items\" in the text"},
      {"", "invalid JSON at line 1, column 1: expected an object, found the end of the text"},
      {"{\"items\": " + std::string(200, '[') + std::string(200, ']') + "}",
       "invalid JSON at line 1, column 139: nesting deeper than 128"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> names;
    auto r = ReadNames(c.text, &names);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().message, c.error) << c.text;
  }
}

TEST(JsonReader, NumbersFillWholeAndFloatFieldsByTheirRules) {
  struct Case {
    const char* value;
    bool ok;
    int32_t whole;
  };
  // What counts is the value, not the spelling: 3.0 and 1e2 are whole. 2147483648 is one past
  // INT32_MAX, 0.5 is refused rather than cut to 0, and a quoted 7 is no number.
  const std::vector<Case> cases = {
      {"7", true, 7},           {"-2147483648", true, INT32_MIN},
      {"3.0", true, 3},         {"1e2", true, 100},
      {"2147483648", false, 0}, {"0.5", false, 0},
      {"\"7\"", false, 0},      {"-0", true, 0},
  };
  for (const Case& c : cases) {
    std::string text = std::string(R"({"items": [{"n": )") + c.value + "}]}";
    int32_t got = 0;
    auto r = ReadObjectArray(text, "items", [&](FieldVisitor& v) { v.Field("n", got); });
    EXPECT_EQ(r.ok(), c.ok) << c.value;
    // For a refused value the whole column is just filler, so it is not compared.
    if (c.ok) {
      EXPECT_EQ(got, c.whole) << c.value;
    }
  }
}

}  // namespace
}  // namespace ak::json
