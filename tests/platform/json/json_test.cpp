// The table reader's handling of JSON text as a whole: what it accepts and what it refuses.
#include "platform/json/json.h"
#include "platform/json/json_row_reader.h"

#include <gtest/gtest.h>

namespace ak::json {
namespace {

// Reads the "s" string field of every row of `text`, an object holding "items".
Result<void> ReadNames(std::string_view text, std::vector<std::string>* names, Wrapping wrapping = {}) {
  // The callback runs once for each row and appends to `names`, which is not cleared here, so
  // every caller passes a new vector.
  return ReadObjectArray(
      text, "items",
      [&](RowReader& v) {
        // Declared inside the callback so that a row without a usable "s" cannot show the value of
        // the row before it.
        std::string s;
        v.Field("s", s);
        names->push_back(s);
      },
      wrapping);
}

// A table's own text read inside the wrapper the table reader puts around it.
Result<void> ReadTable(const std::string& table, std::vector<std::string>* names) {
  // This prefix is 11 bytes long and the closing brace adds one more. Wrapping carries both
  // counts, so positions come out in the table's own text: the 'x' of `[] x` is reported at column
  // 4, though it stands at column 15 of the wrapped text.
  const std::string open = "{ \"items\": ";
  return ReadNames(open + table + "}", names, Wrapping{open.size(), 1});
}

TEST(JsonReader, StringsAreDecodedWithEveryEscape) {
  std::vector<std::string> names;
  auto r = ReadNames(R"({"items": [{"s": "a\"b\\c\/d\n\t\u00e9\ud83d\ude00 ü"}, {"s": ""}]})", &names);
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(names, (std::vector<std::string>{"a\"b\\c/d\n\té😀 ü", ""}));
}

TEST(JsonReader, ExtraMembersOfAnyShapeAreCheckedAndSkipped) {
  std::vector<std::string> names;
  // "other" stands before "items", so the reader has to get past a nested value to find the array.
  // "deep" sits inside a row whose callback never asks for it.
  auto r = ReadNames(
      R"({"other": [1, {"x": [true, false, null]}], "items": [{"s": "x", "deep": {"a": [[[]]]}}]})", &names);
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(names, (std::vector<std::string>{"x"}));
}

TEST(JsonReader, ATableIsExactlyOneArrayAfterAnOptionalByteOrderMark) {
  struct Case {
    std::string table;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {"[]", {}},
      {" \r\n\t[ ]\n\n", {}},
      {"\xEF\xBB\xBF[{\"s\": \"a\"}]", {"a"}},
      {"\xEF\xBB\xBF\n[{\"s\": \"a\"}, {\"s\": \"b\", \"s\": \"c\"}]\n",
       {"a", "c"}},                                                     // the last of a repeated key holds
      {"[" + std::string(127, '[') + std::string(127, ']') + "]", {}},  // rows of arrays, see below
  };
  // Stops one short of the end, because the last case is expected to fail and is checked on its
  // own below.
  for (size_t i = 0; i + 1 < cases.size(); ++i) {
    std::vector<std::string> names;
    auto r = ReadTable(cases[i].table, &names);
    ASSERT_TRUE(r.ok()) << cases[i].table << ": " << r.error().message;
    EXPECT_EQ(names, cases[i].names) << cases[i].table;
  }
  // 128 levels deep is still read: the refusal is about the row, not the nesting.
  std::vector<std::string> names;
  // One bracket plus 127 more makes 128 levels, the deepest allowed; the wrapper's own object does
  // not count towards them. The outermost array is the table, so the next one is row 0, and that
  // is what the message names.
  auto deepest = ReadTable(cases.back().table, &names);
  ASSERT_FALSE(deepest.ok());
  EXPECT_EQ(deepest.error().message, "row 0 is an array, not an object");
}

TEST(JsonReader, ARefusedTableIsNamedByLineAndColumnOfItsOwnText) {
  struct Case {
    const char* what;
    std::string table;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"empty", "", "the file is empty"},
      {"blank", " \n\t\r\n", "the file is empty"},
      {"only a byte-order mark", "\xEF\xBB\xBF", "the file is empty"},
      {"trailing junk", "[] x", "invalid JSON at line 1, column 4: text after the table, found 'x'"},
      {"trailing members", "[{\"s\": \"a\"}], \"junk\": 1",
       "invalid JSON at line 1, column 13: text after the table, found ','"},
      {"a second table", "[]\n[]", "invalid JSON at line 2, column 1: text after the table, found '['"},
      {"a stray close", "[] }", "invalid JSON at line 1, column 4: text after the table, found '}'"},
      {"cut off in a row", "[\n  {\"s\": \"a\",\n", "the text ends early at line 2, column 13"},
      {"cut off after a row", "[{\"s\": \"a\"}", "the text ends early at line 1, column 12"},
      {"cut off in a string", "[{\"s\": \"ab", "the text ends early at line 1, column 11"},
      {"cut off at once", "[", "the text ends early at line 1, column 2"},
      {"cut off in an object", "{", "the text ends early at line 1, column 2"},
      {"positions after a byte-order mark", "\xEF\xBB\xBF[1.]",
       "invalid JSON at line 1, column 2: invalid number"},
      {"bad UTF-8", "[{\"s\": \"\xff\"}]", "invalid JSON at line 1, column 9: ill-formed UTF-8"},
      {"UTF-8 cut short", "[{\"s\": \"a\xc3\"}]", "invalid JSON at line 1, column 10: ill-formed UTF-8"},
      {"an encoded surrogate", "[{\"s\": \"\xed\xa0\x80\"}]",
       "invalid JSON at line 1, column 9: ill-formed UTF-8"},
      {"bad UTF-8 outside a string", "[\xc0\xaf]", "invalid JSON at line 1, column 2: ill-formed UTF-8"},
      {"deep nesting", std::string(129, '[') + std::string(129, ']'),
       "invalid JSON at line 1, column 129: nesting deeper than 128"},
      {"deep nesting in a row",
       "[{\"s\": \"a\", \"x\": " + std::string(127, '[') + std::string(127, ']') + "}]",
       "invalid JSON at line 1, column 144: nesting deeper than 128"},
      {"a missing value", "[{\"s\": }]", "invalid JSON at line 1, column 8: expected a value, found '}'"},
      {"a doubled comma", "[\n  {\"s\": \"a\",,}\n]",
       "invalid JSON at line 2, column 13: expected a key, found ','"},
      {"a missing comma", "[{\"s\": \"a\"} {\"s\": \"b\"}]",
       "invalid JSON at line 1, column 13: expected ',' or ']', found '{'"},
      {"a trailing comma", "[{\"s\": \"a\"},]",
       "invalid JSON at line 1, column 13: expected a value, found ']'"},
      {"a missing colon", "[{\"s\" \"a\"}]", "invalid JSON at line 1, column 7: expected ':', found '\"'"},
      {"a missing comma in a row", "[{\"s\": \"a\" \"t\": 1}]",
       "invalid JSON at line 1, column 12: expected ',' or '}', found '\"'"},
      {"an escaped quote before a missing colon", "[{\"s\\\"\" 1}]",
       "invalid JSON at line 1, column 9: expected ':', found '1'"},
      {"a leading zero", "[{\"s\": 01}]", "invalid JSON at line 1, column 8: invalid number"},
      {"a number cut short", "[1.]", "invalid JSON at line 1, column 2: invalid number"},
      {"a number too large", "[1e999]", "invalid JSON at line 1, column 2: invalid number"},
      {"a broken literal", "[{\"s\": tru}]", "invalid JSON at line 1, column 8: expected a value, found 't'"},
      {"a bad escape", "[{\"s\": \"\\x\"}]", "invalid JSON at line 1, column 8: invalid escape in a string"},
      {"an unpaired surrogate", "[{\"s\": \"\\ud800\"}]",
       "invalid JSON at line 1, column 8: invalid escape in a string"},
      {"a bad escape in a key", "[{\"\\q\": 1}]",
       "invalid JSON at line 1, column 3: invalid escape in a string"},
      {"a raw tab in a string", "[{\"s\": \"a\tb\"}]",
       "invalid JSON at line 1, column 10: control character in a string"},
      // Found by fuzzing: refused before the reader began, it once asked simdjson where it stood.
      {"a backslash outside a string leaves a string open", "[{\"s\": \"a\", \\\"t\": 1}]",
       "the text ends early at line 1, column 22"},
      {"not an array", "{\"s\": \"a\"}", "the table is an object, not an array of rows"},
      {"a row not an object", "[{\"s\": \"a\"}, 7]", "row 1 is a number, not an object"},
      {"a key missing", "[{\"t\": \"a\"}]", "row 0: key \"s\" is missing"},
      {"a key of the wrong type", "[{\"s\": [\"a\"]}]", "row 0: key \"s\" is an array, expected a string"},
  };
  for (const Case& c : cases) {
    // Puts the case's name into any failure below. The ASSERT leaves the whole test, so the cases
    // after a wrongly accepted table do not run.
    SCOPED_TRACE(c.what);
    std::vector<std::string> names;
    auto r = ReadTable(c.table, &names);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, c.error);
  }
}

TEST(JsonReader, AnObjectTextMustHoldTheKeyOnce) {
  struct Case {
    std::string text;
    std::string error;
  };
  // These texts bring their own outer object and are read without a Wrapping, so columns count
  // from their first byte: `{"items": [` is 11 characters long and ends early at column 12. A
  // repeated "items" is an error, unlike a repeated key within a row, where the last one holds.
  const std::vector<Case> cases = {
      {R"({"rows": []})", "no \"items\" in the text"},
      {R"({"items": [], "items": []})", "the key \"items\" appears twice"},
      {R"([])", "the text is an array, not an object"},
      {R"({"items": [)", "the text ends early at line 1, column 12"},
      {R"({"items": []} x)", "invalid JSON at line 1, column 15: text after the table, found 'x'"},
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
    // Compared only when `ok` is true; the zeros of the refused cases are not looked at.
    int32_t whole;
  };
  // What counts is the value, not the spelling: 3.0 and 1e2 are whole and fit, while 0.5 has a
  // fraction and 2147483648 is one more than an int32_t can hold. A number in quotes stays a
  // string and is not converted.
  const std::vector<Case> cases = {
      {"7", true, 7},           {"-2147483648", true, INT32_MIN},
      {"3.0", true, 3},         {"1e2", true, 100},
      {"2147483648", false, 0}, {"0.5", false, 0},
      {"\"7\"", false, 0},      {"-0", true, 0},
  };
  for (const Case& c : cases) {
    std::string text = std::string(R"({"items": [{"n": )") + c.value + "}]}";
    int32_t got = 0;
    auto r = ReadObjectArray(text, "items", [&](RowReader& v) { v.Field("n", got); });
    EXPECT_EQ(r.ok(), c.ok) << c.value;
    if (c.ok) {
      EXPECT_EQ(got, c.whole) << c.value;
    }
  }
}

TEST(JsonReader, RowsInAnotherKeyOrderAreReadByName) {
  // Rows that change their key order, or lack a key, after rows that had it.
  int32_t a = 0, b = 0;
  std::vector<std::pair<int32_t, int32_t>> rows;
  // Clears `rows` first, so each call leaves only the rows of its own text. `a` and `b` live
  // outside and keep their values from row to row and from call to call.
  auto read = [&](const char* text) {
    rows.clear();
    return ReadObjectArray(text, "items", [&](RowReader& v) {
      v.Field("a", a);
      v.Field("b", b);
      rows.emplace_back(a, b);
    });
  };
  // The second row swaps the keys, the third adds one, and the fourth returns to the first row's
  // order. Reading by position would give {4, 3} for the second row.
  ASSERT_TRUE(
      read(R"({"items": [{"a": 1, "b": 2}, {"b": 4, "a": 3}, {"a": 5, "b": 6, "c": 0}, {"a": 7, "b": 8}]})")
          .ok());
  EXPECT_EQ(rows, (std::vector<std::pair<int32_t, int32_t>>{{1, 2}, {3, 4}, {5, 6}, {7, 8}}));
  // Row 1 has as many keys as row 0, with "c" standing where "b" was. The read must fail rather
  // than take the 2 of "c" or leave the old 2 in `b`. Rows are counted from 0.
  auto missing = read(R"({"items": [{"a": 1, "b": 2}, {"a": 1, "c": 2}]})");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "row 1: key \"b\" is missing");
}

}  // namespace
}  // namespace ak::json
