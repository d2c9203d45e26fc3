/*
 * Keeps a list of runs in one text file and changes it by reading the list into memory, editing it
 * and writing the whole text back. Load, Add and Remove take the lock and pass through LoadHeld,
 * which reads, checks, converts and repairs the file; Save takes the lock but replaces the list
 * without reading it. Parse and Format are the two directions of the text form, and SaveHeld sends
 * the formatted text through the replaceable writer. The writer, the settled runs, the cleaned
 * folders and the failure note are process-wide, so separate queue objects on one path share them.
 */
#include "data/durable_queue.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "data/run_id.h"
#include "platform/core/durable_file.h"
#include "platform/core/engine.h"
#include "platform/net/web_form.h"

namespace ak {

namespace {

// Empty unless a ScopedWriter is alive; Write takes an empty one to mean the durable file write.
DurableQueue::Writer& CurrentWriter() {
  static DurableQueue::Writer writer;
  return writer;
}

// Runs this process has settled whose removal is not on the disk yet, by file.
std::map<std::string, std::set<std::string, std::less<>>, std::less<>>& SettledHere() {
  static std::map<std::string, std::set<std::string, std::less<>>, std::less<>> settled;
  return settled;
}

// Folders whose strays this process has looked for.
std::set<std::string>& Cleaned() {
  static std::set<std::string> cleaned;
  return cleaned;
}

// Set once CannotKeepNoteToShow has handed the note out.
bool& NoteShown() {
  static bool shown = false;
  return shown;
}

// Empty until NoteCannotKeep first runs, so emptiness doubles as the test for whether a write has
// failed.
std::string& CannotKeep() {
  static std::string note;
  return note;
}

// Splits at each tab and keeps empty fields, so "a\t\tb" gives three and an empty line gives one.
// The views point into the caller's text, which must outlive them.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    const size_t tab = line.find('\t');
    fields.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return fields;
    line.remove_prefix(tab + 1);
  }
}

// Takes exactly four fields. User and server must decode to something; the detail may be empty,
// unless the kind's own check refuses that.
std::optional<QueuedRun> ParseLine(std::string_view line, const DurableQueue::Kind& kind) {
  if (line.size() > DurableQueue::kMaxLineBytes) return std::nullopt;
  const std::vector<std::string_view> f = Fields(line);
  if (f.size() != 4 || !protocol::IsRunId(f[0])) return std::nullopt;
  std::optional<std::string> user = FormDecode(f[1]), server = FormDecode(f[2]), detail = FormDecode(f[3]);
  if (!user || user->empty() || !server || server->empty() || !detail) return std::nullopt;
  if (kind.detailOk && !kind.detailOk(*detail)) return std::nullopt;
  return QueuedRun{std::string(f[0]), std::move(*user), std::move(*server), std::move(*detail)};
}

// Appends to the file name, so "runs.txt" gives "runs.txt.lock" beside it. The lock is a file of
// its own, so setting the list aside or rewriting it does not touch the lock.
std::filesystem::path LockOf(const std::filesystem::path& file) {
  std::filesystem::path lock = file;
  lock += ".lock";
  return lock;
}

}  // namespace

DurableQueue::DurableQueue(std::filesystem::path file, Kind kind)
    : file_(std::move(file)), kind_(std::move(kind)) {}

Result<void> DurableQueue::Write(const std::filesystem::path& file, std::string_view text) {
  if (const Writer& writer = CurrentWriter()) return writer(file, text);
  return WriteFileDurably(file, text);
}

// Remembers the writer it replaces, so nested scopes must end in reverse order, as locals do.
DurableQueue::ScopedWriter::ScopedWriter(Writer writer)
    : before_(std::exchange(CurrentWriter(), std::move(writer))) {}
DurableQueue::ScopedWriter::~ScopedWriter() {
  CurrentWriter() = std::move(before_);
}

void DurableQueue::NoteCannotKeep(const std::string& why) {
  if (!CannotKeep().empty()) return;
  CannotKeep() = "This device cannot keep runs.";
  LogError(CannotKeep() + " Its data folder takes no writes: " + why);
}

const std::string& DurableQueue::CannotKeepNote() {
  return CannotKeep();
}

std::string DurableQueue::CannotKeepNoteToShow() {
  if (CannotKeep().empty() || NoteShown()) return {};
  NoteShown() = true;
  return CannotKeep();
}

void DurableQueue::ForgetThisStartForTesting() {
  CannotKeep().clear();
  NoteShown() = false;
  SettledHere().clear();
  Cleaned().clear();
}

// The bounds are on raw bytes, before encoding. A detail of 64 bytes may take 192 once encoded,
// which kMaxLineBytes allows for, so a run that passes here stays within the line length ParseLine
// accepts.
std::string DurableQueue::Unkeepable(const QueuedRun& run) {
  if (!protocol::IsRunId(run.runId)) return "a run without a run id cannot be kept";
  if (run.userId.empty() || run.server.empty()) return "a run without a user or a server cannot be kept";
  if (run.userId.size() > protocol::kMaxUserIdBytes)
    return "a user id longer than " + std::to_string(protocol::kMaxUserIdBytes) + " bytes cannot be kept";
  if (run.server.size() > kMaxServerUrlBytes)
    return "a server URL longer than " + std::to_string(kMaxServerUrlBytes) + " bytes cannot be kept";
  if (run.detail.size() > kMaxDetailBytes) return "the run's detail is too long to keep";
  return {};
}

DurableQueue::Parsed DurableQueue::Parse(std::string_view text) const {
  Parsed parsed;
  const size_t firstEnd = text.find('\n');
  const std::string_view first = text.substr(0, firstEnd);
  if (first == kVersionLine) {
    // A version line without a line break is the whole text, so nothing is left to parse.
    text.remove_prefix(firstEnd == std::string_view::npos ? text.size() : firstEnd + 1);
  } else if (first.starts_with("agekeeper-kept-runs")) {
    // Another version yields no runs at all, since its lines may mean something else; LoadHeld
    // then sets the file aside whole.
    parsed.problem = "line 1: not a version this game reads";
    return parsed;
  } else {
    // The first line stays in the text here, because in an older file it is already a run. An
    // empty text also lands here and gives no runs and no problem.
    parsed.old = true;
  }
  std::set<std::string, std::less<>> seen;
  int number = parsed.old ? 0 : 1;
  while (!text.empty()) {
    ++number;
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty()) continue;
    std::optional<QueuedRun> run =
        parsed.old ? (kind_.oldLine ? kind_.oldLine(line) : std::nullopt) : ParseLine(line, kind_);
    // Two lines of one run would send it twice.
    const bool twice = run && !run->runId.empty() && !seen.insert(run->runId).second;
    // The first line of a repeated run id stays and later ones are left out. Only the first
    // problem is recorded, but reading goes on so that good lines after it are still collected.
    if (run && !twice) {
      parsed.runs.push_back(std::move(*run));
    } else if (parsed.problem.empty()) {
      parsed.problem =
          "line " + std::to_string(number) +
          (twice ? ": a run id named twice" : ": not a run id, a user id, a server and a detail");
    }
  }
  return parsed;
}

// Encoding keeps tabs and line breaks inside a field from being taken for separators. The run id
// goes in as it is, so it must already have passed IsRunId.
std::string DurableQueue::Format(const std::vector<QueuedRun>& runs) {
  std::string text(kVersionLine);
  text += '\n';
  for (const QueuedRun& r : runs)
    text += r.runId + '\t' + FormEncode(r.userId) + '\t' + FormEncode(r.server) + '\t' +
            FormEncode(r.detail) + '\n';
  return text;
}

void DurableQueue::SetAside(const std::string& why) const {
  auto aside = SetFileAside(file_, ".damaged");
  if (aside) {
    LogError(kind_.name + ": " + file_.string() + " " + why + "; set aside as " + aside->string());
  } else {
    LogError(kind_.name + ": " + file_.string() + " " + why + "; " + aside.error().message);
  }
}

// The caller must hold the file's lock.
Result<void> DurableQueue::SaveHeld(const std::vector<QueuedRun>& runs) const {
  if (auto written = Write(file_, Format(runs)); !written) {
    NoteCannotKeep(written.error().message);
    return Error{kind_.name + ": " + written.error().message};
  }
  return {};
}

Result<std::vector<QueuedRun>> DurableQueue::LoadHeld() const {
  {
    // The temporary files of writes cut short in an earlier process go at the first look.
    if (Cleaned().insert(file_.parent_path().string()).second) RemoveStrayWrites(file_.parent_path());
  }
  std::error_code ec;
  if (!std::filesystem::exists(file_, ec)) return std::vector<QueuedRun>{};
  // A pipe or a device would hang the read or never end.
  if (!std::filesystem::is_regular_file(file_, ec)) {
    SetAside("is not a file");
    return std::vector<QueuedRun>{};
  }
  const uintmax_t size = std::filesystem::file_size(file_, ec);
  // Checked before anything is read, so memory use is bounded by maxKept. The last two terms are
  // the version line and its line break.
  const uintmax_t most = kind_.maxKept * kMaxLineBytes + kVersionLine.size() + 1;
  if (ec || size > most) {
    SetAside(ec ? "cannot be read" : "is too large to be a file of kept runs");
    return std::vector<QueuedRun>{};
  }
  std::string text;
  // Streaming an empty file buffer sets the fail bit, which would make an empty file look
  // unreadable.
  if (size > 0) {
    std::ifstream in(file_, std::ios::binary);
    std::stringstream read;
    if (!in || !(read << in.rdbuf())) {
      SetAside("cannot be read");
      return std::vector<QueuedRun>{};
    }
    text = read.str();
  }
  Parsed parsed = Parse(text);
  bool rewrite = false;
  if (!parsed.problem.empty()) {
    // Must come before the rewrite below, which puts the readable runs under the same path.
    SetAside("is damaged (" + parsed.problem + ")");
    LogError(kind_.name + ": " + std::to_string(parsed.runs.size()) + " readable runs kept");
    // The readable runs are not lost with the damage.
    rewrite = !parsed.runs.empty();
  }
  std::set<std::string, std::less<>> named;
  if (parsed.old && !parsed.runs.empty()) {
    // Named on the disk before any goes, so a resend after a lost answer is stored once.
    for (QueuedRun& r : parsed.runs) {
      // Runs that came with an id keep it and are not put in the named set, so a failed rewrite
      // does not hold them back.
      if (!r.runId.empty()) continue;
      r.runId = NewRunId();
      named.insert(r.runId);
    }
    LogInfo(kind_.name + ": " + std::to_string(parsed.runs.size()) +
            " runs of an older game's file kept in the current format");
    rewrite = true;
  }
  auto settled = SettledHere().find(file_.string());
  if (settled != SettledHere().end()) {
    const size_t before = parsed.runs.size();
    std::erase_if(parsed.runs, [&](const QueuedRun& r) { return settled->second.contains(r.runId); });
    rewrite = rewrite || parsed.runs.size() != before;
  }
  // After a failed rewrite the old lines are still unnamed on the disk, and the next look would
  // give them different ids. A run sent now would then go again as a different one.
  if (rewrite && !SaveHeld(parsed.runs)) {
    // The others may still go; a name that is not on the disk may not.
    std::erase_if(parsed.runs, [&](const QueuedRun& r) { return named.contains(r.runId); });
    // Returns before the settled entry is erased, so the next look filters those runs and tries
    // the rewrite again.
    return std::move(parsed.runs);
  }
  // Once on the disk, nothing is left to settle here.
  if (settled != SettledHere().end()) SettledHere().erase(settled);
  return std::move(parsed.runs);
}

Result<std::vector<QueuedRun>> DurableQueue::Load() const {
  FileLock held(LockOf(file_));
  return LoadHeld();
}

Result<std::vector<QueuedRun>> DurableQueue::Add(QueuedRun run) const {
  if (std::string why = Unkeepable(run); !why.empty()) return Error{kind_.name + ": " + why};
  std::error_code ec;
  // Comes before the lock, whose file lies in this folder.
  std::filesystem::create_directories(file_.parent_path(), ec);
  FileLock held(LockOf(file_));
  AK_TRY(runs, LoadHeld());
  // A run added again moves to the end and counts as the newest.
  std::erase_if(runs, [&](const QueuedRun& r) { return r.runId == run.runId; });
  runs.push_back(std::move(run));
  std::vector<QueuedRun> dropped;
  if (runs.size() > kind_.maxKept) {
    // With five runs and maxKept of three, cut points at the third: the two oldest move to dropped
    // and three stay.
    const auto cut = runs.begin() + static_cast<ptrdiff_t>(runs.size() - kind_.maxKept);
    dropped.assign(std::make_move_iterator(runs.begin()), std::make_move_iterator(cut));
    runs.erase(runs.begin(), cut);
  }
  // The dropped runs are answered only once the shorter list is written; on failure the caller
  // gets the error instead.
  AK_TRY_VOID(SaveHeld(runs));
  return dropped;
}

Result<bool> DurableQueue::Remove(std::string_view runId) const {
  FileLock held(LockOf(file_));
  Result<std::vector<QueuedRun>> runs = LoadHeld();
  if (!runs) {
    SettledHere()[file_.string()].insert(std::string(runId));
    return std::move(runs).error();
  }
  // Nothing is rewritten when the run is absent, which includes one settled earlier that LoadHeld
  // has just filtered out.
  if (std::erase_if(*runs, [runId](const QueuedRun& r) { return r.runId == runId; }) == 0) return false;
  if (auto saved = SaveHeld(*runs); !saved) {
    // Later looks leave the run out from here on, although the caller still gets the error.
    SettledHere()[file_.string()].insert(std::string(runId));
    return std::move(saved).error();
  }
  return true;
}

Result<void> DurableQueue::Save(const std::vector<QueuedRun>& runs) const {
  // All runs are checked before the write, so one that cannot be kept leaves the file as it was.
  for (const QueuedRun& r : runs) {
    if (std::string why = Unkeepable(r); !why.empty()) return Error{kind_.name + ": " + why};
  }
  std::error_code ec;
  std::filesystem::create_directories(file_.parent_path(), ec);
  FileLock held(LockOf(file_));
  return SaveHeld(runs);
}

}  // namespace ak
