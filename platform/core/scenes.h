#pragma once
// Scenes registered by name. A load runs over several frames with a progress value and
// then replaces every object that is not kept across loads.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "platform/core/async.h"
#include "platform/core/ref.h"
#include "platform/core/result.h"

namespace ak {

class Engine;

struct SceneDescription {
  // Makes the scene's objects; their creation hooks run once all of them exist.
  std::function<void(Engine&)> build;
  // Frames the load spends before activation (asset preparation happens in them).
  int loadFrames = 3;
};

class Scenes {
 public:
  // Progress stays at this value until the scene is activated, then jumps to 1.
  static constexpr float kReadyProgress = 0.9f;

  explicit Scenes(Engine& engine) : engine_(engine) {}

  void Register(std::string name, SceneDescription description);
  bool Has(std::string_view name) const { return byName_.find(name) != byName_.end(); }
  std::vector<std::string> Names() const;

  // Starts loading; the answer is true once the scene is active, false if it does not exist.
  Async<bool> LoadAsync(const std::string& name);
  // Replaces the open scene at once (the first scene of a run).
  Result<void> LoadNow(const std::string& name);
  const std::string& ActiveName() const { return active_; }
  // True in the frame whose end activated a loaded scene: its objects exist but none of
  // their first-frame set-ups has run, so the frame is not one to show.
  bool ActivatedThisFrame() const;

  // The object, with everything below it, survives later loads.
  void KeepAcrossLoads(ObjectRef object);

  // Called with the scene's name when it is about to be built, after the last scene's objects
  // are gone (a replay's recorder starts a run there).
  void SetActivationListener(std::function<void(const std::string& name)> listener) {
    activationListener_ = std::move(listener);
  }

 private:
  friend class Engine;
  struct PendingLoad {
    std::string name;
    Async<bool> op;
    int framesDone = 0;
    // One frame is spent at the ready progress before activation, so a loading screen
    // draws its bar full once before the scene changes.
    bool readyShown = false;
  };
  void Advance();
  void Activate(const std::string& name);

  Engine& engine_;
  std::map<std::string, SceneDescription, std::less<>> byName_;
  std::deque<PendingLoad> pending_;
  std::string active_;
  int64_t activatedFrame_ = -1;
  std::function<void(const std::string&)> activationListener_;
};

}  // namespace ak
