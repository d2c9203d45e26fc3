#pragma once
#include "platform/core/engine.h"

namespace ak {

// The "SettingsButton" on the scene's canvas and, above everything, the volume popup it
// opens ("SettingsPopup" with "MusicSlider", "EffectsSlider" and "SettingsCloseBtn").
void AddSettings(Engine& engine, ObjectRef canvas);

}  // namespace ak
