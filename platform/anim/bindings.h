#pragma once
// Tracks bound to the scene objects they move. Keys are relative to the rest pose that a
// target had when it was bound: translation and rotation add to it, scale multiplies it,
// so one clip serves a figure wherever it stands. Leaving a clip puts its targets back.
#include <string>
#include <vector>

#include "platform/anim/clip.h"
#include "platform/core/ref.h"

namespace ak {
class SceneObject;
}

namespace ak::anim {

class Bindings {
 public:
  // Binds the clip's tracks under `root` ("" is the root itself). Answers the targets that
  // are not there, for the caller to report.
  std::vector<std::string> Bind(const Clip& clip, SceneObject& root);
  // Puts every bound property back to its rest value and forgets the bindings.
  void Release();
  void Apply(const Clip& clip, float time);

 private:
  struct Bound {
    ObjectRef target;
    size_t track;
    Property property;
    float rest;
    const Key* shown;  // the sprite key on show, so a held key is not sent again
  };
  std::vector<Bound> bound_;
};

}  // namespace ak::anim
