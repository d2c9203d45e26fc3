/*
 * Keeps the lists of sprite renderers and groups. The constructor walks the scene for those
 * already there, while Enter and Leave serve the ones created or destroyed later. Each member
 * stores its own index in its list, so leaving needs no search, and Close rewrites those indices.
 */
#include "platform/render/sprite_registry.h"

#include "platform/core/object.h"

#include "platform/render/sprite_group.h"
#include "platform/render/sprite_renderer.h"

namespace ak {

template <class T>
void RegisteredList<T>::Close() {
  // Survivors move down in order: from A, gap, B, B goes from slot 2 to 1. A stale slot would make
  // a later Remove miss its item.
  size_t kept = 0;
  for (size_t i = 0; i < items_.size(); ++i) {
    T* item = items_[i].Get();
    if (!item) continue;
    item->registrySlot_ = static_cast<uint32_t>(kept);
    items_[kept++] = items_[i];
  }
  items_.resize(kept);
  gaps_ = 0;
}

// Close touches registrySlot_, which needs the complete classes; the header's Remove links to
// these instantiations.
template class RegisteredList<SpriteRenderer>;
template class RegisteredList<SpriteGroup>;

// Inactive objects too: one deactivated after its creation will not be created again.
void SpriteRegistry::EnterTree(SceneObject& o) {
  for (const Ref<SpriteRenderer>& s : o.GetComponents<SpriteRenderer>()) sprites.Add(*s, s->registrySlot_);
  for (const Ref<SpriteGroup>& g : o.GetComponents<SpriteGroup>()) groups.Add(*g, g->registrySlot_);
  for (int i = 0; i < o.ChildCount(); ++i) {
    if (SceneObject* child = o.Child(i).Get()) EnterTree(*child);
  }
}

SpriteRegistry::SpriteRegistry(Engine& engine) {
  for (const ObjectRef& root : engine.RootObjects()) {
    if (SceneObject* o = root.Get()) EnterTree(*o);
  }
}

void SpriteRegistry::Enter(SpriteRenderer& s) {
  // With no registry yet the slot stays kNone, so the constructor's walk can still add the sprite.
  if (SpriteRegistry* r = Of(Engine::Current())) r->sprites.Add(s, s.registrySlot_);
}
void SpriteRegistry::Leave(SpriteRenderer& s) {
  if (SpriteRegistry* r = Of(Engine::Current())) r->sprites.Remove(s, s.registrySlot_);
}
void SpriteRegistry::Enter(SpriteGroup& g) {
  if (SpriteRegistry* r = Of(Engine::Current())) r->groups.Add(g, g.registrySlot_);
}
void SpriteRegistry::Leave(SpriteGroup& g) {
  if (SpriteRegistry* r = Of(Engine::Current())) r->groups.Remove(g, g.registrySlot_);
}

}  // namespace ak
