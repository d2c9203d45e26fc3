#pragma once
// Draws a sprite on a scene object, in world units, with the object's world transform.
// Order: larger z is farther and drawn first; at equal z a higher order draws later, then
// the renderer made first draws first.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/core/component.h"
#include "platform/core/math.h"
#include "platform/render/color.h"
#include "platform/render/material.h"
#include "platform/render/sprite_registry.h"

namespace ak {

class SpriteRenderer : public Component {
 public:
  SpriteRenderer() = default;
  // `sprite` is a resource path ("Objects/…"), found as .svg or .png.
  explicit SpriteRenderer(std::string sprite, Vec2 size = {1, 1})
      : sprite_(std::move(sprite)), spriteHash_(std::hash<std::string>{}(sprite_)), size_(size) {}

  // The sprite drawn when no material is set.
  const std::string& Sprite() const { return sprite_; }
  void SetSprite(std::string path) {
    sprite_ = std::move(path);
    spriteHash_ = std::hash<std::string>{}(sprite_);
  }
  // A shared material wins over the sprite: its texture and tint are used.
  const MaterialPtr& SharedMaterial() const { return material_; }
  void SetSharedMaterial(MaterialPtr material) { material_ = std::move(material); }
  // The texture path this renderer will draw.
  const std::string& DrawnTexture() const { return material_ ? material_->Texture() : sprite_; }
  // A hash of DrawnTexture(), kept for the sprite so that keying a picture by it is cheap.
  size_t DrawnTextureHash() const {
    return material_ ? std::hash<std::string>{}(material_->Texture()) : spriteHash_;
  }

  // Size in world units before the object's scale.
  Vec2 Size() const { return size_; }
  void SetSize(Vec2 s) { size_ = s; }
  // The point of the sprite at the object's position, as fractions (0,0 bottom left).
  Vec2 Pivot() const { return pivot_; }
  void SetPivot(Vec2 p) { pivot_ = p; }
  Color GetColor() const { return color_; }
  void SetColor(Color c) { color_ = c; }
  void SetAlpha(float a) { color_.a = a; }
  bool FlipX() const { return flipX_; }
  bool FlipY() const { return flipY_; }
  void SetFlipX(bool f) { flipX_ = f; }
  void SetFlipY(bool f) { flipY_ = f; }
  bool Visible() const { return visible_; }
  void SetVisible(bool v) { visible_ = v; }
  int Order() const { return order_; }
  void SetOrder(int order) { order_ = order; }

 protected:
  void OnCreate() override { SpriteRegistry::Enter(*this); }
  void OnDestroy() override { SpriteRegistry::Leave(*this); }

 private:
  friend class FrameSprites;
  friend class SpriteRegistry;
  friend class RegisteredList<SpriteRenderer>;
  uint32_t registrySlot_ = RegisteredList<SpriteRenderer>::kNone;
  std::string sprite_;
  size_t spriteHash_ = std::hash<std::string>{}(std::string());
  MaterialPtr material_;
  Vec2 size_{1, 1};
  Vec2 pivot_{0.5f, 0.5f};
  Color color_;
  bool flipX_ = false;
  bool flipY_ = false;
  bool visible_ = true;
  int order_ = 0;
  uint64_t groupFrame_ = 0;  // the frame's collection that found it under a group
};

}  // namespace ak
