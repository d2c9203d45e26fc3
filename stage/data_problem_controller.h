#pragma once
// The screen a stage shows instead of running on tables it cannot use: what is wrong, and
// the way back to the title by its button or the Escape (back) key.
#include <string>

#include "platform/core/component.h"

namespace ak {

class DataProblemController : public Component {
 public:
  // Leaves for the title, once.
  void Back();

 protected:
  void OnFirstFrame() override;
  void OnFrame() override;
};

// The loader's reason as a player reads it: `table "Data/Enemy" has 3 rows` becomes
// "The enemy table (Data/Enemy) has 3 rows."
std::string DataProblemWords(const std::string& problem);

}  // namespace ak
