#pragma once
// Shared by the animation tests: the fixture content under the resource root, and a
// component that records the animation events its object receives.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/component.h"
#include "tests/support/test_engine.h"

namespace ak::test {

inline std::filesystem::path AnimFixtures() {
  const char* source = std::getenv("AK_SOURCE_DIR");
  return std::filesystem::path(source ? source : ".") / "tests/platform/anim/fixtures";
}

class AnimTest : public TestEngine {
 protected:
  AnimTest() { engine.resources().SetRoot(AnimFixtures()); }
};

// Records "Name" or "Name(arg)" for every event name it was told to receive.
class EventRecorder : public Component {
 public:
  std::vector<std::string> names;
  std::vector<std::string> heard;

 protected:
  void OnCreate() override {
    for (const std::string& n : names) {
      Receive(n, [this, n](int arg) { heard.push_back(n + "(" + std::to_string(arg) + ")"); });
    }
  }
};

}  // namespace ak::test
