// One form codec for the game and the server: what the game writes, the server reads back.
#include "protocol/form_codec.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace ak::protocol {
namespace {

// Checks what a text becomes as form data and what each decoder makes of a spelling. Each row here
// is tried three ways: the text must encode to exactly this spelling, and both decoders must turn
// it back into the text.
struct EncodeCase {
  // A std::string, because one row holds a zero byte that would end a C string early.
  std::string text;
  std::string encoded;
};

TEST(FormEncode, FollowsTheHtmlFormRulesAndBothDecodersReadItBack) {
  const EncodeCase cases[] = {
      {"", ""},
      {"UTest", "UTest"},
      {"az09AZ", "az09AZ"},
      {"*-._", "*-._"},
      {"a b", "a+b"},
      {"  ", "++"},
      {"~", "%7E"},
      {"+", "%2B"},
      {"a&b=c", "a%26b%3Dc"},
      {"100%", "100%25"},
      {"/?#[]@!$'(),;:", "%2F%3F%23%5B%5D%40%21%24%27%28%29%2C%3B%3A"},
      {"\"<>\\^`{|}", "%22%3C%3E%5C%5E%60%7B%7C%7D"},
      {"a\r\nb\t", "a%0D%0Ab%09"},
      {std::string("a\0b", 3), "a%00b"},
      {"\x7F", "%7F"},
      {"Jürgen Öz", "J%C3%BCrgen+%C3%96z"},
      {"日本", "%E6%97%A5%E6%9C%AC"},
      {"😀", "%F0%9F%98%80"},
  };
  for (const auto& c : cases) {
    // Escapes go byte by byte over the UTF-8: "ü" is the two bytes C3 BC, so it becomes %C3%BC
    // with upper-case digits.
    EXPECT_EQ(FormEncode(c.text), c.encoded) << "text: " << c.text;
    EXPECT_EQ(FormDecode(c.encoded), c.text) << "encoded: " << c.encoded;
    EXPECT_EQ(FormDecodeAnySpelling(c.encoded), c.text) << "encoded: " << c.encoded;
  }
}

// nullopt means refused. The exact column is nullopt in every row, as FormEncode writes none of
// these: "A" goes out bare, never as %41.
struct DecodeCase {
  const char* encoded;
  std::optional<std::string> any;    // as a client may write it
  std::optional<std::string> exact;  // only as FormEncode writes it
};

TEST(FormDecode, TakesOnlyFormEncodesSpellingWhileTheServerReadsEvery) {
  const DecodeCase cases[] = {
      {"U%54est", "UTest", std::nullopt},
      {"%e9", "\xE9", std::nullopt},
      {"%41", "A", std::nullopt},
      {"%20", " ", std::nullopt},
      {"a b", "a b", std::nullopt},
      {"a\tb", "a\tb", std::nullopt},
      {"~", "~", std::nullopt},
      {"a&b", "a&b", std::nullopt},
      {"Ann+Lee%20%C3%A9", "Ann Lee \xC3\xA9", std::nullopt},
      {"%", std::nullopt, std::nullopt},
      {"%4", std::nullopt, std::nullopt},
      {"%4g", std::nullopt, std::nullopt},
      {"a%G1", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormDecodeAnySpelling(c.encoded), c.any) << c.encoded;
    // A percent sign without two hex digits after it is refused by both decoders.
    EXPECT_EQ(FormDecode(c.encoded), c.exact) << c.encoded;
  }
}

}  // namespace
}  // namespace ak::protocol
