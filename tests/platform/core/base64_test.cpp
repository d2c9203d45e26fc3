// Base64 as RFC 4648 writes it, and a strict reader that takes nothing else.
#include <gtest/gtest.h>

#include <string>

#include "platform/core/base64.h"

namespace ak {
namespace {

TEST(Base64, TheRfcVectorsEncodeAndDecodeBack) {
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [bytes, text] : vectors) {
    EXPECT_EQ(Base64Encode(bytes), text) << bytes;
    EXPECT_EQ(Base64Decode(text), bytes) << text;
  }
}

TEST(Base64, EveryByteValueGoesThroughAndTheLastTwoLettersAreThePlusAndSlash) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  // These lengths leave 1, 0 and 2 bytes after the last full group of three, so both kinds of
  // padding and none are covered.
  for (size_t cut : {size_t{256}, size_t{255}, size_t{254}}) {
    const std::string part = bytes.substr(0, cut);
    EXPECT_EQ(Base64Decode(Base64Encode(part)), part) << cut;
  }
  // The bits regroup as 62, 63 and 60, which are "+", "/" and "8".
  EXPECT_EQ(Base64Encode("\xfb\xff"), "+/8=");
}

TEST(Base64, TextThatIsNotStandardBase64IsRefused) {
  // "Zh==" and "Zm9=" look well formed, but their unused low bits are not zero; accepting them
  // would give one byte string several spellings.
  for (const char* bad : {"Zg", "Zg=", "Zm9vY", "Zm9v\n", "Zm-v", "Zm_v",
                          "Z===", "=Zg=", "Zg==Zm8=", "Zh==", "Zm9=", "Zm 9v"}) {
    EXPECT_FALSE(Base64Decode(bad)) << bad;
  }
}

}  // namespace
}  // namespace ak
