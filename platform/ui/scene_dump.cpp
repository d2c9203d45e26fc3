/*
 * Writes the object tree as JSON: DumpScene starts at the roots, and Add appends an object's entry
 * before recursing into its children, which gives a flat list with parents ahead. The ordered JSON
 * type keeps keys as inserted, so two dumps can be compared as text.
 */
#include "platform/ui/scene_dump.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/core/durable_file.h"
#include "platform/core/type_name.h"
#include "platform/ui/rect.h"

namespace ak::ui {

namespace {

// Tenths of a pixel: enough to place a widget, and stable from run to run.
double Rounded(float v) {
  // Worked out in double, since a float tenth such as 12.3 would print with a tail of stray
  // digits.
  return std::round(static_cast<double>(v) * 10) / 10;
}

void Add(const SceneObject& o, const std::string& parentPath, nlohmann::ordered_json& out) {
  std::string path = parentPath.empty() ? o.Name() : parentPath + "/" + o.Name();
  nlohmann::ordered_json entry;
  entry["path"] = path;
  entry["active"] = o.ActiveInHierarchy();
  // Stays null when there is no Rect or it cannot be placed on screen, so the key is there in
  // every entry.
  entry["rect"] = nullptr;
  if (Ref<Rect> rect = o.GetComponent<Rect>()) {
    if (auto box = RectOnScreen(*rect)) {
      entry["rect"] = {Rounded((*box)[0]), Rounded((*box)[1]), Rounded((*box)[2]), Rounded((*box)[3])};
    }
  }
  nlohmann::ordered_json components = nlohmann::ordered_json::array();
  for (const auto& c : o.Components()) {
    // typeid of the dereferenced pointer gives the component's most derived type.
    if (!c->IsDestroying()) components.push_back(SimpleTypeName(typeid(*c)));
  }
  entry["components"] = std::move(components);
  out.push_back(std::move(entry));
  for (int i = 0; i < o.ChildCount(); ++i) {
    if (const SceneObject* child = o.Child(i).Get()) Add(*child, path, out);
  }
}

}  // namespace

std::string DumpScene(Engine& engine) {
  nlohmann::ordered_json objects = nlohmann::ordered_json::array();
  for (const ObjectRef& root : engine.RootObjects()) {
    if (const SceneObject* o = root.Get(); o && !o->IsDestroying()) Add(*o, "", objects);
  }
  nlohmann::ordered_json doc;
  doc["scene"] = engine.scenes().ActiveName();
  doc["objects"] = std::move(objects);
  return doc.dump(1) + "\n";
}

Result<void> WriteSceneDump(Engine& engine, const std::filesystem::path& file) {
  if (auto written = WriteFileDurably(file, DumpScene(engine)); !written)
    return written.error().Within("cannot write the scene dump " + file.string() + ": ");
  return {};
}

}  // namespace ak::ui
