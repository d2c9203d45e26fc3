#include "app/boot_controller.h"
#include "data/data_controller.h"
#include "platform/core/engine.h"
#include "scenes/scene_builders.h"

namespace ak {

void BuildTitleScene(Engine& engine) {
  // The run-long holder of the tables; it survives every later scene load.
  ObjectRef system = engine.CreateObject("GameSystem");
  system->AddComponent<DataController>();
  system->AddComponent<BootController>();
  engine.scenes().KeepAcrossLoads(system);
}

}  // namespace ak
