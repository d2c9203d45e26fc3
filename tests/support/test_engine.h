#pragma once
// A scene to test in: an engine on a fixed frame time with its log captured.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/core/engine.h"

namespace ak::test {

class TestEngine : public ::testing::Test {
 protected:
  TestEngine() {
    engine.log().SetStderr(false);
    engine.log().SetCapture(true);
    engine.clock().UseFixedFrameTime(1.0 / 60.0);
    engine.clock().UseFrameWallTime();
  }

  void Step(int frames = 1) {
    for (int i = 0; i < frames; ++i) engine.RunFrame();
  }
  // Runs frames until `seconds` of game time have passed since now.
  void StepSeconds(double seconds) {
    double end = engine.clock().Time() + seconds;
    while (engine.clock().Time() + 1e-9 < end) engine.RunFrame();
  }

  std::vector<std::string> Messages() const {
    std::vector<std::string> out;
    for (const auto& l : engine.log().Lines()) out.push_back(l.message);
    return out;
  }
  std::vector<std::string> Errors() const {
    std::vector<std::string> out;
    for (const auto& l : engine.log().Lines()) {
      if (l.level == LogLevel::kError) out.push_back(l.message);
    }
    return out;
  }
  int Count(std::string_view message) const {
    int n = 0;
    for (const auto& l : engine.log().Lines()) n += l.message == message;
    return n;
  }
  bool Logged(std::string_view message) const { return Count(message) > 0; }

  Engine engine;
};

}  // namespace ak::test
