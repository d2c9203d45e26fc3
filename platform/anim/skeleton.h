#pragma once
// A figure made of a rig: shows the rig's parts and plays its named animations on tracks.
// Track 0 carries the main animation; higher tracks lay theirs over it. The parts are
// child scene objects (one per bone, the slots' parts under their bones), drawn by sprite
// renderers in the world or as interface images inside the element's rectangle.
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/anim/playhead.h"
#include "platform/anim/pose.h"
#include "platform/anim/rig.h"
#include "platform/core/component.h"
#include "platform/core/ref.h"

namespace ak::anim {

enum class Surface { kWorld, kInterface };

class Skeleton : public Component {
 public:
  // Set before creation (a template's set-up): the rig's resource path, where its parts are
  // drawn, and the animation that plays from the start ("" for the rest pose).
  std::string rigPath;
  Surface surface = Surface::kWorld;
  // Interface only: reference pixels per world unit of the rig.
  float pixelsPerUnit = 100;
  std::string startAnimation;
  bool startLoop = true;
  // Sampled on every frame, whatever the pose rate: a figure that sweeps across the screen
  // (the curtain) would be seen to step at a few poses a second.
  bool everyFrame = false;

  // Plays `name` on `track` from its start, replacing what that track played. An unknown
  // name is one error line and the track keeps playing what it had.
  bool SetAnimation(int track, std::string_view name, bool loop);
  void ClearTrack(int track);
  // "" for an empty track.
  std::string_view TrackAnimation(int track) const;
  float TrackTime(int track) const;
  // A track that does not loop is done once it has reached its end; it holds that pose.
  bool TrackDone(int track) const;

  const Rig& rig() const { return *rig_; }
  const Pose& CurrentPose() const { return pose_; }
  // The scene object of a bone or of a slot's part, absent before creation.
  ObjectRef BoneObject(std::string_view bone) const;
  ObjectRef PartObject(std::string_view slot) const;

  // Moves every track on by `dt`, fires their events and shows the pose. Track 0 stops at
  // the end of a pass when asked, answering the seconds left over (for a controller that
  // changes state there).
  float Advance(float dt, bool stopTrack0AtPassEnd = false);
  // An animation controller on the same object drives the clock instead of the frame.
  void SetDriven(bool driven) { driven_ = driven; }
  int TrackPasses(int track) const;

 protected:
  void OnCreate() override;
  void OnAfterFrame() override;

 private:
  struct TrackState {
    std::string name;
    Playhead playhead;
  };
  void Prepare();
  void Build();
  void ShowPose();
  bool StepsChanged();
  const TrackState* Track(int track) const;

  std::shared_ptr<const Rig> rig_ = std::make_shared<const Rig>();
  std::vector<TrackState> tracks_;
  Pose pose_;
  std::vector<ObjectRef> boneObjects_;
  std::vector<ObjectRef> partObjects_;
  std::vector<const std::string*> shownSprite_;
  // What each part last showed, so an unchanged part is not touched: a frame of many figures
  // is bound by reaching their objects, not by the sums.
  std::vector<int8_t> shownVisible_;
  std::vector<Event> firing_;
  std::vector<const Playhead*> playing_;  // kept, so showing a pose allocates nothing
  // Seconds of clip time between shown poses (0: every frame's exact time), and the step
  // each track showed last: a figure whose steps did not change is not touched.
  float poseStep_ = 0;
  std::vector<std::pair<const Clip*, int64_t>> shownSteps_;
  bool poseShown_ = false;
  bool driven_ = false;
  bool prepared_ = false;
};

}  // namespace ak::anim
