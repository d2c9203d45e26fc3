#pragma once
// Which kind of device the game runs on. The game asks only "is this Android?"; a run on
// another system can be told to answer as a phone would with the setting "platform".
#include "platform/core/engine.h"

namespace ak {

inline bool IsAndroid() {
#ifdef __ANDROID__
  return true;
#else
  Engine* engine = Engine::CurrentOrNull();
  return engine && engine->settings().GetOr("platform", "") == "android";
#endif
}

}  // namespace ak
