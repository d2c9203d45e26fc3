#include "data/pending_replays.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include "data/pending_scores.h"
#include "data/run_sender.h"
#include "data/server_exchange.h"
#include "platform/core/durable_file.h"
#include "platform/core/engine.h"
#include "platform/net/web_form.h"
#include "protocol/base64.h"
#include "protocol/forms.h"

namespace ak {

namespace {

constexpr std::string_view kListName = "pending.txt";
constexpr std::string_view kExtension = ".akreplay";

// A list of an older game: a RunId, the form-encoded user id and server.
std::optional<QueuedRun> OldLine(std::string_view line) {
  if (line.size() > DurableQueue::kMaxLineBytes) return std::nullopt;
  const size_t first = line.find('\t');
  if (first == std::string_view::npos) return std::nullopt;
  const size_t second = line.find('\t', first + 1);
  if (second == std::string_view::npos || line.find('\t', second + 1) != std::string_view::npos)
    return std::nullopt;
  QueuedRun run;
  run.runId = std::string(line.substr(0, first));
  // The RunId names the file, so it is checked as strictly as the server checks it.
  if (!protocol::IsRunId(run.runId)) return std::nullopt;
  std::optional<std::string> user = FormDecode(line.substr(first + 1, second - first - 1));
  std::optional<std::string> server = FormDecode(line.substr(second + 1));
  if (!user || user->empty() || !server || server->empty()) return std::nullopt;
  run.userId = std::move(*user);
  run.server = std::move(*server);
  return run;
}

PendingReplay ReplayOf(QueuedRun run) {
  return {std::move(run.runId), std::move(run.userId), std::move(run.server)};
}

QueuedRun RunOf(const PendingReplay& r) {
  return {r.runId, r.userId, r.server};
}

std::optional<std::string> ReadAll(const std::filesystem::path& file, uintmax_t most) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  const uintmax_t size = std::filesystem::file_size(file, ec);
  if (ec || size > most) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  if (!in) return std::nullopt;
  if (size > 0 && !(text << in.rdbuf())) return std::nullopt;
  return text.str();
}

// Files whose line went (a crash after the line was removed) or never came (a crash before
// it was written) would stay for ever: nothing would ever send them. So would the temporary
// files of a write cut short; every write here holds the lock, so none found under it is live.
void RemoveUnlisted(const std::filesystem::path& folder, const std::vector<QueuedRun>& runs) {
  std::set<std::string, std::less<>> listed;
  for (const QueuedRun& r : runs) listed.insert(r.runId);
  std::error_code ec;
  std::vector<std::filesystem::path> unlisted;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::filesystem::path& p = entry.path();
    const std::string name = p.filename().string();
    const bool replay = p.extension() == kExtension && !listed.contains(p.stem().string());
    const bool cutShort = name.find(std::string(kExtension) + ".new.") != std::string::npos ||
                          name.starts_with(std::string(kListName) + ".new.");
    if (replay || cutShort) unlisted.push_back(p);
  }
  for (const auto& p : unlisted) std::filesystem::remove(p, ec);
}

// Held over a replay's file and its line together; the list's own lock is taken inside it.
std::filesystem::path LockOf(const std::filesystem::path& folder) {
  return folder / "replays.lock";
}

// Under the folder's lock: the list as it stands, with a line whose file is gone dropped.
Result<std::vector<QueuedRun>> LoadHeld(const std::filesystem::path& folder) {
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) return std::vector<QueuedRun>{};
  const DurableQueue queue = PendingReplays::Queue(folder);
  AK_TRY(runs, queue.Load());
  const size_t before = runs.size();
  std::erase_if(runs, [&folder](const QueuedRun& r) {
    if (std::filesystem::is_regular_file(PendingReplays::FileOf(folder, r.runId))) return false;
    LogError("Kept replays: the replay of a run of " + r.userId + " is gone from the device");
    return true;
  });
  // Left as it is when it cannot be written: the next look drops the line again.
  if (runs.size() != before) {
    if (auto saved = queue.Save(runs); !saved) LogError(saved.error().message);
  }
  RemoveUnlisted(folder, runs);
  return runs;
}

}  // namespace

std::filesystem::path PendingReplays::Folder(const Settings& settings) {
  if (auto folder = settings.Get("pending_replays_folder")) return *folder;
  return Settings::DataFolder() / "pending_replays";
}

std::filesystem::path PendingReplays::FileOf(const std::filesystem::path& folder, std::string_view runId) {
  return folder / (std::string(runId) + std::string(kExtension));
}

DurableQueue PendingReplays::Queue(const std::filesystem::path& folder) {
  return DurableQueue(folder / kListName,
                      {"Kept replays", kMaxKept, OldLine, [](std::string_view d) { return d.empty(); }});
}

PendingReplays::Parsed PendingReplays::Parse(std::string_view text) {
  DurableQueue::Parsed parsed = Queue("").Parse(text);
  Parsed out;
  for (QueuedRun& r : parsed.runs) out.replays.push_back(ReplayOf(std::move(r)));
  out.problem = std::move(parsed.problem);
  return out;
}

std::string PendingReplays::Format(const std::vector<PendingReplay>& replays) {
  std::vector<QueuedRun> runs;
  for (const PendingReplay& r : replays) runs.push_back(RunOf(r));
  return DurableQueue::Format(runs);
}

std::vector<PendingReplay> PendingReplays::Load(const std::filesystem::path& folder) {
  FileLock held(LockOf(folder));
  Result<std::vector<QueuedRun>> runs = LoadHeld(folder);
  if (!runs) {
    LogError(runs.error().message);
    return {};
  }
  std::vector<PendingReplay> replays;
  for (QueuedRun& r : *runs) replays.push_back(ReplayOf(std::move(r)));
  return replays;
}

Result<void> PendingReplays::Add(const std::filesystem::path& folder, const PendingReplay& replay,
                                 std::string_view bytes) {
  if (std::string why = DurableQueue::Unkeepable(RunOf(replay)); !why.empty()) {
    LogError("Kept replays: " + why);
    return Error{"Kept replays: " + why};
  }
  if (bytes.size() > kMaxReplayBytes) {
    const std::string why = "Kept replays: a replay of " + std::to_string(bytes.size()) +
                            " bytes is larger than any server takes";
    LogError(why);
    return Error{why};
  }
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  FileLock held(LockOf(folder));
  AK_TRY_VOID(LoadHeld(folder));
  // The file before the line: a line must never name a file that is not whole on the disk.
  if (auto written = DurableQueue::Write(FileOf(folder, replay.runId), bytes); !written) {
    DurableQueue::NoteCannotKeep(written.error().message);
    return Error{"Kept replays: " + written.error().message};
  }
  Result<std::vector<QueuedRun>> dropped = Queue(folder).Add(RunOf(replay));
  if (!dropped) {
    std::filesystem::remove(FileOf(folder, replay.runId), ec);
    return std::move(dropped).error();
  }
  for (const QueuedRun& r : *dropped) {
    LogError("Kept replays: at most " + std::to_string(kMaxKept) + " are kept; the oldest, of " + r.userId +
             ", is dropped");
    std::filesystem::remove(FileOf(folder, r.runId), ec);
  }
  return {};
}

Result<bool> PendingReplays::Remove(const std::filesystem::path& folder, std::string_view runId) {
  FileLock held(LockOf(folder));
  // The line before the file: a crash between them leaves a file that the next look removes.
  AK_TRY(removed, Queue(folder).Remove(runId));
  std::error_code ec;
  if (removed) std::filesystem::remove(FileOf(folder, runId), ec);
  return removed;
}

std::optional<std::string> PendingReplays::Bytes(const std::filesystem::path& folder,
                                                 std::string_view runId) {
  if (!protocol::IsRunId(runId)) return std::nullopt;
  return ReadAll(FileOf(folder, runId), kMaxReplayBytes);
}

void PendingReplays::KeepFinishedRun(const PendingReplay& run) {
  auto* recorder = Engine::Current().GetSystem<FinishedRunReplays>();
  if (!recorder) return;
  std::optional<std::string> bytes = recorder->TakeFinishedRun();
  if (!bytes) return;
  if (!Add(Folder(Engine::Current().settings()), run, *bytes))
    LogError("The run's replay could not be kept on the device");
}

namespace {
bool sending = false;
}  // namespace

Sequence PendingReplays::SendAll(double firstWait) {
  const Settings& settings = Engine::Current().settings();
  const std::filesystem::path folder = Folder(settings);
  const std::filesystem::path scores = PendingScores::File(settings);
  SendRules rules;
  rules.kind = "Kept replays";
  rules.busy = &sending;
  rules.server = ServerScriptUrl("");
  rules.script = protocol::kReplayScript;
  // The scores kept at the latest look.
  auto scored = std::make_shared<std::set<std::string, std::less<>>>();
  rules.load = [folder, scores, scored] {
    std::vector<QueuedRun> runs;
    for (const PendingReplay& r : Load(folder)) runs.push_back(RunOf(r));
    scored->clear();
    if (!runs.empty()) {
      for (const PendingScore& s : PendingScores::Load(scores)) scored->insert(s.runId);
    }
    return runs;
  };
  // The server checks a replay against the score it stored under the RunId, so a replay whose
  // score is still kept on the device, or on its way, waits for it.
  rules.holds = [scored](const QueuedRun& run) {
    return scored->contains(run.runId) || PendingScores::InFlight::Has(run.runId);
  };
  rules.form = [folder](const QueuedRun& run) -> std::optional<WebForm> {
    const std::optional<std::string> bytes = Bytes(folder, run.runId);
    if (!bytes) {
      LogError("Replay Upload Failed: the kept replay cannot be read; it is dropped");
      return std::nullopt;
    }
    return WebForm(protocol::ReplayUploadForm(run.userId, run.runId, protocol::Base64Encode(*bytes)));
  };
  rules.report = [](const QueuedRun&, UploadVerdict verdict, const WebResponse& answer, double wait) {
    if (verdict == UploadVerdict::kTaken) {
      LogInfo("Replay Upload Success");
      return;
    }
    LogError("Replay Upload Failed: " + UploadFailureText(answer));
    if (verdict == UploadVerdict::kTryLater) {
      LogInfo("Replay kept for later: next try in " + std::to_string(static_cast<int>(wait)) + " s");
    } else {
      LogError("Replay not kept: the server refused it");
    }
  };
  rules.remove = [folder](std::string_view runId) { return Remove(folder, runId); };
  return SendKept(std::move(rules), firstWait);
}

}  // namespace ak
