#pragma once
// Drawing into an offscreen picture changes the renderer's target, clip and draw state;
// this puts them back as they were when it goes.
#include <SDL.h>

namespace ak {

class TargetScope {
 public:
  explicit TargetScope(SDL_Renderer* r) : r_(r), target_(SDL_GetRenderTarget(r)) {
    SDL_RenderGetClipRect(r, &clip_);
    clipped_ = SDL_RenderIsClipEnabled(r);
    SDL_GetRenderDrawColor(r, &color_[0], &color_[1], &color_[2], &color_[3]);
    SDL_GetRenderDrawBlendMode(r, &blend_);
  }
  ~TargetScope() {
    SDL_SetRenderTarget(r_, target_);
    SDL_RenderSetClipRect(r_, clipped_ ? &clip_ : nullptr);
    SDL_SetRenderDrawColor(r_, color_[0], color_[1], color_[2], color_[3]);
    SDL_SetRenderDrawBlendMode(r_, blend_);
  }
  TargetScope(const TargetScope&) = delete;
  TargetScope& operator=(const TargetScope&) = delete;

 private:
  SDL_Renderer* r_;
  SDL_Texture* target_;
  SDL_Rect clip_{};
  bool clipped_ = false;
  Uint8 color_[4] = {};
  SDL_BlendMode blend_ = SDL_BLENDMODE_BLEND;
};

}  // namespace ak
