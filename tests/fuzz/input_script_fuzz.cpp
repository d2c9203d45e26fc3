// The --input parser: any text is read or refused with the line named; what is read holds
// the values the input system relies on.
#include <cmath>

#include "platform/input/input_script.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using ak::fuzz::Require;
  auto events = ak::ParseInputScript(ak::fuzz::Text(data, size));
  if (!events) {
    Require(events.error().message.starts_with("line ") || events.error().message == "is over 16 MiB",
            "a refusal names the line");
    return 0;
  }
  double last = 0;
  for (const ak::ScriptedInput& e : *events) {
    Require(std::isfinite(e.time) && e.time >= 0, "times are game seconds");
    Require(e.time >= last, "events come in time order");
    last = e.time;
    Require(e.value >= -1 && e.value <= 1, "axis values lie in -1..1");
    Require(std::isfinite(e.position.x) && std::isfinite(e.position.y), "positions are finite");
    Require(e.line >= 1, "every event knows its line");
  }
  return 0;
}
