/*
 * Builds scene objects for a rig's bones and parts, then moves them as animations play. Prepare
 * loads the rig and builds the figure once, SetAnimation puts a playhead on a track, and Advance
 * steps the playheads, shows the pose and only then sends the passed events. ShowPose does its
 * work only when StepsChanged reports a new pose step. In the world, parts hang from bone objects;
 * on an interface there are no bone objects, and parts are placed from composed transforms.
 */
#include "platform/anim/skeleton.h"

#include <algorithm>

#include "platform/anim/library.h"
#include "platform/anim/parts.h"
#include "platform/core/engine.h"
#include "platform/render/sprite_group.h"

namespace ak::anim {

namespace {
// Parts of one figure sit this far apart in depth, nearer for a higher draw order.
constexpr float kDepthStep = 0.001f;
}  // namespace

void Skeleton::OnCreate() {
  Prepare();
  // An animation set by another component before this hook has already filled tracks_ and wins
  // over startAnimation.
  if (!startAnimation.empty() && tracks_.empty()) SetAnimation(0, startAnimation, startLoop);
  ShowPose();
}

// Other components of the figure may ask for animations before this one's creation hook
// has run (an animation controller made first): whoever comes first builds the figure.
void Skeleton::Prepare() {
  if (prepared_) return;
  prepared_ = true;
  Engine& engine = Engine::Current();
  Library& library = Library::Of(engine);
  if (!rigPath.empty()) rig_ = library.GetRig(rigPath);
  float rate = library.PoseRate();
  // Rate 20 gives steps of 0.05 s. A step of 0 means exact times, and StepsChanged then always
  // answers true.
  poseStep_ = rate > 0 && !everyFrame ? 1 / rate : 0;
  // Must be settled before Build, which lays the figure out by surface.
  if (IsInterfaceElement(object())) surface = Surface::kInterface;
  Build();
}

void Skeleton::Build() {
  Engine& engine = Engine::Current();
  const Rig& rig = *rig_;
  boneObjects_.clear();
  poseShown_ = false;
  partObjects_.assign(rig.slots.size(), ObjectRef());
  shownSprite_.assign(rig.slots.size(), nullptr);
  // AttachPart is given the slot with its rest sprite, so ShowPose need not show it again.
  // Visibility starts at -1 below, matching neither 0 nor 1, so the first pose always applies it.
  for (size_t i = 0; i < rig.slots.size(); ++i) shownSprite_[i] = &rig.slots[i].sprite;
  shownVisible_.assign(rig.slots.size(), -1);
  if (surface == Surface::kInterface) {
    // Interface elements draw in child order, so the parts are the element's children in
    // draw order, each placed from its bone's transform.
    std::vector<size_t> order(rig.slots.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Orders 2, 0, 2 give slots 1, 0, 2: equal orders keep their written sequence. partObjects_ is
    // still filled by slot index, not by draw position.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return rig.slots[a].order < rig.slots[b].order; });
    for (size_t i : order) {
      ObjectRef o = engine.CreateObject(rig.slots[i].name, Object());
      AttachPart(*o, rig.slots[i], surface, pixelsPerUnit);
      partObjects_[i] = o;
    }
    return;
  }
  // The figure is drawn as one picture of its pose, at its own depth.
  if (!object().GetComponent<SpriteGroup>()) object().AddComponent<SpriteGroup>();
  for (const Bone& bone : rig.bones) {
    ObjectRef parent = bone.parent < 0 ? Object() : boneObjects_[static_cast<size_t>(bone.parent)];
    ObjectRef o = engine.CreateObject(bone.name, parent);
    o->SetLocalPosition({bone.position.x, bone.position.y, 0});
    o->SetLocalRotation(bone.rotation);
    o->SetLocalScale(bone.scale);
    boneObjects_.push_back(o);
  }
  for (size_t i = 0; i < rig.slots.size(); ++i) {
    const Slot& slot = rig.slots[i];
    ObjectRef o = engine.CreateObject(slot.name, boneObjects_[static_cast<size_t>(slot.bone)]);
    // The renderer puts the part's pivot on the bone; depth keeps this figure's parts together.
    o->SetLocalPosition({0, 0, -kDepthStep * static_cast<float>(slot.order)});
    AttachPart(*o, slot, surface, pixelsPerUnit);
    partObjects_[i] = o;
  }
}

// Everything is checked before the track is touched, so a failed call leaves what was playing.
// Setting the running animation again starts it from 0, since a fresh playhead replaces the old
// one.
bool Skeleton::SetAnimation(int track, std::string_view name, bool loop) {
  Prepare();
  std::string who = "Skeleton " + object().Name() + ": ";
  if (track < 0) {
    Engine::Current().log().Error(who + "no track " + std::to_string(track));
    return false;
  }
  auto it = rig_->animations.find(name);
  if (it == rig_->animations.end()) {
    Engine::Current().log().Error(who + "rig " + (rigPath.empty() ? "(none)" : rigPath) +
                                  " has no animation \"" + std::string(name) + "\"");
    return false;
  }
  // Asking for track 2 first also creates tracks 0 and 1, empty: their playheads have no clip and
  // do not move.
  if (static_cast<size_t>(track) >= tracks_.size()) tracks_.resize(static_cast<size_t>(track) + 1);
  tracks_[static_cast<size_t>(track)] = {std::string(name), Playhead(it->second, loop)};
  return true;
}

void Skeleton::ClearTrack(int track) {
  // The entry is emptied, not erased, so higher tracks keep their numbers.
  if (track >= 0 && static_cast<size_t>(track) < tracks_.size()) tracks_[static_cast<size_t>(track)] = {};
}

// The pointer is into tracks_ and can go stale when SetAnimation grows it.
const Skeleton::TrackState* Skeleton::Track(int track) const {
  if (track < 0 || static_cast<size_t>(track) >= tracks_.size()) return nullptr;
  return &tracks_[static_cast<size_t>(track)];
}

std::string_view Skeleton::TrackAnimation(int track) const {
  const TrackState* t = Track(track);
  return t ? std::string_view(t->name) : std::string_view();
}

float Skeleton::TrackTime(int track) const {
  const TrackState* t = Track(track);
  return t ? t->playhead.Time() : 0;
}

bool Skeleton::TrackDone(int track) const {
  const TrackState* t = Track(track);
  return t && t->playhead.Done();
}

int Skeleton::TrackPasses(int track) const {
  const TrackState* t = Track(track);
  return t ? t->playhead.PassesDone() : 0;
}

ObjectRef Skeleton::BoneObject(std::string_view bone) const {
  int i = rig_->BoneIndex(bone);
  // The size check also covers interface figures, whose boneObjects_ is empty.
  return i < 0 || static_cast<size_t>(i) >= boneObjects_.size() ? ObjectRef()
                                                                : boneObjects_[static_cast<size_t>(i)];
}

ObjectRef Skeleton::PartObject(std::string_view slot) const {
  int i = rig_->SlotIndex(slot);
  return i < 0 || static_cast<size_t>(i) >= partObjects_.size() ? ObjectRef()
                                                                : partObjects_[static_cast<size_t>(i)];
}

float Skeleton::Advance(float dt, bool stopTrack0AtPassEnd) {
  firing_.clear();
  float left = 0;
  // Events are gathered, not sent, because a handler calling SetAnimation could resize tracks_
  // under this loop. They end up track by track, in time order within each.
  auto collect = [this](const Event& e) { firing_.push_back(e); };
  for (size_t i = 0; i < tracks_.size(); ++i) {
    float l = tracks_[i].playhead.Advance(dt, collect, i == 0 && stopTrack0AtPassEnd);
    // Only track 0 hands back unused time: stopped at its pass end, a 0.5 s clip at 0.4 given a dt
    // of 0.25 leaves 0.15.
    if (i == 0) left = l;
  }
  ShowPose();
  // Handlers may set animations on this very figure: they run after the step, on a copy.
  std::vector<Event> events;
  events.swap(firing_);
  Engine& engine = Engine::Current();
  for (const Event& e : events) engine.SendMessage(Object(), e.name, e.argument);
  return left;
}

void Skeleton::OnAfterFrame() {
  // With driven_ set, time moves only through outside calls to Advance; stepping here as well
  // would count the frame twice.
  if (!driven_) Advance(static_cast<float>(Engine::Current().clock().DeltaTime()));
}

bool Skeleton::StepsChanged() {
  if (poseStep_ <= 0) return true;
  bool changed = !poseShown_ || shownSteps_.size() != tracks_.size();
  shownSteps_.resize(tracks_.size());
  // The loop runs on after a change so that every track's record is current. At a step of 0.05,
  // times 0.12 and 0.14 are both step 2 and show nothing new, while 0.16 is step 3.
  for (size_t i = 0; i < tracks_.size(); ++i) {
    const Playhead& p = tracks_[i].playhead;
    std::pair<const Clip*, int64_t> now{p.clip(), p.clip() ? StepOf(p, poseStep_) : 0};
    if (now != shownSteps_[i]) {
      shownSteps_[i] = now;
      changed = true;
    }
  }
  return changed;
}

void Skeleton::ShowPose() {
  if (!StepsChanged()) return;
  poseShown_ = true;
  playing_.clear();
  for (const TrackState& t : tracks_) playing_.push_back(&t.playhead);
  const Rig& rig = *rig_;
  ComputePose(rig, playing_, pose_, poseStep_);
  for (size_t i = 0; i < boneObjects_.size(); ++i) {
    SceneObject* o = boneObjects_[i].Get();
    if (!o) continue;
    const BonePose& p = pose_.bones[i];
    // Bone poses have no depth, so the object's own z is kept.
    o->SetLocalPosition({p.position.x, p.position.y, o->LocalPosition().z});
    o->SetLocalRotation(p.rotation);
    o->SetLocalScale(p.scale);
  }
  for (size_t i = 0; i < partObjects_.size(); ++i) {
    const SlotPose& p = pose_.slots[i];
    int8_t visible = p.visible ? 1 : 0;
    // Sprites are compared by pointer, not text. A part whose recorded state matches is left
    // alone, even if other code has since toggled its object.
    if (visible == shownVisible_[i] && p.sprite == shownSprite_[i]) continue;
    SceneObject* o = partObjects_[i].Get();
    if (!o) continue;
    if (o->ActiveSelf() != p.visible) o->SetActive(p.visible);
    shownVisible_[i] = visible;
    if (p.sprite != shownSprite_[i]) {
      ShowSprite(*o, *p.sprite);
      shownSprite_[i] = p.sprite;
    }
  }
  if (surface == Surface::kInterface) {
    // No bone objects exist here to carry the parts, so each bone's chain of parents is composed
    // explicitly.
    std::vector<Affine> world = WorldTransforms(rig, pose_);
    for (size_t i = 0; i < partObjects_.size(); ++i) {
      if (SceneObject* o = partObjects_[i].Get()) {
        PlaceInterfacePart(*o, world[static_cast<size_t>(rig.slots[i].bone)], pixelsPerUnit);
      }
    }
  }
}

}  // namespace ak::anim
