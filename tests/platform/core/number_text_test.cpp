// One form for every float the game shows, logs or writes: short, and read back unchanged.
#include "platform/core/number_text.h"

#include <gtest/gtest.h>

#include <charconv>
#include <limits>

namespace ak {
namespace {

TEST(NumberText, WritesTheShortestTextThatReadsBackAsTheSameFloat) {
  const struct {
    float value;
    const char* text;
  } cases[] = {
      {0.0f, "0"},
      {10.0f, "10"},
      {-37.5f, "-37.5"},
      {0.1f, "0.1"},
      {0.3f, "0.3"},
      {0.9f, "0.9"},
      {0.3f + 0.6f, "0.90000004"},
      {100.0f, "100"},
      {1e-5f, "1e-05"},
      {16777216.0f, "16777216"},
      {std::numeric_limits<float>::max(), "3.4028235e+38"},
  };
  for (const auto& c : cases) EXPECT_EQ(NumberText(c.value), c.text) << c.text;
}

TEST(NumberText, EveryTextReadsBackAsItsFloat) {
  // A volume from the slider and a health after hits: values no table typed.
  for (float v : {2.0f / 3.0f, 0.73333335f, 87.7f - 12.3f, 1.0f / 7.0f, -0.0001234f, 123456792.0f}) {
    const std::string text = NumberText(v);
    float back = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), back);
    EXPECT_EQ(ec, std::errc()) << text;
    EXPECT_EQ(end, text.data() + text.size()) << text;
    EXPECT_EQ(back, v) << text;
  }
}

}  // namespace
}  // namespace ak
