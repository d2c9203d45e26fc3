// The form body the game sends: HTML form encoding of UTF-8, fields in the order given.
#include "platform/net/web_form.h"

#include <gtest/gtest.h>

namespace ak {
namespace {

struct EncodeCase {
  std::string text;
  std::string encoded;
};

TEST(FormEncode, FollowsTheHtmlFormRules) {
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
  // Each row is checked both ways, so no two texts in the table may share an encoded form: a space
  // and a plus stay apart as "+" and "%2B".
  for (const auto& c : cases) {
    EXPECT_EQ(FormEncode(c.text), c.encoded) << "text: " << c.text;
    EXPECT_EQ(FormDecode(c.encoded), c.text) << "encoded: " << c.encoded;
  }
}

TEST(FormDecode, TakesOnlyWhatFormEncodeWrites) {
  // FormDecode is stricter than a usual form decoder. It refuses a raw space, cut-off or non-hex
  // escapes, lower-case hex digits, and escapes for characters the encoder writes otherwise: "%41"
  // is a plain "A" and "%20" is a "+".
  for (const char* bad : {"a b", "%", "%4", "%4g", "%e9", "%41", "%20", "a\tb", "~", "a&b"}) {
    EXPECT_FALSE(FormDecode(bad)) << bad;
  }
}

TEST(WebForm, KeepsTheFieldsInTheOrderAdded) {
  WebForm form;
  form.Add("GameCode", 1).Add("UserId", "Ana María").Add("GameScore", int64_t{1234567}).Add("GameWave", 99);
  EXPECT_EQ(form.Encode(), "GameCode=1&UserId=Ana+Mar%C3%ADa&GameScore=1234567&GameWave=99");

  WebForm reversed;
  // A repeated name is kept as a further field: the second "A" neither replaces nor joins the
  // first.
  reversed.Add("Z", "1").Add("A", "2").Add("A", "3");
  EXPECT_EQ(reversed.Encode(), "Z=1&A=2&A=3");
  ASSERT_EQ(reversed.Fields().size(), 3u);
  EXPECT_EQ(reversed.Fields()[0].first, "Z");
}

TEST(WebForm, EncodesNamesAndNegativeNumbersToo) {
  WebForm form;
  // Field names go through the same encoding as values.
  form.Add("a b&c", -42);
  EXPECT_EQ(form.Encode(), "a+b%26c=-42");
  EXPECT_EQ(WebForm().Encode(), "");
}

}  // namespace
}  // namespace ak
