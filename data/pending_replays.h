#pragma once
// Replays of finished runs on their way to the game server. A run's replay is kept here, beside
// its pending score, before either is sent; it goes to the server once the score is taken (the
// server checks a replay against the score stored under its RunId) and leaves only when the
// server takes it or refuses it for good, so a crash, a quit or an outage loses none. The
// folder (setting "pending_replays_folder", by default in the game's data folder) is apart from
// the replays folder, whose pruning to the latest runs never reaches a replay still to be sent.
// It holds each replay as "<RunId>.akreplay", the bytes as the recorder wrote them, and the list
// "pending.txt", a queue of kept runs (data/durable_queue.h) without a detail. A list of an
// older game (RunId, form-encoded user id and server a line) is read and written again.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/durable_queue.h"
#include "platform/core/sequence.h"
#include "platform/core/settings.h"

namespace ak {

struct PendingReplay {
  std::string runId;
  std::string userId;
  // The score's server: another one has no score to check the replay against.
  std::string server;
  friend bool operator==(const PendingReplay&, const PendingReplay&) = default;
};

// Offered by whatever records the stage's runs, as a system of the engine (the program installs
// the recorder), so the game-over popup can keep the replay of the run it uploads without
// knowing the recorder.
class FinishedRunReplays {
 public:
  virtual ~FinishedRunReplays() = default;
  // The replay of the run whose result the game-over popup shows, as written, once: a second
  // call, or one after the next run has begun, answers none.
  virtual std::optional<std::string> TakeFinishedRun() = 0;
};

class PendingReplays {
 public:
  static std::filesystem::path Folder(const Settings& settings);
  static std::filesystem::path FileOf(const std::filesystem::path& folder, std::string_view runId);
  static DurableQueue Queue(const std::filesystem::path& folder);

  struct Parsed {
    std::vector<PendingReplay> replays;  // the readable lines
    std::string problem;                 // the first unreadable line, empty when none
  };
  static Parsed Parse(std::string_view text);
  static std::string Format(const std::vector<PendingReplay>& replays);

  // The replays kept; a missing list is none. A damaged list is set aside under another name
  // with a log line and its readable lines are kept; a line whose file is gone is dropped with
  // a log line, and a file that no line names (a crash between the two writes) is removed.
  static std::vector<PendingReplay> Load(const std::filesystem::path& folder);
  // The replay's file first, then its line, each durably. Keeps at most kMaxKept, dropping the
  // oldest with a log line.
  static Result<void> Add(const std::filesystem::path& folder, const PendingReplay& replay,
                          std::string_view bytes);
  // Settles the replay with this RunId, its line first (see DurableQueue::Remove), then its
  // file; answers whether it was kept.
  static Result<bool> Remove(const std::filesystem::path& folder, std::string_view runId);
  // The kept bytes, absent when the file cannot be read or is larger than any replay.
  static std::optional<std::string> Bytes(const std::filesystem::path& folder, std::string_view runId);

  // Keeps the replay of the run that has just ended, named as its score upload names it, when
  // the engine has a recorder that holds one.
  static void KeepFinishedRun(const PendingReplay& run);

  // Sends every replay kept for the current server, oldest first, once its score has left the
  // pending scores (taken; a replay whose score the server never took is refused by it), after
  // `firstWait` seconds; forgets each one the server takes or refuses, and sends one it may
  // still take again after a back-off wait. While every replay left waits for its score, it
  // looks again after a back-off wait. Ends when none is left. One sender runs at a time; start
  // it on a component that outlives scene changes.
  static Sequence SendAll(double firstWait = 0);

  // A device keeps this many; the oldest go first.
  static constexpr size_t kMaxKept = 100;
  // The largest replay the game writes and the server takes.
  static constexpr size_t kMaxReplayBytes = size_t{1} << 20;
};

}  // namespace ak
