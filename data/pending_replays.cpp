#include "data/pending_replays.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "data/one_sender.h"
#include "data/pending_scores.h"
#include "data/run_id.h"
#include "data/server_exchange.h"
#include "platform/core/durable_file.h"
#include "platform/core/engine.h"
#include "platform/net/backoff.h"
#include "platform/net/web_form.h"
#include "protocol/base64.h"
#include "protocol/forms.h"

namespace ak {

namespace {

constexpr std::string_view kListName = "pending.txt";
constexpr std::string_view kExtension = ".akreplay";
constexpr size_t kMaxLineBytes = 4096;
// Nothing the game writes comes near this; a bigger list is not one of ours.
constexpr uintmax_t kMaxListBytes = PendingReplays::kMaxKept * kMaxLineBytes;

std::filesystem::path ListOf(const std::filesystem::path& folder) {
  return folder / kListName;
}

std::optional<PendingReplay> ParseLine(std::string_view line) {
  if (line.size() > kMaxLineBytes) return std::nullopt;
  const size_t first = line.find('\t');
  if (first == std::string_view::npos) return std::nullopt;
  const size_t second = line.find('\t', first + 1);
  if (second == std::string_view::npos || line.find('\t', second + 1) != std::string_view::npos)
    return std::nullopt;
  PendingReplay replay;
  replay.runId = std::string(line.substr(0, first));
  // The RunId names the file, so it is checked as strictly as the server checks it.
  if (!protocol::IsRunId(replay.runId)) return std::nullopt;
  std::optional<std::string> user = FormDecode(line.substr(first + 1, second - first - 1));
  std::optional<std::string> server = FormDecode(line.substr(second + 1));
  if (!user || user->empty() || !server || server->empty()) return std::nullopt;
  replay.userId = std::move(*user);
  replay.server = std::move(*server);
  return replay;
}

void SetAside(const std::filesystem::path& list, const std::string& why) {
  auto aside = SetFileAside(list, ".damaged");
  if (aside) {
    LogError("Kept replays: " + list.string() + " " + why + "; set aside as " + aside->string());
  } else {
    LogError("Kept replays: " + list.string() + " " + why + "; " + aside.error().message);
  }
}

bool SaveHeld(const std::filesystem::path& folder, const std::vector<PendingReplay>& replays) {
  const std::filesystem::path list = ListOf(folder);
  std::error_code ec;
  if (replays.empty()) {
    std::filesystem::remove(list, ec);
    if (ec) LogError("Kept replays: cannot remove " + list.string() + ": " + ec.message());
    return !ec;
  }
  if (auto written = WriteFileDurably(list, PendingReplays::Format(replays)); !written) {
    LogError("Kept replays: " + written.error().message);
    return false;
  }
  return true;
}

std::optional<std::string> ReadAll(const std::filesystem::path& file, uintmax_t most) {
  std::error_code ec;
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
void RemoveUnlisted(const std::filesystem::path& folder, const std::vector<PendingReplay>& replays) {
  std::set<std::string, std::less<>> listed;
  for (const PendingReplay& r : replays) listed.insert(r.runId);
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

std::vector<PendingReplay> LoadHeld(const std::filesystem::path& folder) {
  const std::filesystem::path list = ListOf(folder);
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) return {};
  std::vector<PendingReplay> replays;
  if (std::filesystem::exists(list, ec)) {
    std::optional<std::string> text = ReadAll(list, kMaxListBytes);
    if (!text) {
      SetAside(list, "cannot be read or is too large to be a list of kept replays");
    } else {
      PendingReplays::Parsed parsed = PendingReplays::Parse(*text);
      replays = std::move(parsed.replays);
      if (!parsed.problem.empty()) {
        SetAside(list, "is damaged (" + parsed.problem + ")");
        // The readable lines are not lost with the damage.
        if (!replays.empty()) SaveHeld(folder, replays);
        LogError("Kept replays: " + std::to_string(replays.size()) + " readable lines kept");
      }
    }
  }
  const size_t before = replays.size();
  std::erase_if(replays, [&folder](const PendingReplay& r) {
    if (std::filesystem::is_regular_file(PendingReplays::FileOf(folder, r.runId))) return false;
    LogError("Kept replays: the replay of a run of " + r.userId + " is gone from the device");
    return true;
  });
  if (replays.size() != before) SaveHeld(folder, replays);
  RemoveUnlisted(folder, replays);
  return replays;
}

// Another game process may share the folder: every read and rewrite holds its lock.
struct Held {
  explicit Held(const std::filesystem::path& folder) : lock(folder / (std::string(kListName) + ".lock")) {}
  FileLock lock;
};

}  // namespace

std::filesystem::path PendingReplays::Folder(const Settings& settings) {
  if (auto folder = settings.Get("pending_replays_folder")) return *folder;
  return Settings::DataFolder() / "pending_replays";
}

std::filesystem::path PendingReplays::FileOf(const std::filesystem::path& folder, std::string_view runId) {
  return folder / (std::string(runId) + std::string(kExtension));
}

PendingReplays::Parsed PendingReplays::Parse(std::string_view text) {
  Parsed parsed;
  std::set<std::string, std::less<>> seen;
  int number = 0;
  while (!text.empty()) {
    ++number;
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty()) continue;
    std::optional<PendingReplay> replay = ParseLine(line);
    // Two lines for one file would send it twice and then find it gone.
    if (replay && seen.insert(replay->runId).second) {
      parsed.replays.push_back(std::move(*replay));
    } else if (parsed.problem.empty()) {
      parsed.problem = "line " + std::to_string(number) +
                       (replay ? ": a run id named twice" : ": not a run id, a user id and a server");
    }
  }
  return parsed;
}

std::string PendingReplays::Format(const std::vector<PendingReplay>& replays) {
  std::string text;
  for (const PendingReplay& r : replays)
    text += r.runId + '\t' + FormEncode(r.userId) + '\t' + FormEncode(r.server) + '\n';
  return text;
}

std::vector<PendingReplay> PendingReplays::Load(const std::filesystem::path& folder) {
  Held held(folder);
  return LoadHeld(folder);
}

bool PendingReplays::Add(const std::filesystem::path& folder, const PendingReplay& replay,
                         std::string_view bytes) {
  if (!protocol::IsRunId(replay.runId) || replay.userId.empty() || replay.server.empty()) {
    LogError("Kept replays: a replay without a run id, a user or a server cannot be kept");
    return false;
  }
  if (bytes.size() > kMaxReplayBytes) {
    LogError("Kept replays: a replay of " + std::to_string(bytes.size()) +
             " bytes is larger than any server takes");
    return false;
  }
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  Held held(folder);
  std::vector<PendingReplay> replays = LoadHeld(folder);
  // The file before the line: a line must never name a file that is not whole on the disk.
  if (auto written = WriteFileDurably(FileOf(folder, replay.runId), bytes); !written) {
    LogError("Kept replays: " + written.error().message);
    return false;
  }
  std::erase_if(replays, [&](const PendingReplay& r) { return r.runId == replay.runId; });
  replays.push_back(replay);
  std::vector<PendingReplay> dropped;
  if (replays.size() > kMaxKept) {
    const auto cut = replays.begin() + static_cast<ptrdiff_t>(replays.size() - kMaxKept);
    dropped.assign(replays.begin(), cut);
    replays.erase(replays.begin(), cut);
  }
  if (!SaveHeld(folder, replays)) {
    std::filesystem::remove(FileOf(folder, replay.runId), ec);
    return false;
  }
  for (const PendingReplay& r : dropped) {
    LogError("Kept replays: at most " + std::to_string(kMaxKept) + " are kept; the oldest, of " + r.userId +
             ", is dropped");
    std::filesystem::remove(FileOf(folder, r.runId), ec);
  }
  return true;
}

bool PendingReplays::Remove(const std::filesystem::path& folder, std::string_view runId) {
  Held held(folder);
  std::vector<PendingReplay> replays = LoadHeld(folder);
  if (std::erase_if(replays, [runId](const PendingReplay& r) { return r.runId == runId; }) == 0) return true;
  // The line before the file: a crash between them leaves a file that the next look removes.
  if (!SaveHeld(folder, replays)) return false;
  std::error_code ec;
  std::filesystem::remove(FileOf(folder, runId), ec);
  return true;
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

struct Choice {
  std::optional<PendingReplay> ready;  // the oldest that may go now
  bool waiting = false;                // some wait for their scores
};

// The server checks a replay against the score it stored under the RunId, so a replay whose
// score is still kept on the device, or on its way, waits for it.
Choice NextToSend(const std::filesystem::path& folder, const std::filesystem::path& scores,
                  std::string_view server) {
  Choice choice;
  std::vector<PendingReplay> replays = PendingReplays::Load(folder);
  std::erase_if(replays, [server](const PendingReplay& r) { return r.server != server; });
  if (replays.empty()) return choice;
  std::set<std::string, std::less<>> scored;
  for (const PendingScore& s : PendingScores::Load(scores)) scored.insert(s.runId);
  for (const PendingReplay& r : replays) {
    if (scored.contains(r.runId) || PendingScores::InFlight::Has(r.runId)) {
      choice.waiting = true;
    } else if (!choice.ready) {
      choice.ready = r;
    }
  }
  return choice;
}

// One sender at a time, or two would both send the oldest replay before either forgets it.
bool sending = false;

}  // namespace

Sequence PendingReplays::SendAll(double firstWait) {
  if (sending) co_return;
  OneSender guard(sending);
  Backoff backoff;
  if (firstWait > 0) {
    // The wait after a failure the caller met: the ladder goes on from there.
    backoff.NextDelay(WebResponse{});
    co_await WaitSeconds(firstWait);
  }
  const Settings& settings = Engine::Current().settings();
  const std::filesystem::path folder = Folder(settings);
  const std::filesystem::path scores = PendingScores::File(settings);
  const std::string server = ServerScriptUrl("");
  for (;;) {
    const Choice choice = NextToSend(folder, scores, server);
    if (!choice.ready) {
      if (!choice.waiting) co_return;
      // Worked out before the co_await: a temporary inside its operand is not safe with gcc 12.
      const double wait = backoff.NextDelay(WebResponse{});
      co_await WaitSeconds(wait);
      continue;
    }
    const PendingReplay next = *choice.ready;
    const std::optional<std::string> bytes = Bytes(folder, next.runId);
    if (!bytes) {
      LogError("Replay Upload Failed: the kept replay cannot be read; it is dropped");
      // A list that cannot be rewritten would hand out the same replay again at once.
      if (!Remove(folder, next.runId)) co_return;
      continue;
    }
    const WebForm form = protocol::ReplayUploadForm(next.userId, next.runId, protocol::Base64Encode(*bytes));
    const WebResponse answer = co_await PostAsWriter(protocol::kReplayScript, form, next.server, next.userId);
    const UploadVerdict verdict = JudgeUpload(answer);
    if (verdict == UploadVerdict::kTryLater) {
      const double wait = backoff.NextDelay(answer);
      LogError("Replay Upload Failed: " + UploadFailureText(answer));
      LogInfo("Replay kept for later: next try in " + std::to_string(static_cast<int>(wait)) + " s");
      co_await WaitSeconds(wait);
      continue;
    }
    backoff.Reset();
    if (verdict == UploadVerdict::kTaken) {
      LogInfo("Replay Upload Success");
    } else {
      LogError("Replay Upload Failed: " + UploadFailureText(answer));
      LogError("Replay not kept: the server refused it");
    }
    if (!Remove(folder, next.runId)) co_return;
  }
}

}  // namespace ak
