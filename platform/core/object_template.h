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

namespace ak {

// Templates by resource path ("Objects/Enemy/Root"), registered by the scenes that own them.
class Templates {
 public:
  void Register(std::string path, ObjectTemplate tmpl) { byPath_[std::move(path)] = std::move(tmpl); }
  // Null when nothing is registered at `path`.
  const ObjectTemplate* Find(const std::string& path) const {
    auto it = byPath_.find(path);
    return it == byPath_.end() ? nullptr : &it->second;
  }

 private:
  std::map<std::string, ObjectTemplate, std::less<>> byPath_;
};

}  // namespace ak
