#pragma once
// Finished runs on their way to the game server. A run is written here before its upload is
// sent and leaves only when the server takes it or refuses it for good, so neither a crash,
// a quit nor a server outage loses it; the sender tries again with back-off. The file
// (setting "pending_scores_file", by default in the game's data folder) survives a restart;
// each line is a score, the form-encoded user id, the form-encoded base URL of the server
// and the run's RunId (absent in lines of older games: such a run is named before it goes).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/sequence.h"
#include "platform/core/settings.h"
#include "platform/net/web_response.h"

namespace ak {

struct PendingScore {
  std::string userId;
  int32_t score = 0;
  // The game server's base URL: another server must not be credited with the run.
  std::string server;
  // Empty in a line of an older game, until the sender names the run.
  std::string runId = {};
  friend bool operator==(const PendingScore&, const PendingScore&) = default;
};

class PendingScores {
 public:
  static std::filesystem::path File(const Settings& settings);

  struct Parsed {
    std::vector<PendingScore> scores;  // the readable lines
    std::string problem;               // the first unreadable line, empty when none
  };
  static Parsed Parse(std::string_view text);
  static std::string Format(const std::vector<PendingScore>& scores);

  // What the file holds; a missing file is none. A damaged file is set aside under another
  // name with a log line, and its readable runs are kept in a fresh one.
  static std::vector<PendingScore> Load(const std::filesystem::path& file);
  // Durably: the old file or the new one survives a crash, never a mix.
  static bool Save(const std::filesystem::path& file, const std::vector<PendingScore>& scores);
  // Keeps at most kMaxKept, dropping the oldest with a log line: a device must not fill up
  // with the runs of a server that is gone for good.
  static bool Add(const std::filesystem::path& file, PendingScore score);
  // Forgets the run with this RunId.
  static void Remove(const std::filesystem::path& file, std::string_view runId);
  // The oldest run kept for this server that is not in flight, named first when an older
  // game kept it without a RunId.
  static std::optional<PendingScore> Next(const std::filesystem::path& file, std::string_view server);
  static constexpr size_t kMaxKept = 1000;
  // Far more than a line of the game's own needs; a longer one is damage.
  static constexpr size_t kMaxLineBytes = 4096;

  // Sends every run kept for the current server, oldest first, after `firstWait` seconds,
  // and forgets each one the server takes or refuses; one it may still take is sent again
  // after a back-off wait. Ends when none is left. One sender runs at a time; start it on a
  // component that outlives scene changes.
  static Sequence SendAll(double firstWait = 0);

  // Marks a run whose upload is in flight, so the sender leaves it alone meanwhile.
  class InFlight {
   public:
    explicit InFlight(std::string runId);
    ~InFlight();
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;
    static bool Has(std::string_view runId);

   private:
    std::string runId_;
  };
};

}  // namespace ak
