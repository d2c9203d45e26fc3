// libFuzzer target for the reading of a checker's answer: the checker has just played a
// hostile replay, so whatever it printed is read with care. No input may crash the reader, it
// never answers NotChecked, and what it answers is fit for the store and a log line.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "checker_answer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view out(reinterpret_cast<const char*>(data), size);
  ak::server::ProcessRun run;
  run.end = ak::server::ProcessRun::End::Exited;
  run.out = std::string(out);
  ak::server::ReplayCheck c = ak::server::verdict_of(run, {});
  using Outcome = ak::server::ReplayCheck::Outcome;
  if (c.outcome == Outcome::NotChecked) std::abort();
  if (c.outcome == Outcome::Played) {
    if (c.wave < 0 || c.wave > INT32_MAX || c.score < 0 || c.score > INT32_MAX) std::abort();
    if (!c.reason.empty()) std::abort();
  } else {
    if (c.reason.empty() || c.reason.size() > 500) std::abort();
    for (unsigned char ch : c.reason)
      if (ch < 0x20 || ch >= 0x7F) std::abort();
  }
  return 0;
}
