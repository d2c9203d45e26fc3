#pragma once
// The seam between the screens that find a run to watch (the ready scene's WATCH, the watch
// scene of `--watch URL`) and the playback, which lives above them: a screen hands over the
// fetched bytes, the playback installed in the engine plays them.
#include <optional>
#include <string>

#include "platform/core/engine.h"
#include "platform/core/result.h"

namespace ak {

class ReplayWatcher : public EngineSystem {
 public:
  // Where the viewer goes once the watched run is left or over.
  enum class After { kReadyScene, kQuit };
  // Plays the replay file's bytes with the normal HUD; an error, with nothing changed, when
  // they are no replay this game can play (damaged, a newer format, tables it cannot carry).
  virtual Result<void> Watch(std::string bytes, After after) = 0;
  virtual bool Watching() const = 0;

  // The last thing that kept a run from being watched, as the viewer was told it.
  std::optional<std::string> problem;
};

inline ReplayWatcher* ReplayWatcherOf(Engine& engine) {
  return engine.GetSystem<ReplayWatcher>();
}

}  // namespace ak
