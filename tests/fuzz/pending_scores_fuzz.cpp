// The pending-scores reader: any file is read line by line, unreadable lines skipped; each
// kept score has a user and a server to send it to.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "data/pending_scores.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ak::fuzz::QuietEngine();
  static const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("ak-pending-fuzz-" + std::to_string(::getpid()) + ".txt");
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  for (const ak::PendingScore& s : ak::PendingScores::Load(file)) {
    ak::fuzz::Require(!s.userId.empty() && !s.server.empty(), "a kept score has a user and a server");
  }
  return 0;
}
