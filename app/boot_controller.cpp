/*
 * Requests the four tables on the first frame, then logs any problem they have; a broken table is
 * reported but stops nothing here.
 */
#include "app/boot_controller.h"

#include "data/data_controller.h"

namespace ak {

void BootController::OnFirstFrame() {
  Ref<DataController> data = DataController::Instance();
  data->GetStageData();
  data->GetEnemyData();
  data->GetCharData();
  data->GetWeaponData();
  if (auto problem = data->TablesProblem()) {
    LogError("The game data is broken, no stage can start: " + *problem);
  }
}

}  // namespace ak
