#include "data/run_sender.h"

#include <map>
#include <set>

#include "data/one_sender.h"
#include "platform/core/engine.h"
#include "platform/net/backoff.h"

namespace ak {

namespace {

// About four minutes of looks once the waits have grown to their longest.
constexpr unsigned kMostLooks = 12;

std::map<std::string, int, std::less<>>& Sends() {
  static std::map<std::string, int, std::less<>> sends;
  return sends;
}

std::string SendKey(std::string_view kind, std::string_view runId) {
  return std::string(kind) + '\t' + std::string(runId);
}

std::multiset<std::string, std::less<>>& RunsInFlight() {
  static std::multiset<std::string, std::less<>> runs;
  return runs;
}

}  // namespace

int SendsThisStart(std::string_view kind, std::string_view runId) {
  auto at = Sends().find(SendKey(kind, runId));
  return at == Sends().end() ? 0 : at->second;
}

void ForgetSendsForTesting() {
  Sends().clear();
}

Sequence SendKept(SendRules rules, double firstWait) {
  if (rules.busy && *rules.busy) co_return;
  std::optional<OneSender> guard;
  if (rules.busy) guard.emplace(*rules.busy);
  Backoff backoff, looks;
  if (firstWait > 0) {
    backoff.NextDelay(WebResponse{});
    co_await WaitWallSeconds(firstWait);
  }
  for (;;) {
    std::optional<QueuedRun> next;
    bool waiting = false;
    for (QueuedRun& r : rules.load()) {
      if (r.server != rules.server || SendsThisStart(rules.kind, r.runId) >= kMaxSendsPerStart) continue;
      if (InFlightRun::Has(r.runId)) {
        // Its own upload settles it, or the one who sent it starts a sender again.
        if (!rules.holds) continue;
        waiting = true;
      } else if (rules.holds && rules.holds(r)) {
        waiting = true;
      } else if (!next) {
        next = std::move(r);
      }
    }
    if (!next) {
      // What it waits for may never come in this start (another game kept the score, and no
      // sender of this one sends it): the next start looks again.
      if (!waiting || looks.Failures() >= kMostLooks) co_return;
      // A look at the device again, not a request: it waits on game time, so a headless run
      // that settles the score at once finds the replay free as soon.
      // Worked out before the co_await: a temporary inside its operand is not safe with gcc 12.
      const double wait = looks.NextDelay(WebResponse{});
      co_await WaitSeconds(wait);
      continue;
    }
    looks.Reset();
    const QueuedRun run = std::move(*next);
    if (std::optional<WebForm> form = rules.form(run)) {
      int& sent = Sends()[SendKey(rules.kind, run.runId)];
      if (++sent == kMaxSendsPerStart)
        LogError(rules.kind + ": a run sent " + std::to_string(sent) + " times waits for the next start");
      WebResponse answer;
      {
        InFlightRun mark(run.runId);
        answer = co_await PostAsWriter(rules.script, *form, run.server, run.userId);
      }
      const UploadVerdict verdict = JudgeUpload(answer);
      if (verdict == UploadVerdict::kTryLater) {
        const double wait = backoff.NextDelay(answer);
        rules.report(run, verdict, answer, wait);
        co_await WaitWallSeconds(wait);
        continue;
      }
      rules.report(run, verdict, answer, 0);
    }
    if (Result<bool> removed = rules.remove(run.runId); !removed) {
      // Settled here all the same (the queue leaves it out from now on): the others go, after
      // a wait, so a device that keeps nothing is not asked again at once.
      LogError(removed.error().message);
      const double wait = backoff.NextDelay(WebResponse{});
      co_await WaitWallSeconds(wait);
      continue;
    }
    backoff.Reset();
  }
}

InFlightRun::InFlightRun(std::string runId) : runId_(std::move(runId)) {
  RunsInFlight().insert(runId_);
}
InFlightRun::~InFlightRun() {
  auto& runs = RunsInFlight();
  if (auto at = runs.find(runId_); at != runs.end()) runs.erase(at);
}
bool InFlightRun::Has(std::string_view runId) {
  return RunsInFlight().contains(runId);
}

}  // namespace ak
