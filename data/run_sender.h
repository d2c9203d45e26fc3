#pragma once
// The one sender of kept runs, for every kind (scores, replays): the oldest run of the current
// server that may go now is sent; the server's yes or its refusal settles it, anything else is
// sent again after a back-off wait on the wall clock (headless too). When a settled run
// cannot be removed from the device, the sender waits and goes on to the others: this process
// never sends it again. Each run goes out at most kMaxSendsPerStart times a start, and a sender
// whose runs all wait on the device (a replay for its score) looks again a bounded number of
// times, so neither a server that never settles one nor a device that keeps nothing makes a
// sender loop for ever: the next start takes up what is left.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/durable_queue.h"
#include "data/server_exchange.h"
#include "platform/core/sequence.h"

namespace ak {

inline constexpr int kMaxSendsPerStart = 8;

struct SendRules {
  std::string kind;  // starts the sender's own log lines
  // The kind's own flag: one sender of a kind at a time, or two would both send the oldest
  // run before either forgets it. A sender started while another runs ends at once.
  bool* busy = nullptr;
  std::string server;
  std::string_view script;
  std::function<std::vector<QueuedRun>()> load;
  // True while the run may not go yet (a replay whose score the server has not taken). A
  // kind without it leaves a run in flight to its own upload; one with it waits for it.
  std::function<bool(const QueuedRun&)> holds;
  // The run's form; absent for one that can never go, which is settled unsent.
  std::function<std::optional<WebForm>(const QueuedRun&)> form;
  // The log lines of an answer; `wait` is the back-off before the next try, 0 once settled.
  std::function<void(const QueuedRun&, UploadVerdict, const WebResponse&, double wait)> report;
  std::function<Result<bool>(std::string_view runId)> remove;
};

// Ends when no run is left that may go. `firstWait` seconds go by first: the wait after a
// failure the caller met, so the ladder goes on from there.
Sequence SendKept(SendRules rules, double firstWait);

// How often this process has sent a run of this kind.
int SendsThisStart(std::string_view kind, std::string_view runId);
// Tests of a restart: the counts go, as after a kill.
void ForgetSendsForTesting();

// Marks a run whose upload is in flight, so no sender takes it meanwhile.
class InFlightRun {
 public:
  explicit InFlightRun(std::string runId);
  ~InFlightRun();
  InFlightRun(const InFlightRun&) = delete;
  InFlightRun& operator=(const InFlightRun&) = delete;
  static bool Has(std::string_view runId);

 private:
  std::string runId_;
};

}  // namespace ak
