#pragma once
// Score uploads that could not reach the game server, kept on the device so a dead network
// or a server outage does not lose a run: they are sent again before the next upload and
// after the next login. The file (setting "pending_scores_file", by default in the game's
// data folder) survives a restart; each line is a score and the form-encoded user id.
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
  friend bool operator==(const PendingScore&, const PendingScore&) = default;
};

class PendingScores {
 public:
  static std::filesystem::path File(const Settings& settings);

  // What the file holds; a missing file is none, an unreadable line is skipped and logged.
  static std::vector<PendingScore> Load(const std::filesystem::path& file);
  static bool Save(const std::filesystem::path& file, const std::vector<PendingScore>& scores);
  static void Add(const std::filesystem::path& file, PendingScore score);

  // Whether a failed upload may succeed later: no answer at all, or the server's own
  // trouble (status 500 and up). A refusal (4xx, or an answer other than "0") would only be
  // refused again.
  static bool WorthKeeping(const WebResponse& answer);

  // Sends every kept score, oldest first, and forgets each one the server takes; stops at
  // the first that fails again. Start it on a component that outlives scene changes.
  static Sequence SendAll();
};

}  // namespace ak
