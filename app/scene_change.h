#pragma once
// Leaving a scene as every scene leaves: the target in SystemController, then "Loading".
#include <string>

namespace ak {

// A scene opened directly (--scene Stage) has no scene changer from the title: one is put
// on the run-long object then, so its exits still work.
void LeaveSceneFor(const std::string& target);

}  // namespace ak
