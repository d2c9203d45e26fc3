#pragma once
// The engine's sprite renderers and sprite groups in the order they were made, so a frame's
// drawing reaches them without visiting every component of the scene. Made by the render
// system, which enters what already exists; later ones enter themselves when created.
#include <cstdint>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/ref.h"

namespace ak {

class SpriteRenderer;
class SpriteGroup;

// Members keep their place here; a member that goes leaves a gap, closed up now and then.
template <class T>
class RegisteredList {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;
  void Add(T& item, uint32_t& slot) {
    if (slot != kNone) return;
    slot = static_cast<uint32_t>(items_.size());
    items_.emplace_back(&item);
  }
  void Remove(T& item, uint32_t& slot) {
    if (slot == kNone || slot >= items_.size() || items_[slot].Get() != &item) return;
    items_[slot] = Ref<T>();
    slot = kNone;
    if (++gaps_ > 64 && gaps_ * 2 > items_.size()) Close();
  }
  const std::vector<Ref<T>>& Items() const { return items_; }

 private:
  void Close();
  std::vector<Ref<T>> items_;
  size_t gaps_ = 0;
};

class SpriteRegistry : public EngineSystem {
 public:
  explicit SpriteRegistry(Engine& engine);
  // Null before the render system made it.
  static SpriteRegistry* Of(Engine& engine) { return engine.GetSystem<SpriteRegistry>(); }

  // From the members' creation and destruction hooks.
  static void Enter(SpriteRenderer& sprite);
  static void Leave(SpriteRenderer& sprite);
  static void Enter(SpriteGroup& group);
  static void Leave(SpriteGroup& group);

  RegisteredList<SpriteRenderer> sprites;
  RegisteredList<SpriteGroup> groups;

 private:
  void EnterTree(SceneObject& object);
};

}  // namespace ak
