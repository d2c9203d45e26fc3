/*
 * Keeps scenes by name and swaps the open one for another, at once or through a queue of loads
 * that Advance moves one step per call. Only the front load progresses; those behind it wait their
 * turn. Both ways end in Activate, which clears the old objects before it builds the new ones.
 */
#include "platform/core/scenes.h"

#include <algorithm>

#include "platform/core/engine.h"

namespace ak {

void Scenes::Register(std::string name, SceneDescription description) {
  byName_[std::move(name)] = std::move(description);
}

std::vector<std::string> Scenes::Names() const {
  std::vector<std::string> out;
  for (const auto& [name, d] : byName_) out.push_back(name);
  return out;
}

Async<bool> Scenes::LoadAsync(const std::string& name) {
  Async<bool> op;
  if (!Has(name)) {
    engine_.log().Error("Scene \"" + name + "\" does not exist");
    op.Complete(false);
    return op;
  }
  pending_.push_back(PendingLoad{name, op, 0});
  return op;
}

Result<void> Scenes::LoadNow(const std::string& name) {
  if (!Has(name)) return Error{"scene \"" + name + "\" does not exist", ErrorKind::kNotFound};
  Activate(name);
  return {};
}

void Scenes::KeepAcrossLoads(ObjectRef object) {
  if (SceneObject* o = object.Get()) {
    // A kept object below a parent that is not kept would die with the parent.
    while (o->parent_) o = o->parent_;
    o->kept_ = true;
  }
}

void Scenes::Advance() {
  if (pending_.empty()) return;
  PendingLoad& load = pending_.front();
  const SceneDescription& d = byName_.at(load.name);
  // At least 1, which also keeps the division below off zero. With 3 frames, three calls report
  // 0.3, 0.6 and 0.9, the fourth only holds, and the fifth activates.
  int frames = std::max(1, d.loadFrames);
  if (load.framesDone < frames) {
    ++load.framesDone;
    // The fraction first, so the last preparation frame reports exactly kReadyProgress.
    load.op.SetProgress(static_cast<float>(load.framesDone) / static_cast<float>(frames) * kReadyProgress);
    return;
  }
  if (!load.readyShown) {
    load.readyShown = true;
    return;
  }
  // Off the queue before the build runs, so a build that throws is not retried by the next call.
  // The operation completes last, when the new scene is already active.
  PendingLoad done = std::move(load);
  pending_.pop_front();
  Activate(done.name);
  activatedFrame_ = engine_.clock().Frame();
  done.op.Complete(true);
}

bool Scenes::ActivatedThisFrame() const {
  // -1 means no queued load has activated yet; LoadNow leaves the mark alone.
  return activatedFrame_ >= 0 && activatedFrame_ == engine_.clock().Frame();
}

void Scenes::Activate(const std::string& name) {
  engine_.DestroyAllExceptKept();
  active_ = name;
  if (activationListener_) activationListener_(name);
  engine_.BeginCreation();
  byName_.at(name).build(engine_);
  engine_.EndCreation();
}

}  // namespace ak
