#pragma once
// A material: the texture (a sprite resource path) and tint that renderers draw with. Shared
// by pointer between renderers, so a change to one material shows on every object using it.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "platform/render/color.h"

namespace ak {

class Material {
 public:
  Material() = default;
  explicit Material(std::string texture, std::string name = {})
      : name_(std::move(name)), texture_(std::move(texture)) {}

  const std::string& Name() const { return name_; }
  // Resource path of the main texture ("Objects/…"), without extension.
  const std::string& Texture() const { return texture_; }
  void SetTexture(std::string path) {
    texture_ = std::move(path);
    ++version_;
  }
  Color Tint() const { return tint_; }
  void SetTint(Color c) {
    tint_ = c;
    ++version_;
  }
  // Bumped on every change; renderers may cache what they resolved against it.
  uint64_t Version() const { return version_; }

 private:
  std::string name_;
  std::string texture_;
  Color tint_;
  uint64_t version_ = 0;
};

using MaterialPtr = std::shared_ptr<Material>;

inline MaterialPtr MakeMaterial(std::string texture, std::string name = {}) {
  return std::make_shared<Material>(std::move(texture), std::move(name));
}

}  // namespace ak
