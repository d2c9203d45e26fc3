// The pending-replays list: any file is read line by line, unreadable lines skipped; each kept
// replay has a RunId that can name a file, a user and a server, and writes back the same.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "data/pending_replays.h"
#include "data/run_id.h"
#include "protocol/protocol.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ak::fuzz::QuietEngine();
  const std::string text(reinterpret_cast<const char*>(data), size);
  const ak::PendingReplays::Parsed parsed = ak::PendingReplays::Parse(text);
  for (const ak::PendingReplay& r : parsed.replays) {
    ak::fuzz::Require(ak::protocol::IsRunId(r.runId) && !r.userId.empty() && !r.server.empty(),
                      "a kept replay has a run id, a user and a server");
  }
  const ak::PendingReplays::Parsed again =
      ak::PendingReplays::Parse(ak::PendingReplays::Format(parsed.replays));
  ak::fuzz::Require(again.problem.empty() && again.replays == parsed.replays,
                    "what is kept writes back the same");

  // The folder as the game finds it: the list, and no replay files, so every line is dropped.
  static const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("ak-pending-replays-fuzz-" + std::to_string(::getpid()));
  // A damaged list is set aside beside the fresh one: each input starts from an empty folder.
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  std::filesystem::create_directories(folder);
  {
    std::ofstream out(folder / "pending.txt", std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  ak::fuzz::Require(ak::PendingReplays::Load(folder).empty(), "a line without its file is not kept");
  return 0;
}
