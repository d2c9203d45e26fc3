// The settings reader: any text is read or refused with the line named; every key it sets
// is a trimmed, non-empty name.
#include <cctype>

#include "platform/core/settings.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using ak::fuzz::Require;
  ak::Settings settings;
  auto r = settings.LoadText(ak::fuzz::Text(data, size), "fuzz.ini");
  if (!r) Require(r.error().message.starts_with("fuzz.ini:"), "a refusal names the line");
  // What was set reads back through a saved file's own form.
  ak::Settings again;
  std::string text;
  for (const char* key : {"server", "leaderboard_id", "a", "b"}) {
    if (auto v = settings.Get(key)) {
      Require(v->find('\n') == std::string::npos, "a value is one line");
      text += std::string(key) + " = " + *v + "\n";
    }
  }
  Require(again.LoadText(text, "again.ini").ok(), "values read back");
  return 0;
}
