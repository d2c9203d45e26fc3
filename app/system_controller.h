#pragma once
// The scene changer: every change of scene goes through the loading scene, so the leaving
// scene records where to go in targetScene and loads "Loading", which then loads the target.
// It lives on the title's run-long object, kept across every load.
#include <string>

#include "app/singleton.h"

namespace ak {

class SystemController : public Singleton<SystemController> {
 public:
  // The last scene-load sequence started; nothing stops or reads it.
  SequenceHandle loadSceneSequence;
  // Where the loading scene goes on to; empty until a scene sets it.
  std::string targetScene;

  // Starts loading `target` and returns at once.
  void SceneChange(const std::string& target);
  // The scene-load sequence for `target`, not started.
  static Sequence LoadScene(std::string target);

 protected:
  void OnFirstFrame() override;
};

}  // namespace ak
