#pragma once
// A description of an object subtree that the engine copies at a position and rotation.
// Components are added by small factories, so a template can carry configured values.
#include <functional>
#include <string>
#include <vector>

#include "platform/core/math.h"
#include "platform/core/object.h"

namespace ak {

struct ObjectTemplate {
  std::string name;
  std::string tag = "Untagged";
  bool active = true;
  Vec3 position;  // local to the template's parent; the root's is replaced at the copy
  float rotation = 0;
  Vec2 scale{1, 1};
  std::vector<std::function<void(SceneObject&)>> components;
  std::vector<ObjectTemplate> children;

  static ObjectTemplate Named(std::string name) {
    ObjectTemplate t;
    t.name = std::move(name);
    return t;
  }
  ObjectTemplate& Tagged(std::string t) {
    tag = std::move(t);
    return *this;
  }
  ObjectTemplate& At(Vec3 p, float degrees = 0) {
    position = p;
    rotation = degrees;
    return *this;
  }
  ObjectTemplate& Inactive() {
    active = false;
    return *this;
  }

  // Adds a component of class T, configured by `setup` on each copy.
  template <class T>
  ObjectTemplate& With(std::function<void(T&)> setup = {}) {
    components.push_back([setup = std::move(setup)](SceneObject& o) {
      auto c = o.AddComponent<T>();
      if (setup) setup(*c);
    });
    return *this;
  }
  ObjectTemplate& Child(ObjectTemplate child) {
    children.push_back(std::move(child));
    return *this;
  }
};

}  // namespace ak

#include <map>
#include <optional>
#include <string_view>

namespace ak {

// Templates by resource path ("Objects/Enemy/Root"), registered by the scenes that own them.
class Templates {
 public:
  // Makes the template for the rest of a path after a family's prefix, or nothing.
  using Maker = std::function<std::optional<ObjectTemplate>(std::string_view rest)>;

  void Register(std::string path, ObjectTemplate tmpl) { byPath_[std::move(path)] = std::move(tmpl); }
  // A family of paths whose names come from data (a table row's name): a path under
  // `prefix` that is not registered itself is made by `make` when first asked for, and kept.
  void RegisterPrefix(std::string prefix, Maker make) { families_[std::move(prefix)] = std::move(make); }
  // Null when nothing is registered at `path` and no family makes it.
  const ObjectTemplate* Find(const std::string& path) const {
    if (auto it = byPath_.find(path); it != byPath_.end()) return &it->second;
    // The longest prefix wins, so a narrower family can sit inside a wider one.
    const Maker* best = nullptr;
    size_t bestLength = 0;
    for (const auto& [prefix, make] : families_) {
      if (path.starts_with(prefix) && prefix.size() >= bestLength) {
        best = &make;
        bestLength = prefix.size();
      }
    }
    if (!best) return nullptr;
    std::optional<ObjectTemplate> made = (*best)(std::string_view(path).substr(bestLength));
    if (!made) return nullptr;
    return &byPath_.emplace(path, std::move(*made)).first->second;
  }

 private:
  // Filled lazily by the families; map nodes never move, so answers stay valid.
  mutable std::map<std::string, ObjectTemplate, std::less<>> byPath_;
  std::map<std::string, Maker, std::less<>> families_;
};

}  // namespace ak
