/*
 * Wires the back button and the Escape key to one exit to the title, and rewords a table loader's
 * message for the player. The rewording is a free function that needs no controller or scene.
 */
#include "stage/data_problem_controller.h"

#include <cctype>
#include <utility>

#include "app/object_names.h"
#include "app/scene_change.h"
#include "app/scene_names.h"
#include "platform/input/input_system.h"
#include "platform/ui/button.h"

namespace ak {

void DataProblemController::OnFirstFrame() {
  ObjectRef o = Engine::Current().Find(kDataProblemBackBtn);
  Ref<ui::Button> button = o ? o->GetComponent<ui::Button>() : Ref<ui::Button>();
  if (!button) return;
  Ref<DataProblemController> self(this);
  button->AddClickListener([self] {
    if (self) self->Back();
  });
}

void DataProblemController::OnFrame() {
  // A press, not a hold: a key still held from the stage's loading must not leave at once.
  if (Input::GetKeyDown(Key::kEscape)) Back();
}

void DataProblemController::Back() {
  // The button and the key can both fire before the scene is gone; only the first starts the
  // change.
  if (LeavingScene()) return;
  LeaveSceneFor(kTitleScene);
}

std::string DataProblemWords(const std::string& problem) {
  static const std::pair<const char*, const char*> kTables[] = {{"Data/Stage", "stage"},
                                                                {"Data/Enemy", "enemy"},
                                                                {"Data/Char", "character"},
                                                                {"Data/Weapon", "weapon"}};
  std::string out = problem;
  for (auto [path, word] : kTables) {
    const std::string quoted = std::string("table \"") + path + "\"";
    // Matches only at the very start, closing quote included, so "Data/Enemy2" is not taken for
    // "Data/Enemy". A message naming no listed table keeps its wording.
    if (out.rfind(quoted, 0) == 0) {
      out = std::string("the ") + word + " table (" + path + ")" + out.substr(quoted.size());
      break;
    }
  }
  // Must precede out[0] and out.back(), which need at least one character.
  if (out.empty()) return "No reason was given.";
  out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
  if (out.back() != '.') out += '.';
  return out;
}

}  // namespace ak
