#pragma once
// On the stage camera: follows the character's x while it is well inside the stage's width,
// and stays where it last followed when the character nears an edge.
#include "platform/core/component.h"
#include "platform/core/ref.h"

namespace ak {

class CameraController : public Component {
 public:
  ObjectRef playerObj;

 protected:
  void OnFirstFrame() override;
  // After the frame's updates, so the character has already moved.
  void OnAfterFrame() override;
};

}  // namespace ak
