#pragma once
// Score uploads that could not reach the game server, kept on the device so a dead network
// or a server outage does not lose a run: they are sent again before the next upload and
// after the next login, to the server they were meant for. The file (setting
// "pending_scores_file", by default in the game's data folder) survives a restart; each line
// is a score, the form-encoded user id and the form-encoded base URL of the server.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/sequence.h"
#include "platform/core/settings.h"
#include "platform/net/web_response.h"

namespace ak {

struct PendingScore {
  std::string userId;
  int32_t score = 0;
  // The game server's base URL: another server must not be credited with the run.
  std::string server;
  friend bool operator==(const PendingScore&, const PendingScore&) = default;
};

class PendingScores {
 public:
  static std::filesystem::path File(const Settings& settings);

  // What the file holds; a missing file is none, an unreadable line is skipped and logged.
  static std::vector<PendingScore> Load(const std::filesystem::path& file);
  static bool Save(const std::filesystem::path& file, const std::vector<PendingScore>& scores);
  // Keeps at most kMaxKept, dropping the oldest: a device must not fill up with the runs of
  // a server that is gone for good.
  static void Add(const std::filesystem::path& file, PendingScore score);
  static constexpr size_t kMaxKept = 100;

  // Whether a failed upload may succeed later: no answer at all, or the server's own
  // trouble (status 500 and up). A refusal (4xx, or an answer other than "0") would only be
  // refused again.
  static bool WorthKeeping(const WebResponse& answer);

  // Sends every score kept for the current server, oldest first, and forgets each one the
  // server takes; stops at the first that fails again. Start it on a component that outlives scene changes.
  static Sequence SendAll();
};

}  // namespace ak
