// Base64 as a replay travels: RFC 4648's vectors, every byte through and back, and only the
// text Base64Encode writes is read.
#include "protocol/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace ak::protocol {
namespace {

TEST(Base64, WritesTheStandardsVectorsAndReadsThemBack) {
  // The last two reach the end of the alphabet: fb ef be is the bits 111110 four times, value 62
  // or "+", and ff ff gives 63, 63 and 60, hence "//8=".
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xfb\xef\xbe", "++++"},
      {"\xff\xff", "//8="},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(Base64Encode(bytes), text);
    EXPECT_EQ(Base64Decode(text), bytes) << text;
  }
}

TEST(Base64, CarriesEveryByteAtEveryLengthModThree) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  // 256, 255 and 254 bytes leave 1, 0 and 2 over a multiple of three, so the text ends in two, no
  // and one "=".
  for (size_t cut : {all.size(), all.size() - 1, all.size() - 2}) {
    const std::string bytes = all.substr(0, cut);
    const std::string text = Base64Encode(bytes);
    EXPECT_EQ(text.size(), Base64Length(bytes.size()));
    EXPECT_EQ(Base64Decode(text), bytes);
  }
}

TEST(Base64, RefusesEveryTextItWouldNotWrite) {
  // "Zh==" would give the same byte as "Zg==" but has leftover bits that are not zero, as does
  // "Zm9=". "-" and "_" belong to the URL alphabet.
  for (const char* text : {"Zg", "Zg=", "Zm9", "Z===", "====", "Zg==Zg==", "Zm=v", "Zh==", "Zm9=", "Zm 9",
                           "Zm9\n", "Zm9v=", "Zm-v", "Zm_v", "\xc3\xa9xy"}) {
    EXPECT_FALSE(Base64Decode(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace ak::protocol
