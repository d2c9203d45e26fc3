#pragma once
// Finished runs kept on the device until the game server has settled them: the one store
// under the kept scores and the kept replays. A file holds a version line and then a run a
// line, oldest first: its RunId, its form-encoded user id, the form-encoded base URL of its
// server and the kind's own detail (a score's points). Every read and rewrite holds the
// file's lock, so game processes sharing it take turns; every rewrite is durable, so a crash
// leaves the old file or the new one. A file that cannot be read is set aside under another
// name and its readable runs are kept in a fresh one. Files of older games (lines without the
// version) are read by the kind's own reader and written again in this format.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"
#include "protocol/protocol.h"

namespace ak {

struct QueuedRun {
  std::string runId;
  std::string userId;
  std::string server;
  std::string detail = {};
  friend bool operator==(const QueuedRun&, const QueuedRun&) = default;
};

// Where a base URL is set, it is held to this, so that every kept line stays readable.
inline constexpr size_t kMaxServerUrlBytes = 2048;

class DurableQueue {
 public:
  struct Kind {
    std::string name;  // starts its log lines: "Kept scores"
    size_t maxKept = 0;
    // A line of the kind's format before the version line; absent when it is none. A run
    // without a RunId is named as it is converted.
    std::function<std::optional<QueuedRun>(std::string_view line)> oldLine;
    // Whether a detail is one of the kind's; none checks every detail.
    std::function<bool(std::string_view detail)> detailOk;
  };

  DurableQueue(std::filesystem::path file, Kind kind);

  const std::filesystem::path& File() const { return file_; }

  // The runs kept; a missing file holds none. Fails only when a damaged file cannot be set
  // aside or a converted one cannot be written.
  Result<std::vector<QueuedRun>> Load() const;
  // Keeps the run (in place of one of its RunId), dropping the oldest past maxKept; answers
  // the dropped ones. The run is kept once this succeeds.
  Result<std::vector<QueuedRun>> Add(QueuedRun run) const;
  // Settles the run: answers whether it was kept. It is settled on the device only once this
  // succeeds; when the rewrite fails, this process counts it settled all the same (Load
  // leaves it out, so nothing sends it again) and each later look tries the rewrite again.
  Result<bool> Remove(std::string_view runId) const;
  // Rewrites the whole list; a list of none is the version line alone.
  Result<void> Save(const std::vector<QueuedRun>& runs) const;

  static constexpr int kVersion = 1;
  static constexpr std::string_view kVersionLine = "agekeeper-kept-runs 1";
  static constexpr size_t kMaxDetailBytes = 64;
  // The longest line the game writes: every field at its bound, each byte encoded.
  static constexpr size_t kMaxLineBytes =
      protocol::kRunIdLongest + 3 * (protocol::kMaxUserIdBytes + kMaxServerUrlBytes + kMaxDetailBytes) + 3;

  struct Parsed {
    std::vector<QueuedRun> runs;  // the readable lines
    std::string problem;          // the first unreadable line, empty when none
    bool old = false;             // a file of an older game
  };
  Parsed Parse(std::string_view text) const;
  static std::string Format(const std::vector<QueuedRun>& runs);
  // Why a run cannot be kept (fields past their bounds, no RunId); empty when it can.
  static std::string Unkeepable(const QueuedRun& run);

  // Every write of the queues goes through this (WriteFileDurably); tests put failures in
  // its place.
  using Writer = std::function<Result<void>(const std::filesystem::path& file, std::string_view text)>;
  static Result<void> Write(const std::filesystem::path& file, std::string_view text);
  class ScopedWriter {
   public:
    explicit ScopedWriter(Writer writer);
    ~ScopedWriter();
    ScopedWriter(const ScopedWriter&) = delete;
    ScopedWriter& operator=(const ScopedWriter&) = delete;

   private:
    Writer before_;
  };

  // Said once a process, in the log: the device's folder takes no write, so a run may go
  // more than once or not be kept. The screens show CannotKeepNote() once it is set.
  static void NoteCannotKeep(const std::string& why);
  static const std::string& CannotKeepNote();
  // The note for a screen, once a process: empty before any write failed and after the first
  // call that answered it.
  static std::string CannotKeepNoteToShow();
  // Tests of a restart: what this process knew (runs settled here, the note, the strays
  // looked for) is gone, as after a kill.
  static void ForgetThisStartForTesting();

 private:
  Result<std::vector<QueuedRun>> LoadHeld() const;
  Result<void> SaveHeld(const std::vector<QueuedRun>& runs) const;
  void SetAside(const std::string& why) const;

  std::filesystem::path file_;
  Kind kind_;
};

}  // namespace ak
