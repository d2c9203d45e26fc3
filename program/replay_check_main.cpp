// agekeeper-replay-check --tables DIR < REPLAY: the server's judge of one uploaded replay.
// It reads its tables and stdin and nothing else, sends nothing and writes no file; the one
// line on stdout is its verdict (program/replay_check.h).
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>
#include <string>

#include "platform/core/command_line.h"
#include "program/replay_check.h"

namespace {

// At most one byte past the reader's limit, so an endless stdin costs nothing.
ak::Result<std::string> ReadStdin() {
  std::string bytes(ak::replay::kMaxFileBytes + 1, '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(STDIN_FILENO, bytes.data() + got, bytes.size() - got);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return ak::Error{"cannot read the replay from stdin", ak::ErrorKind::kIo};
    }
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

int Check(int argc, char** argv) {
  const ak::ParsedCheckerCommandLine parsed = ak::ParseCheckerCommandLine(argc, argv);
  if (!parsed.tablesDir) {
    std::fputs(parsed.output.c_str(), parsed.exitCode == 0 ? stdout : stderr);
    return parsed.exitCode == 0 ? 0 : ak::kCheckBadCommandLine;
  }
  auto tables = ak::ReadCheckerTables(*parsed.tablesDir);
  if (!tables) {
    std::fprintf(stderr, "agekeeper-replay-check: %s\n", tables.error().message.c_str());
    return ak::kCheckFailed;
  }
  auto file = ReadStdin();
  if (!file) {
    std::fprintf(stderr, "agekeeper-replay-check: %s\n", file.error().message.c_str());
    return ak::kCheckFailed;
  }
  const std::string verdict = ak::JudgeReplay(*file, ak::replay::TablesDigest(*tables)) + "\n";
  if (std::fwrite(verdict.data(), 1, verdict.size(), stdout) != verdict.size() || std::fflush(stdout) != 0) {
    return ak::kCheckFailed;
  }
  return ak::kCheckJudged;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Check(argc, argv);
  } catch (const std::bad_alloc&) {
    return ak::kCheckOutOfMemory;
  }
}
