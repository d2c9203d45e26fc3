// The form reader and field checks, case by case.
#include <gtest/gtest.h>

#include "form.hpp"

namespace ak::server {
namespace {

// Checks the form parser, the content-type test, the UserId check and the whole-number reader
// directly, with no server or store. Most of the tests walk a local table of inputs and print the
// offending input on failure. Where a reason is expected, its exact wording is compared, so
// changing a message in the code under test means changing it here.
TEST(ParseForm, DecodesFieldsInAnyOrder) {
  auto f = parse_form("GameCode=1&UserId=Ann+Lee%20%C3%A9&Empty=");
  ASSERT_TRUE(f.ok()) << f.error().message;
  EXPECT_EQ(f->at("GameCode"), "1");
  // Both the plus sign and %20 become a space, while %C3%A9 becomes the two bytes of one accented
  // letter.
  EXPECT_EQ(f->at("UserId"), "Ann Lee \xC3\xA9");
  EXPECT_EQ(f->at("Empty"), "");
  EXPECT_EQ(f->size(), 3u);
}

TEST(ParseForm, RefusesMalformedBodies) {
  struct Case {
    const char* body;
    const char* reason;
  };
  const Case cases[] = {
      {"UserId=%", "bad percent-encoding"},
      {"UserId=%4", "bad percent-encoding"},
      {"UserId=%G1", "bad percent-encoding"},
      {"UserId=a&UserId=b", "field UserId given twice"},
      {"=1", "empty field name"},
  };
  for (const auto& c : cases) {
    auto f = parse_form(c.body);
    // This has to be an ASSERT, because the next line reads the error, which exists only on
    // failure.
    ASSERT_FALSE(f.ok()) << c.body;
    EXPECT_EQ(f.error().message, c.reason) << c.body;
  }
}

TEST(ContentType, AcceptsOnlyUrlEncodedUtf8Forms) {
  struct Case {
    const char* value;
    bool accepted;
  };
  // Letter case does not matter in the type or the charset, and the charset may be quoted. Leaving
  // it out is accepted; naming any other than UTF-8 here is refused.
  const Case cases[] = {
      {"application/x-www-form-urlencoded", true},
      {"Application/X-WWW-Form-UrlEncoded", true},
      {"application/x-www-form-urlencoded; charset=UTF-8", true},
      {"application/x-www-form-urlencoded;charset=\"utf-8\"", true},
      {"application/x-www-form-urlencoded; charset=latin1", false},
      {"multipart/form-data; boundary=x", false},
      {"application/json", false},
      {"text/plain", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_form_content_type(c.value), c.accepted) << c.value;
}

TEST(UserId, AcceptsPrintableUtf8WithinTheLimit) {
  Limits limits;
  // A limit of 8 keeps the boundary rows short: "12345678" just fits and "123456789" is one byte
  // over.
  limits.max_user_id_bytes = 8;
  struct Case {
    std::string id;
    const char* error;  // nullptr: accepted
  };
  // The row with a NUL passes its length of 3 explicitly; built from the bare literal, the string
  // would end after "a".
  const Case cases[] = {
      {"UTest", nullptr},
      {"a b", nullptr},
      {"\xC3\xA9t\xC3\xA9", nullptr},  // été
      {"\xF0\x9F\x8E\xAE", nullptr},   // a four-byte code point
      {"12345678", nullptr},
      {"", "empty UserId"},
      {"123456789", "UserId too long"},
      {"a\tb", "UserId holds control characters"},
      {std::string("a\0b", 3), "UserId holds control characters"},
      {"a\x7F", "UserId holds control characters"},
      {"\xC2\x85", "UserId holds control characters"},  // U+0085, a C1 control
      {"\xFF", "UserId is not UTF-8"},
      {"\xC3", "UserId is not UTF-8"},              // truncated
      {"\xC0\xAF", "UserId is not UTF-8"},          // overlong '/'
      {"\xED\xA0\x80", "UserId is not UTF-8"},      // a surrogate
      {"\xF4\x90\x80\x80", "UserId is not UTF-8"},  // past U+10FFFF
  };
  for (const auto& c : cases) {
    auto st = check_user_id(c.id, limits);
    if (c.error == nullptr) {
      EXPECT_TRUE(st.ok()) << c.id << ": " << (st.ok() ? "" : st.error().message);
    } else {
      ASSERT_FALSE(st.ok()) << c.id;
      EXPECT_EQ(st.error().message, c.error) << c.id;
    }
  }
}

TEST(WholeNumber, ReadsDigitsWithinBounds) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> value;
  };
  // 1000 and 1001 stand on either side of the upper bound. Leading zeros are fine, but a sign is
  // not, even in "-0", whose value would be in range. The twenty nines do not fit in 64 bits.
  const Case cases[] = {
      {"0", 0},
      {"120", 120},
      {"007", 7},
      {"1000", 1000},
      {"1001", std::nullopt},
      {"-1", std::nullopt},
      {"-0", std::nullopt},
      {"-000", std::nullopt},
      {"", std::nullopt},
      {"+5", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"1.5", std::nullopt},
      {"1e3", std::nullopt},
      {"0x10", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) {
    auto v = parse_whole_number(c.text, 0, 1000);
    EXPECT_EQ(v.ok(), c.value.has_value()) << c.text;
    // Both sides are tested so that a mismatch, already reported above, does not lead to reading
    // an absent value.
    if (v.ok() && c.value) {
      EXPECT_EQ(*v, *c.value) << c.text;
    }
  }
}

}  // namespace
}  // namespace ak::server
