#pragma once
// Leaving a scene as every scene leaves: the target in SystemController, then "Loading".
#include <string>

namespace ak {

// A scene opened directly (--scene Stage) has no scene changer from the title: one is put
// on the run-long object then, so its exits still work. Does nothing while a change is
// already under way: a second press of a leaving button must not load the scene again.
void LeaveSceneFor(const std::string& target);

// True from a change of scene until the scene it goes to is in: the buttons that leave
// start nothing more in between.
bool LeavingScene();

}  // namespace ak
