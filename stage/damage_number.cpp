#include "stage/damage_number.h"

#include <algorithm>

#include "platform/core/engine.h"
#include "platform/ui/label.h"

namespace ak {

void DamageNumber::OnFirstFrame() {
  startY_ = object().Position().y;
  Engine::Current().Destroy(Object(), kLife);
}

void DamageNumber::OnFrame() {
  age_ += Engine::Current().clock().DeltaTime();
  const float t = static_cast<float>(std::min(age_ / kLife, 1.0));
  SceneObject& self = object();
  Vec3 p = self.Position();
  // Quick at first, then easing to a stop, as a number knocked out of the hit.
  self.SetPosition({p.x, startY_ + rise * (1 - (1 - t) * (1 - t)), p.z});
  // Fully there for the first half, then fading.
  const float alpha = t < 0.5f ? 1 : 1 - (t - 0.5f) * 2;
  for (const Ref<ui::Label>& label : self.GetComponents<ui::Label>()) {
    Color c = label->GetColor();
    c.a = alpha;
    label->SetColor(c);
  }
  for (int i = 0; i < self.ChildCount(); ++i) {
    if (Ref<ui::Label> label = self.Child(i)->GetComponent<ui::Label>()) {
      Color c = label->GetColor();
      c.a = alpha;
      label->SetColor(c);
    }
  }
}

}  // namespace ak
