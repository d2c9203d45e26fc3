// The form body the game sends: HTML form encoding of UTF-8, fields in the order given.
#include "platform/net/web_form.h"

#include <gtest/gtest.h>

namespace ak {
namespace {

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
