/*
 * Looks up the controller anew at each call instead of keeping a handle, so the answers follow
 * controllers that come and go.
 */
#include "stage/stage_queries.h"

#include "stage/player_controller.h"
#include "stage/stage_controller.h"

namespace ak {

bool StagePlaying() {
  Ref<StageController> stage = StageController::Instance();
  return stage && stage->stageState == StageState::Playing;
}

bool CharacterDead() {
  Ref<PlayerController> player = PlayerController::Instance();
  return player && player->playerState == PlayerState::Die;
}

}  // namespace ak
