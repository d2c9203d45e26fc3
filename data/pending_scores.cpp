#include "data/pending_scores.h"

#include <algorithm>
#include <charconv>
#include <fstream>

#include "data/server_exchange.h"
#include "platform/core/engine.h"

namespace ak {

namespace {

constexpr int32_t kUploadedWave = 99;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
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
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::filesystem::path PendingScores::File(const Settings& settings) {
  if (auto file = settings.Get("pending_scores_file")) return *file;
  return Settings::DataFolder() / "pending_scores.txt";
}

std::vector<PendingScore> PendingScores::Load(const std::filesystem::path& file) {
  std::vector<PendingScore> out;
  std::ifstream in(file);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty()) continue;
    size_t tab = line.find('\t');
    size_t tab2 = tab == std::string::npos ? tab : line.find('\t', tab + 1);
    PendingScore entry;
    std::optional<std::string> id, server;
    auto [end, ec] =
        std::from_chars(line.data(), line.data() + (tab == std::string::npos ? 0 : tab), entry.score);
    if (tab2 != std::string::npos && ec == std::errc() && end == line.data() + tab) {
      id = FormDecode(std::string_view(line).substr(tab + 1, tab2 - tab - 1));
      server = FormDecode(std::string_view(line).substr(tab2 + 1));
    }
    if (!id || id->empty() || !server || server->empty()) {
      LogError("Kept scores " + file.string() + ":" + std::to_string(number) +
               ": not a score, a user id and a server");
      continue;
    }
    entry.userId = std::move(*id);
    entry.server = std::move(*server);
    out.push_back(std::move(entry));
  }
  return out;
}

bool PendingScores::Save(const std::filesystem::path& file, const std::vector<PendingScore>& scores) {
  std::error_code ec;
  if (scores.empty()) {
    std::filesystem::remove(file, ec);
    return !ec;
  }
  std::filesystem::create_directories(file.parent_path(), ec);
  // Written aside and renamed, so a crash mid-write never leaves half a file.
  std::filesystem::path temp = file;
  temp += ".new";
  {
    std::ofstream out(temp, std::ios::trunc);
    for (const PendingScore& s : scores)
      out << s.score << '\t' << FormEncode(s.userId) << '\t' << FormEncode(s.server) << '\n';
    if (!out.flush()) {
      LogError("Kept scores: cannot write " + temp.string());
      return false;
    }
  }
  std::filesystem::rename(temp, file, ec);
  if (ec) LogError("Kept scores: cannot write " + file.string() + ": " + ec.message());
  return !ec;
}

void PendingScores::Add(const std::filesystem::path& file, PendingScore score) {
  std::vector<PendingScore> scores = Load(file);
  scores.push_back(std::move(score));
  if (scores.size() > kMaxKept) scores.erase(scores.begin(), scores.end() - kMaxKept);
  Save(file, scores);
}

bool PendingScores::WorthKeeping(const WebResponse& answer) {
  return !answer.ok && (answer.status == 0 || answer.status >= 500);
}

namespace {
// One sender at a time, or two would both send the oldest score before either forgets it.
bool sending = false;
struct Sending {
  Sending() { sending = true; }
  ~Sending() { sending = false; }
  Sending(const Sending&) = delete;
  Sending& operator=(const Sending&) = delete;
};
}  // namespace

Sequence PendingScores::SendAll() {
  if (sending) co_return;
  Sending guard;
  const std::filesystem::path file = File(Engine::Current().settings());
  const std::string server = ServerScriptUrl("");
  auto mine = [&server](const PendingScore& s) { return s.server == server; };
  for (;;) {
    std::vector<PendingScore> scores = Load(file);
    auto found = std::find_if(scores.begin(), scores.end(), mine);
    if (found == scores.end()) co_return;
    const PendingScore next = *found;
    WebForm form;
    form.Add("GameCode", kGameCode)
        .Add("UserId", next.userId)
        .Add("GameScore", next.score)
        .Add("GameWave", kUploadedWave);
    WebResponse answer = co_await PostToServer(kScoreScript, form);
    if (!answer.ok && WorthKeeping(answer)) {
      LogError("Kept score not sent yet: " + answer.error);
      co_return;
    }
    // Taken, or refused for good: either way it leaves the file.
    LogInfo(IsServerYes(answer.text) && answer.ok ? "Kept score sent: " + std::to_string(next.score)
                                                  : "Kept score refused: " + std::to_string(next.score));
    scores = Load(file);
    if (auto sent = std::find(scores.begin(), scores.end(), next); sent != scores.end()) scores.erase(sent);
    Save(file, scores);
  }
}

}  // namespace ak
