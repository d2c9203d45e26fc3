#pragma once
// A floating number over a struck enemy: it rises, fades and goes.
#include "platform/core/component.h"

namespace ak {

class DamageNumber : public Component {
 public:
  static constexpr double kLife = 0.7;
  // World units it rises over its life.
  float rise = 0.8f;

 protected:
  void OnFirstFrame() override;
  void OnFrame() override;

 private:
  double age_ = 0;
  float startY_ = 0;
};

}  // namespace ak
