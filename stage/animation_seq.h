#pragma once
// A flip-book: shows its frames one after another at a fixed rate, looping for ever. The
// frame goes onto the renderer's shared material, so every object drawn with that material
// shows it.
#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/render/sprite_renderer.h"

namespace ak {

class Animation_seq : public Component {
 public:
  float fps = 24;
  // Texture resource paths, in playing order.
  std::vector<std::string> frames;
  int32_t frameIndex = 0;
  Ref<SpriteRenderer> rendererMy;

  void NextFrame();

 protected:
  void OnFirstFrame() override;

 private:
  Sequence FrameTimer(double period);
};

}  // namespace ak
