#include "data/pending_scores.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <set>
#include <sstream>

#include "data/one_sender.h"
#include "data/run_id.h"
#include "data/server_exchange.h"
#include "platform/core/durable_file.h"
#include "platform/core/engine.h"
#include "platform/net/backoff.h"
#include "protocol/forms.h"
#include "protocol/protocol.h"

namespace ak {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool Unreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
         c == '.' || c == '_';
}

// The inverse of FormEncode; absent for text FormEncode never writes.
std::optional<std::string> FormDecode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%') {
      if (i + 2 >= text.size()) return std::nullopt;
      int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else if (Unreserved(c)) {
      out += c;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    size_t tab = line.find('\t');
    fields.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return fields;
    line.remove_prefix(tab + 1);
  }
}

std::optional<PendingScore> ParseLine(std::string_view line) {
  if (line.size() > PendingScores::kMaxLineBytes) return std::nullopt;
  std::vector<std::string_view> f = Fields(line);
  // Games before RunIds wrote three fields.
  if (f.size() != 3 && f.size() != 4) return std::nullopt;
  PendingScore entry;
  auto [end, ec] = std::from_chars(f[0].data(), f[0].data() + f[0].size(), entry.score);
  if (f[0].empty() || ec != std::errc() || end != f[0].data() + f[0].size()) return std::nullopt;
  std::optional<std::string> id = FormDecode(f[1]), server = FormDecode(f[2]);
  if (!id || id->empty() || !server || server->empty()) return std::nullopt;
  if (f.size() == 4 && !protocol::IsRunId(f[3])) return std::nullopt;
  entry.userId = std::move(*id);
  entry.server = std::move(*server);
  if (f.size() == 4) entry.runId = std::string(f[3]);
  return entry;
}

// Nothing the game writes comes near this; a bigger file is not one of ours.
constexpr uintmax_t kMaxFileBytes = PendingScores::kMaxKept * PendingScores::kMaxLineBytes;

void SetAside(const std::filesystem::path& file, const std::string& why) {
  auto aside = SetFileAside(file, ".damaged");
  if (aside) {
    LogError("Kept scores: " + file.string() + " " + why + "; set aside as " + aside->string());
  } else {
    LogError("Kept scores: " + file.string() + " " + why + "; " + aside.error().message);
  }
}

}  // namespace

std::filesystem::path PendingScores::File(const Settings& settings) {
  if (auto file = settings.Get("pending_scores_file")) return *file;
  return Settings::DataFolder() / "pending_scores.txt";
}

PendingScores::Parsed PendingScores::Parse(std::string_view text) {
  Parsed parsed;
  int number = 0;
  while (!text.empty()) {
    ++number;
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty()) continue;
    if (std::optional<PendingScore> entry = ParseLine(line)) {
      parsed.scores.push_back(std::move(*entry));
    } else if (parsed.problem.empty()) {
      parsed.problem = "line " + std::to_string(number) + ": not a score, a user id, a server and a run id";
    }
  }
  return parsed;
}

std::string PendingScores::Format(const std::vector<PendingScore>& scores) {
  std::string text;
  for (const PendingScore& s : scores) {
    text += std::to_string(s.score) + '\t' + FormEncode(s.userId) + '\t' + FormEncode(s.server);
    if (!s.runId.empty()) text += '\t' + s.runId;
    text += '\n';
  }
  return text;
}

namespace {

std::filesystem::path LockFile(const std::filesystem::path& file) {
  std::filesystem::path lock = file;
  lock += ".lock";
  return lock;
}

bool SaveHeld(const std::filesystem::path& file, const std::vector<PendingScore>& scores) {
  std::error_code ec;
  if (scores.empty()) {
    std::filesystem::remove(file, ec);
    if (ec) LogError("Kept scores: cannot remove " + file.string() + ": " + ec.message());
    return !ec;
  }
  if (auto written = WriteFileDurably(file, PendingScores::Format(scores)); !written) {
    LogError("Kept scores: " + written.error().message);
    return false;
  }
  return true;
}

std::vector<PendingScore> LoadHeld(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return {};
  const uintmax_t size = std::filesystem::file_size(file, ec);
  if (ec || size > kMaxFileBytes) {
    SetAside(file, ec ? "cannot be read" : "is too large to be a file of kept scores");
    return {};
  }
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  if (!in || !(text << in.rdbuf())) {
    // An empty file reads as a failed copy too.
    if (size == 0) return {};
    SetAside(file, "cannot be read");
    return {};
  }
  PendingScores::Parsed parsed = PendingScores::Parse(text.str());
  if (!parsed.problem.empty()) {
    SetAside(file, "is damaged (" + parsed.problem + ")");
    // The readable runs are not lost with the damage.
    if (!parsed.scores.empty()) SaveHeld(file, parsed.scores);
    LogError("Kept scores: " + std::to_string(parsed.scores.size()) + " readable runs kept");
  }
  return std::move(parsed.scores);
}

// Another game process may share the file: every read and rewrite holds its lock, and each
// change is made on what the file holds at that moment.
struct Held {
  explicit Held(const std::filesystem::path& file) : lock(LockFile(file)) {}
  FileLock lock;
};

}  // namespace

std::vector<PendingScore> PendingScores::Load(const std::filesystem::path& file) {
  Held held(file);
  return LoadHeld(file);
}

bool PendingScores::Save(const std::filesystem::path& file, const std::vector<PendingScore>& scores) {
  if (!scores.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
  }
  Held held(file);
  return SaveHeld(file, scores);
}

bool PendingScores::Add(const std::filesystem::path& file, PendingScore score) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  Held held(file);
  std::vector<PendingScore> scores = LoadHeld(file);
  scores.push_back(std::move(score));
  if (scores.size() > kMaxKept) {
    const size_t dropped = scores.size() - kMaxKept;
    for (size_t i = 0; i < dropped; ++i) {
      LogError("Kept scores: at most " + std::to_string(kMaxKept) + " runs are kept; the oldest, score " +
               std::to_string(scores[i].score) + " of " + scores[i].userId + ", is dropped");
    }
    scores.erase(scores.begin(), scores.begin() + static_cast<ptrdiff_t>(dropped));
  }
  return SaveHeld(file, scores);
}

void PendingScores::Remove(const std::filesystem::path& file, std::string_view runId) {
  Held held(file);
  std::vector<PendingScore> scores = LoadHeld(file);
  if (std::erase_if(scores, [runId](const PendingScore& s) { return s.runId == runId; }) > 0)
    SaveHeld(file, scores);
}

std::optional<PendingScore> PendingScores::Next(const std::filesystem::path& file, std::string_view server) {
  Held held(file);
  std::vector<PendingScore> scores = LoadHeld(file);
  auto found = std::find_if(scores.begin(), scores.end(), [server](const PendingScore& s) {
    return s.server == server && !InFlight::Has(s.runId);
  });
  if (found == scores.end()) return std::nullopt;
  if (found->runId.empty()) {
    // A run kept by an older game is named, on the disk, before it goes, so a resend after a
    // lost answer is stored only once.
    found->runId = NewRunId();
    if (!SaveHeld(file, scores)) return std::nullopt;
  }
  return *found;
}

namespace {
std::multiset<std::string, std::less<>>& RunsInFlight() {
  static std::multiset<std::string, std::less<>> runs;
  return runs;
}
}  // namespace

PendingScores::InFlight::InFlight(std::string runId) : runId_(std::move(runId)) {
  RunsInFlight().insert(runId_);
}
PendingScores::InFlight::~InFlight() {
  auto& runs = RunsInFlight();
  if (auto at = runs.find(runId_); at != runs.end()) runs.erase(at);
}
bool PendingScores::InFlight::Has(std::string_view runId) {
  return RunsInFlight().contains(runId);
}

namespace {
// One sender at a time, or two would both send the oldest score before either forgets it.
bool sending = false;
}  // namespace

Sequence PendingScores::SendAll(double firstWait) {
  if (sending) co_return;
  OneSender guard(sending);
  Backoff backoff;
  if (firstWait > 0) {
    // The wait after a failure the caller met: the ladder goes on from there.
    backoff.NextDelay(WebResponse{});
    co_await WaitSeconds(firstWait);
  }
  const std::filesystem::path file = File(Engine::Current().settings());
  const std::string server = ServerScriptUrl("");
  for (;;) {
    const std::optional<PendingScore> found = Next(file, server);
    if (!found) co_return;
    const PendingScore next = *found;
    InFlight mark(next.runId);
    WebResponse answer = co_await PostAsWriter(protocol::kScoreScript,
                                               protocol::ScoreUploadForm(next.userId, next.score, next.runId),
                                               next.server, next.userId);
    const UploadVerdict verdict = JudgeUpload(answer);
    if (verdict == UploadVerdict::kTryLater) {
      const double wait = backoff.NextDelay(answer);
      LogError("Kept score not sent yet: " + UploadFailureText(answer) + "; next try in " +
               std::to_string(static_cast<int>(wait)) + " s");
      co_await WaitSeconds(wait);
      continue;
    }
    backoff.Reset();
    if (verdict == UploadVerdict::kTaken) {
      LogInfo("Kept score sent: " + std::to_string(next.score));
    } else {
      LogError("Kept score refused: " + std::to_string(next.score) + ": " + UploadFailureText(answer));
      if (std::string noKey = NoKeyNote(answer, next.userId); !noKey.empty()) LogError(noKey);
    }
    Remove(file, next.runId);
  }
}

}  // namespace ak
