// The clip and controller readers: any text is read or refused; a clip's keys and events
// are in time order and can be sampled anywhere; a controller's default is one of its states.
#include "platform/anim/clip.h"
#include "platform/anim/controller.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using ak::fuzz::Require;
  std::string_view text = ak::fuzz::Text(data, size);
  if (auto clip = ak::anim::ParseClip(text)) {
    Require(clip->duration > 0, "a clip lasts");
    for (const ak::anim::Track& t : clip->tracks) {
      Require(!t.keys.empty(), "a track has a key");
      for (size_t k = 1; k < t.keys.size(); ++k)
        Require(t.keys[k - 1].time <= t.keys[k].time, "keys in time order");
      for (float at : {-1.0f, 0.0f, clip->duration / 3, clip->duration, clip->duration * 2}) {
        if (ak::anim::IsDiscrete(t.property)) {
          (void)ak::anim::SampleKey(t, at);
        } else {
          (void)ak::anim::SampleNumber(t, at);
        }
      }
    }
    for (size_t e = 1; e < clip->events.size(); ++e) {
      Require(clip->events[e - 1].time <= clip->events[e].time, "events in time order");
    }
  }
  if (auto controller = ak::anim::ParseController(text)) {
    Require(controller->StateIndex(controller->defaultState) >= 0 || controller->states.empty(),
            "the default is a state");
  }
  return 0;
}
