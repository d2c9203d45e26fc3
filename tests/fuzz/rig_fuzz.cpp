// The rig reader: any text is a rig or a refusal; a rig's bones and slots point only at
// bones that exist, parents before children, and its animations are clips.
#include <string>
#include <vector>

#include "platform/anim/rig.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using ak::fuzz::Require;
  ak::anim::RigSources sources;
  // Clips named by path are not there: the inline ones are what is fuzzed here.
  sources.clip = [](std::string_view) -> ak::Result<std::shared_ptr<const ak::anim::Clip>> {
    return ak::Error{"resource not found"};
  };
  sources.spriteExists = [](std::string_view path) { return path.size() % 2 == 0; };
  std::vector<std::string> problems;
  auto rig = ak::anim::ParseRig(ak::fuzz::Text(data, size), sources, problems);
  if (!rig) return 0;
  for (size_t i = 0; i < rig->bones.size(); ++i) {
    Require(rig->bones[i].parent >= -1 && rig->bones[i].parent < static_cast<int>(i), "parents come first");
  }
  for (const ak::anim::Slot& s : rig->slots) {
    Require(s.bone >= 0 && s.bone < static_cast<int>(rig->bones.size()), "a slot hangs on a bone");
  }
  for (const auto& [name, clip] : rig->animations) {
    Require(clip != nullptr, "an animation is a clip");
    for (const ak::anim::Track& t : clip->tracks) {
      Require(!t.keys.empty(), "a track has a key");
      for (float at : {-1.0f, 0.0f, clip->duration / 2, clip->duration + 1}) {
        if (ak::anim::IsDiscrete(t.property)) {
          (void)ak::anim::SampleKey(t, at);
        } else {
          (void)ak::anim::SampleNumber(t, at);
        }
      }
    }
  }
  return 0;
}
