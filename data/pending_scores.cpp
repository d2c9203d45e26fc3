/*
 * Turns kept scores into runs of a durable queue and back, and sets up the sender that uploads
 * them. Each entry point builds a DurableQueue for the given file, and RunOf and the QueuedRun
 * overload of ScoreOf translate at that border, with the score travelling as decimal text in the
 * run's detail. Sending hands a set of callbacks to SendKept, which loads, posts, reports and
 * removes one run after another. The flag that admits a single sender is shared by the whole
 * process.
 */
#include "data/pending_scores.h"

#include <algorithm>
#include <charconv>

#include "data/run_id.h"
#include "platform/core/engine.h"
#include "platform/net/web_form.h"
#include "protocol/forms.h"
#include "protocol/protocol.h"

namespace ak {

namespace {

// Accepts only text that is a number from end to end: "120x" fails because parsing stops before
// the end, and "2147483648" because it overflows int32_t.
std::optional<int32_t> ScoreOf(std::string_view text) {
  int32_t score = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), score);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return score;
}

// Empty fields are kept, so a line "5\t\tx" gives three fields and an empty line gives one. The
// views point into the caller's line and must not outlive it.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    size_t tab = line.find('\t');
    fields.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return fields;
    line.remove_prefix(tab + 1);
  }
}

// A line of an older game: a score, the form-encoded user id and server, and a RunId (none
// in the games before RunIds).
std::optional<QueuedRun> OldLine(std::string_view line) {
  if (line.size() > DurableQueue::kMaxLineBytes) return std::nullopt;
  const std::vector<std::string_view> f = Fields(line);
  if (f.size() != 3 && f.size() != 4) return std::nullopt;
  if (!ScoreOf(f[0])) return std::nullopt;
  std::optional<std::string> id = FormDecode(f[1]), server = FormDecode(f[2]);
  if (!id || id->empty() || !server || server->empty()) return std::nullopt;
  // Three fields mean a line without a RunId, which goes on with an empty one; a fourth field must
  // be a valid RunId or the whole line is unreadable.
  if (f.size() == 4 && !protocol::IsRunId(f[3])) return std::nullopt;
  return QueuedRun{f.size() == 4 ? std::string(f[3]) : std::string(), std::move(*id), std::move(*server),
                   std::string(f[0])};
}

// Every run passes here on its way into the queue, so none is written without a RunId. The name is
// made anew on each call: formatting the same unnamed score twice gives two different names.
QueuedRun RunOf(PendingScore score) {
  if (score.runId.empty()) score.runId = NewRunId();
  return {std::move(score.runId), std::move(score.userId), std::move(score.server),
          std::to_string(score.score)};
}

// The two structs order their fields differently, so the initialisers must follow PendingScore:
// user, score, server, RunId. A detail that is no number becomes 0.
PendingScore ScoreOf(QueuedRun run) {
  return {std::move(run.userId), ScoreOf(run.detail).value_or(0), std::move(run.server),
          std::move(run.runId)};
}

std::vector<PendingScore> ScoresOf(std::vector<QueuedRun> runs) {
  std::vector<PendingScore> scores;
  scores.reserve(runs.size());
  for (QueuedRun& r : runs) scores.push_back(ScoreOf(std::move(r)));
  return scores;
}

}  // namespace

std::filesystem::path PendingScores::File(const Settings& settings) {
  if (auto file = settings.Get("pending_scores_file")) return *file;
  return Settings::DataFolder() / "pending_scores.txt";
}

DurableQueue PendingScores::Queue(const std::filesystem::path& file) {
  // The last two arguments let the queue read lines of the old layout and reject a detail that
  // does not parse as a score.
  return DurableQueue(
      file, {"Kept scores", kMaxKept, OldLine, [](std::string_view d) { return ScoreOf(d).has_value(); }});
}

PendingScores::Parsed PendingScores::Parse(std::string_view text) {
  DurableQueue::Parsed parsed = Queue("").Parse(text);
  return {ScoresOf(std::move(parsed.runs)), std::move(parsed.problem)};
}

std::string PendingScores::Format(const std::vector<PendingScore>& scores) {
  std::vector<QueuedRun> runs;
  for (const PendingScore& s : scores) runs.push_back(RunOf(s));
  return DurableQueue::Format(runs);
}

std::vector<PendingScore> PendingScores::Load(const std::filesystem::path& file) {
  Result<std::vector<QueuedRun>> runs = Queue(file).Load();
  // A failed load looks like an empty list to the caller; only the log tells them apart.
  if (!runs) {
    LogError(runs.error().message);
    return {};
  }
  return ScoresOf(std::move(runs).value());
}

Result<void> PendingScores::Save(const std::filesystem::path& file, std::vector<PendingScore> scores) {
  std::vector<QueuedRun> runs;
  for (PendingScore& s : scores) runs.push_back(RunOf(std::move(s)));
  return Queue(file).Save(runs);
}

Result<void> PendingScores::Add(const std::filesystem::path& file, PendingScore score) {
  // Adding may push out the oldest runs to stay within the limit; the queue hands them back so
  // that each loss is logged.
  AK_TRY(dropped, Queue(file).Add(RunOf(std::move(score))));
  for (const QueuedRun& d : dropped) {
    LogError("Kept scores: at most " + std::to_string(kMaxKept) + " runs are kept; the oldest, score " +
             d.detail + " of " + d.userId + ", is dropped");
  }
  return {};
}

Result<bool> PendingScores::Remove(const std::filesystem::path& file, std::string_view runId) {
  return Queue(file).Remove(runId);
}

namespace {
// One sender at a time, or two would both send the oldest score before either forgets it.
bool sending = false;
}  // namespace

Sequence PendingScores::SendAll(double firstWait) {
  // The callbacks below hold their own copy of the path, because the returned sequence goes on
  // using them after this function has returned.
  const std::filesystem::path file = File(Engine::Current().settings());
  SendRules rules;
  rules.kind = "Kept scores";
  // No `holds` rule is set, so SendKept skips a score that is already in flight instead of waiting
  // for it.
  rules.busy = &sending;
  // An empty script name leaves the bare base URL with its closing slash. SendKept compares it
  // with each run's server as text, so a run kept under another spelling is passed over.
  rules.server = ServerScriptUrl("");
  rules.script = protocol::kScoreScript;
  // Called again before each send, so runs added meanwhile are picked up. A list that cannot be
  // loaded counts as empty, which ends the sender.
  rules.load = [file] {
    Result<std::vector<QueuedRun>> runs = Queue(file).Load();
    return runs ? std::move(runs).value() : std::vector<QueuedRun>{};
  };
  rules.form = [](const QueuedRun& run) -> std::optional<WebForm> {
    return WebForm(protocol::ScoreUploadForm(run.userId, ScoreOf(run.detail).value_or(0), run.runId));
  };
  rules.report = [](const QueuedRun& run, UploadVerdict verdict, const WebResponse& answer, double wait) {
    if (verdict == UploadVerdict::kTryLater) {
      // The cast drops the fraction: a wait of 7.9 seconds is logged as 7.
      LogError("Kept score not sent yet: " + UploadFailureText(answer) + "; next try in " +
               std::to_string(static_cast<int>(wait)) + " s");
    } else if (verdict == UploadVerdict::kTaken) {
      LogInfo("Kept score sent: " + run.detail);
    } else {
      LogError("Kept score refused: " + run.detail + ": " + UploadFailureText(answer));
      if (std::string noKey = NoKeyNote(answer, run.userId); !noKey.empty()) LogError(noKey);
    }
  };
  rules.remove = [file](std::string_view runId) { return Queue(file).Remove(runId); };
  return SendKept(std::move(rules), firstWait);
}

}  // namespace ak
