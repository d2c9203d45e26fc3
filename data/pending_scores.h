#pragma once
// Finished runs' scores on their way to the game server. A run is written here before its
// upload is sent and leaves only when the server takes it or refuses it for good, so neither a
// crash, a quit nor a server outage loses it; the sender tries again with back-off. The file
// (setting "pending_scores_file", by default in the game's data folder) survives a restart; it
// is a queue of kept runs (data/durable_queue.h), each with its score as the detail. Lines of
// older games (a score, the form-encoded user id and server, and a RunId or none) are read and
// the file is written again in the queue's format, each run named before it goes.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/durable_queue.h"
#include "data/run_sender.h"
#include "platform/core/sequence.h"
#include "platform/core/settings.h"

namespace ak {

struct PendingScore {
  std::string userId;
  int32_t score = 0;
  // The game server's base URL: another server must not be credited with the run.
  std::string server;
  // Empty only before the run is kept: the queue names a run kept without one.
  std::string runId = {};
  friend bool operator==(const PendingScore&, const PendingScore&) = default;
};

class PendingScores {
 public:
  static std::filesystem::path File(const Settings& settings);
  static DurableQueue Queue(const std::filesystem::path& file);

  struct Parsed {
    std::vector<PendingScore> scores;  // the readable lines
    std::string problem;               // the first unreadable line, empty when none
  };
  static Parsed Parse(std::string_view text);
  static std::string Format(const std::vector<PendingScore>& scores);

  // What the file holds; a missing file is none. A damaged file is set aside under another
  // name with a log line, and its readable runs are kept in a fresh one.
  static std::vector<PendingScore> Load(const std::filesystem::path& file);
  // Durably: the old file or the new one survives a crash, never a mix. Runs without a RunId
  // are named.
  static Result<void> Save(const std::filesystem::path& file, std::vector<PendingScore> scores);
  // Keeps at most kMaxKept, dropping the oldest with a log line: a device must not fill up
  // with the runs of a server that is gone for good. A run without a RunId is named.
  static Result<void> Add(const std::filesystem::path& file, PendingScore score);
  // Settles the run with this RunId (see DurableQueue::Remove).
  static Result<bool> Remove(const std::filesystem::path& file, std::string_view runId);
  static constexpr size_t kMaxKept = 1000;
  static constexpr size_t kMaxLineBytes = DurableQueue::kMaxLineBytes;

  // Sends every run kept for the current server, oldest first, after `firstWait` seconds,
  // and forgets each one the server takes or refuses; one it may still take is sent again
  // after a back-off wait. Ends when none is left. One sender runs at a time; start it on a
  // component that outlives scene changes.
  static Sequence SendAll(double firstWait = 0);

  // Marks a run whose upload is in flight, so no sender takes it meanwhile.
  using InFlight = InFlightRun;
};

}  // namespace ak
