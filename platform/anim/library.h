#pragma once
// The animation content of one engine, read once per path and shared by every figure
// that uses it. A path that cannot be read is reported once; later asks get the same
// answer without another line.
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/anim/clip.h"
#include "platform/anim/controller.h"
#include "platform/anim/rig.h"
#include "platform/core/engine.h"

namespace ak::anim {

class Library : public EngineSystem {
 public:
  explicit Library(Engine& engine) : engine_(engine) {}
  // The engine's library, installed on first use.
  static Library& Of(Engine& engine);

  // Null when the path cannot be read; the error line names the path and the problem.
  std::shared_ptr<const Clip> GetClip(std::string_view path);
  std::shared_ptr<const ControllerDescription> GetController(std::string_view path);
  // Never null: a rig that cannot be read is the placeholder rig.
  std::shared_ptr<const Rig> GetRig(std::string_view path);
  // Poses a figure shows per second of clip time (setting figure_pose_rate, default 20; 0
  // samples every frame's exact time). Stepped poses recur exactly, so the renderer can
  // reuse a figure's picture and an unchanged step costs nothing to show.
  float PoseRate();

 private:
  struct ClipEntry {
    std::shared_ptr<const Clip> clip;
    std::string error;  // why `clip` is null
    bool reported = false;
  };
  ClipEntry& ReadClip(std::string_view path);

  Engine& engine_;
  float poseRate_ = -1;  // read on first use
  std::map<std::string, ClipEntry, std::less<>> clips_;
  std::map<std::string, std::shared_ptr<const ControllerDescription>, std::less<>> controllers_;
  std::map<std::string, std::shared_ptr<const Rig>, std::less<>> rigs_;
};

}  // namespace ak::anim
