// The engine's systems go in the reverse order of their making: a later one may use an earlier
// one as it goes (the replay recorder takes its listener back from the input).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/engine.h"

namespace ak {
namespace {

std::vector<std::string>& Gone() {
  static std::vector<std::string> gone;
  return gone;
}

class Earlier : public EngineSystem {
 public:
  ~Earlier() override { Gone().push_back("earlier"); }
  std::vector<std::string> listeners{"a", "b"};
};

// Holds a reference to the earlier system and uses it in its destructor: with the earlier one
// gone first, ASan reports the use of freed memory.
class Later : public EngineSystem {
 public:
  explicit Later(Earlier& earlier) : earlier_(earlier) {}
  ~Later() override {
    earlier_.listeners.clear();
    Gone().push_back("later");
  }

 private:
  Earlier& earlier_;
};

TEST(EngineSystems, AreDestroyedInTheReverseOrderOfTheirCreation) {
  Gone().clear();
  {
    Engine engine;
    Earlier& earlier = engine.AddSystem<Earlier>();
    engine.AddSystem<Later>(earlier);
    engine.AddSystem<Later>(earlier);
  }
  EXPECT_EQ(Gone(), (std::vector<std::string>{"later", "later", "earlier"}));
}

}  // namespace
}  // namespace ak
