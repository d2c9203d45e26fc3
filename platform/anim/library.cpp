/*
 * Loads clips, controllers and rigs by resource path and keeps each result, failures included, in
 * a map so that a path is loaded and parsed once. Clips go through ReadClip, which stores the
 * error text without logging it; GetClip or GetRig then reports it. Controllers and rigs log at
 * the load itself.
 */
#include "platform/anim/library.h"

#include <charconv>
#include <cmath>

namespace ak::anim {

Library& Library::Of(Engine& engine) {
  if (Library* l = engine.GetSystem<Library>()) return *l;
  return engine.AddSystem<Library>(engine);
}

// A negative poseRate_ means the setting is unread. The default is stored before parsing, so a bad
// value leaves 20 in place and is logged only this once.
float Library::PoseRate() {
  if (poseRate_ >= 0) return poseRate_;
  constexpr float kDefault = 20;
  poseRate_ = kDefault;
  if (auto text = engine_.settings().Get("figure_pose_rate")) {
    float v = 0;
    auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), v);
    // The end check refuses trailing text such as "20fps", and isfinite refuses "inf" and "nan",
    // which from_chars accepts. 0 passes.
    if (ec != std::errc() || end != text->data() + text->size() || !std::isfinite(v) || v < 0) {
      engine_.log().Error("setting figure_pose_rate: \"" + *text + "\" is not a rate >= 0; using 20");
    } else {
      poseRate_ = v;
    }
  }
  return poseRate_;
}

Library::ClipEntry& Library::ReadClip(std::string_view path) {
  if (auto it = clips_.find(path); it != clips_.end()) return it->second;
  ClipEntry entry;
  if (auto text = engine_.resources().LoadText(path); !text) {
    entry.error = text.error().message;
  } else if (auto parsed = ParseClip(*text); !parsed) {
    entry.error = parsed.error().message;
  } else {
    entry.clip = std::make_shared<const Clip>(std::move(*parsed));
  }
  // Map nodes do not move, so the returned reference stays good when later paths are added.
  return clips_.emplace(std::string(path), std::move(entry)).first->second;
}

// The reported flag is also set by GetRig: a clip whose failure a rig already named stays silent
// here and just returns null.
std::shared_ptr<const Clip> Library::GetClip(std::string_view path) {
  ClipEntry& entry = ReadClip(path);
  if (!entry.clip && !entry.reported) {
    entry.reported = true;
    engine_.log().Error("Clip " + std::string(path) + ": " + entry.error);
  }
  return entry.clip;
}

std::shared_ptr<const ControllerDescription> Library::GetController(std::string_view path) {
  if (auto it = controllers_.find(path); it != controllers_.end()) return it->second;
  std::shared_ptr<const ControllerDescription> controller;
  if (auto text = engine_.resources().LoadText(path); !text) {
    engine_.log().Error("Controller " + std::string(path) + ": " + text.error().message);
  } else if (auto parsed = ParseController(*text); !parsed) {
    engine_.log().Error("Controller " + std::string(path) + ": " + parsed.error().message);
  } else {
    controller = std::make_shared<const ControllerDescription>(std::move(*parsed));
  }
  // A null is stored too, which keeps a broken path from being read and logged again.
  controllers_.emplace(std::string(path), controller);
  return controller;
}

std::shared_ptr<const Rig> Library::GetRig(std::string_view path) {
  if (auto it = rigs_.find(path); it != rigs_.end()) return it->second;
  std::shared_ptr<const Rig> rig;
  auto text = engine_.resources().LoadText(path);
  if (!text) {
    engine_.log().Error("Rig " + std::string(path) + ": " + text.error().message);
  } else {
    RigSources sources;
    // Uses ReadClip, not GetClip, so a broken clip gives one line under its rig instead of two.
    sources.clip = [this](std::string_view clipPath) -> Result<std::shared_ptr<const Clip>> {
      ClipEntry& entry = ReadClip(clipPath);
      entry.reported = true;  // the rig's own line names it
      if (entry.clip) return entry.clip;
      return Error{"clip " + std::string(clipPath) + ": " + entry.error, ErrorKind::kDamaged};
    };
    sources.spriteExists = [this](std::string_view sprite) {
      return engine_.resources().Find(sprite, {".svg", ".png"}).has_value();
    };
    std::vector<std::string> problems;
    auto parsed = ParseRig(*text, sources, problems);
    // One line per rig: a figure with three missing parts is one thing to fix.
    if (!parsed) {
      engine_.log().Error("Rig " + std::string(path) + ": " + parsed.error().message);
    } else {
      if (!problems.empty()) {
        std::string line = "Rig " + std::string(path) + ": ";
        for (size_t i = 0; i < problems.size(); ++i) line += (i ? "; " : "") + problems[i];
        engine_.log().Error(line);
      }
      rig = std::make_shared<const Rig>(std::move(*parsed));
    }
  }
  // The placeholder is cached like a real rig, so later asks get the same object.
  if (!rig) rig = PlaceholderRig(path);
  rigs_.emplace(std::string(path), rig);
  return rig;
}

}  // namespace ak::anim
