// libFuzzer target for the replay reader: no input may crash it or make it run away, and what
// it accepts must be within its limits and write back to a file that reads the same. Inputs
// whose first byte is odd are taken as the head's play time (8 bytes) and the inflated payload,
// so the fuzzer gets past zlib.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/core/compress.h"
#include "protocol/replay_head.h"
#include "replay/replay_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string file(bytes);
  if (bytes.size() > 9 && (data[0] & 1)) {
    double seconds = 0;
    std::memcpy(&seconds, data + 1, sizeof seconds);
    file = ak::protocol::WriteReplayHead(ak::replay::kFormatVersion, seconds, "") +
           ak::Compress(bytes.substr(9));
  }
  auto replay = ak::replay::Read(file);
  if (!replay) {
    if (replay.error().message.empty()) std::abort();
    return 0;
  }
  double seconds = 0;
  for (const auto& f : replay->frames) seconds += f.dt;
  if (static_cast<int64_t>(replay->frames.size()) > ak::replay::kMaxFrames) std::abort();
  if (seconds > ak::replay::kMaxPlaySeconds + 1) std::abort();
  const std::string again = ak::replay::Write(*replay);
  auto back = ak::replay::Read(again);
  if (!back || back->frames.size() != replay->frames.size() || back->result != replay->result) std::abort();
  if (ak::replay::Write(*back) != again) std::abort();
  return 0;
}
