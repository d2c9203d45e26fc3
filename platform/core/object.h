#pragma once
// A scene object: name, tag, active flag, a 2D transform with depth, an ordered list of
// children and its components. Objects are made and destroyed through the Engine; game
// code holds ObjectRefs across frames, never pointers.
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/math.h"
#include "platform/core/pause_scope.h"
#include "platform/core/ref.h"

namespace ak {

class Engine;

namespace detail {
void AttachComponent(SceneObject& owner, Component& component);
}

class SceneObject {
 public:
  SceneObject(const SceneObject&) = delete;
  SceneObject& operator=(const SceneObject&) = delete;
  ~SceneObject();

  ObjectRef Ref() const { return ObjectRef(id_); }
  Id id() const { return id_; }

  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  const std::string& Tag() const { return tag_; }
  void SetTag(std::string tag) { tag_ = std::move(tag); }
  bool CompareTag(std::string_view tag) const { return tag_ == tag; }

  bool ActiveSelf() const { return activeSelf_; }
  bool ActiveInHierarchy() const { return activeInHierarchy_; }
  void SetActive(bool active);
  // True between Destroy() and the end of the frame.
  bool IsDestroying() const { return destroying_; }

  // Transform. Local values are relative to the parent; the others are in the world.
  // Rotation is in degrees about the view axis, counter-clockwise with y up.
  Vec3 LocalPosition() const { return position_; }
  void SetLocalPosition(Vec3 p) { position_ = p; }
  float LocalRotation() const { return rotation_; }
  void SetLocalRotation(float degrees) { rotation_ = degrees; }
  Vec2 LocalScale() const { return scale_; }
  void SetLocalScale(Vec2 s) { scale_ = s; }
  Vec3 Position() const;
  void SetPosition(Vec3 world);
  float Rotation() const;
  void SetRotation(float worldDegrees);
  Vec2 Scale() const;
  // World point of a point given in this object's local frame.
  Vec3 TransformPoint(Vec3 local) const;
  Vec3 InverseTransformPoint(Vec3 world) const;

  PauseScope GetPauseScope() const { return pauseScope_; }
  ObjectRef Parent() const { return parent_ ? parent_->Ref() : ObjectRef(); }
  // Moves this object under `parent` (absent: to the top level), last among its children.
  void SetParent(ObjectRef parent, bool keepWorldPosition = true);
  int ChildCount() const { return static_cast<int>(children_.size()); }
  ObjectRef Child(int index) const;
  // A direct child by name, or a path of names separated by '/'.
  ObjectRef FindChild(std::string_view path) const;
  int SiblingIndex() const;

  template <class T, class... Args>
  ak::Ref<T> AddComponent(Args&&... args) {
    auto owned = std::make_unique<T>(std::forward<Args>(args)...);
    T* raw = owned.get();
    components_.push_back(std::move(owned));
    detail::AttachComponent(*this, *raw);
    return ak::Ref<T>(raw);
  }

  template <class T>
  ak::Ref<T> GetComponent() const {
    for (const auto& c : components_) {
      if (c->destroying_) continue;
      if (T* t = dynamic_cast<T*>(c.get())) return ak::Ref<T>(t);
    }
    return {};
  }

  template <class T>
  std::vector<ak::Ref<T>> GetComponents() const {
    std::vector<ak::Ref<T>> out;
    for (const auto& c : components_) {
      if (c->destroying_) continue;
      if (T* t = dynamic_cast<T*>(c.get())) out.emplace_back(t);
    }
    return out;
  }

  // This object first, then its descendants depth first.
  template <class T>
  ak::Ref<T> GetComponentInChildren(bool includeInactive = false) const {
    if (!includeInactive && !activeInHierarchy_) return {};
    if (auto r = GetComponent<T>()) return r;
    for (const SceneObject* child : children_) {
      if (auto r = child->GetComponentInChildren<T>(includeInactive)) return r;
    }
    return {};
  }

  const std::vector<std::unique_ptr<Component>>& Components() const { return components_; }

 private:
  friend class Engine;
  friend class Scenes;
  friend void detail::AttachComponent(SceneObject&, Component&);
  explicit SceneObject(Engine& engine) : engine_(&engine) {}
  void UpdateActiveInHierarchy(bool parentActive);

  Engine* engine_;
  Id id_;
  std::string name_;
  std::string tag_ = "Untagged";
  bool activeSelf_ = true;
  bool activeInHierarchy_ = true;
  bool destroying_ = false;
  bool kept_ = false;  // survives scene loads, with everything below it
  PauseScope pauseScope_;
  Vec3 position_;
  float rotation_ = 0;
  Vec2 scale_{1, 1};
  // Kept consistent by the engine: destroying an object detaches it and takes its children.
  SceneObject* parent_ = nullptr;
  std::vector<SceneObject*> children_;
  std::vector<std::unique_ptr<Component>> components_;
};

}  // namespace ak
