// Re-simulating an uploaded replay with the game's own stage code. Kept behind an interface so
// the service's verdicts can be tested without starting processes, and so the checking runs
// wherever it is safe (separate processes with their own limits) without the service knowing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace ak::server {

struct ReplayCheck {
  enum class Outcome {
    Played,      // the replay was read and played to its end: the fields below hold
    Unreadable,  // refused by the reader, over a limit, or the checker itself failed
    NotChecked,  // not taken now (queue full, shutting down): keep it and check it later
    NoChecker,   // its game version has no checker here: left unchecked with the reason
    Mismatch,    // read, but what it claims is not what the game does (its reason says what)
    NotAPlayer,  // the built-in player played it: never verified, shown unchecked
  };
  Outcome outcome = Outcome::NotChecked;
  std::string user_id;        // the user the replay names in its header
  bool ended = false;         // the run reached its game over when played
  std::int64_t wave = 0;      // as shown: the first wave is 1
  std::int64_t score = 0;     // as shown on the game over
  std::string reason;         // all but Played: why, fit for a log line and the admin
  std::string ticket;         // the run ticket the replay carries, empty for none
  std::string frames_digest;  // of the input frames, hex
};

class ReplayChecker {
 public:
  virtual ~ReplayChecker() = default;
  // Takes the replay's file bytes as uploaded (after base64), of the user who sent it (the
  // checks are shared out fairly between users), and never blocks; `done` runs exactly once
  // with the outcome, on a thread of the checker's own.
  virtual void check(std::string user, std::string replay, std::function<void(ReplayCheck)> done) = 0;
  // Returns once every check taken so far has called its `done` (shutdown, tests).
  virtual void drain() = 0;
  // Shutdown: the checks running are cut short and those waiting are answered NotChecked at
  // once; nothing is taken from then on.
  virtual void stop() = 0;
};

}  // namespace ak::server
