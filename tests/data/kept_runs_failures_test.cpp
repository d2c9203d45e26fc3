// Kept runs through everything a device does to them: a folder that takes no write, a full
// disk, a kill inside each step of a write, a long server URL, damaged and older files, two
// processes at once. Against a stand-in that notes every upload: each kept run arrives with
// its RunId, none is sent more than a few times, and none waits behind another for ever.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "data/durable_queue.h"
#include "data/pending_replays.h"
#include "data/pending_scores.h"
#include "data/run_id.h"
#include "data/run_sender.h"
#include "platform/core/durable_file.h"
#include "platform/net/http_client.h"
#include "platform/net/web_form.h"
#include "tests/support/stand_in_server.h"
#include "tests/support/test_engine.h"

namespace ak {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

enum class Fault {
  kNone,
  kReadOnly,     // every write refused, as a read-only folder refuses it
  kFullDisk,     // every second write finds no space
  kKillWriting,  // killed while the temporary file is half written
  kKillFlushed,  // killed after the flush, before the rename
  kKillRenamed,  // killed after the rename, before the caller learns of it
};

struct Case {
  const char* name;
  Fault fault = Fault::kNone;
  int killAt = 1;         // the write of the sending that a kill cuts short
  bool longUrl = false;   // the server's URL as long as one may be
  bool damaged = false;   // the kept scores' file with a damaged line among the runs
  bool oldFiles = false;  // both files as an older game wrote them
  bool twoGames = false;  // another game keeps runs in the same files meanwhile
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

// The id of a process that has ended: what a killed writer's temporary files carry.
pid_t DeadPid() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return pid;
}

class Host : public Component {};

class KeptRunFailures : public test::TestEngine, public ::testing::WithParamInterface<Case> {
 protected:
  KeptRunFailures() {
    std::random_device random;
    dir = fs::temp_directory_path() / ("ak-kept-failures-" + std::to_string(random()));
    scores = dir / "pending_scores.txt";
    folder = dir / "pending_replays";
    InstallHttpClient(engine);
    server = server_.Url();
    if (GetParam().longUrl) {
      // Dot segments the client takes away: the stand-in sees "/", the device keeps it all.
      while (server.size() + 2 <= kMaxServerUrlBytes) server += "./";
    }
    engine.settings().Set("server", server);
    engine.settings().Set("pending_scores_file", scores.string());
    engine.settings().Set("pending_replays_folder", folder.string());
    ForgetThisStart();
  }
  ~KeptRunFailures() override {
    ForgetThisStart();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  static void ForgetThisStart() {
    DurableQueue::ForgetThisStartForTesting();
    ForgetSendsForTesting();
  }

  // A finished run, its score and its replay, as the game-over popup keeps them.
  void KeepRun(int score) {
    const std::string runId = NewRunId();
    ASSERT_TRUE(PendingScores::Add(scores, {"Ana María", score, server, runId}));
    ASSERT_TRUE(PendingReplays::Add(folder, {runId, "Ana María", server}, "replay " + std::to_string(score)));
    kept.insert(runId);
  }

  // Files as an older game left them: RunIds in the replays' list, none in the scores'.
  void KeepOldRuns(int runs) {
    fs::create_directories(folder);
    std::string scoreLines, replayLines;
    for (int i = 0; i < runs; ++i) {
      const std::string runId = NewRunId();
      scoreLines += std::to_string(100 + i) + "\tAna+Mar%C3%ADa\t" + FormEncode(server) + "\n";
      replayLines += runId + "\tAna+Mar%C3%ADa\t" + FormEncode(server) + "\n";
      std::ofstream(PendingReplays::FileOf(folder, runId), std::ios::binary) << "old replay " << i;
      oldReplays.insert(runId);
    }
    std::ofstream(scores, std::ios::binary) << scoreLines;
    std::ofstream(folder / "pending.txt", std::ios::binary) << replayLines;
  }

  // The writer the case puts in the place of the durable one.
  DurableQueue::Writer FaultyWriter() {
    return [this](const fs::path& file, std::string_view text) -> Result<void> {
      const Case& c = GetParam();
      if (killed) return Error{"the process is gone"};
      ++writes;
      switch (c.fault) {
        case Fault::kNone:
          break;
        case Fault::kReadOnly:
          return Error{"cannot create " + file.string() + ".new: Permission denied"};
        case Fault::kFullDisk:
          if (writes % 2 == 1)
            return Error{"cannot write " + file.string() + ".new: No space left on device"};
          break;
        case Fault::kKillWriting:
        case Fault::kKillFlushed:
        case Fault::kKillRenamed: {
          if (writes != c.killAt) break;
          killed = true;
          fs::path temp = file;
          temp += ".new." + std::to_string(deadPid) + ".0";
          if (c.fault == Fault::kKillRenamed) {
            EXPECT_TRUE(WriteFileDurably(file, text));
          } else {
            const size_t part = c.fault == Fault::kKillWriting ? text.size() / 2 : text.size();
            std::ofstream(temp, std::ios::binary) << text.substr(0, part);
          }
          return Error{"killed"};
        }
      }
      return WriteFileDurably(file, text);
    };
  }

  void StartSenders() {
    host = engine.CreateObject("Host")->AddComponent<Host>();
    host->StartSequence(PendingScores::SendAll());
    host->StartSequence(PendingReplays::SendAll());
  }
  // Until both senders have ended (or the process is killed); the wall-clock bound only keeps
  // a broken sender from hanging the test.
  bool StepUntilSent() {
    const auto end = std::chrono::steady_clock::now() + 20s;
    while ((engine.SequenceCount() > 0 && !killed) && std::chrono::steady_clock::now() < end) {
      Step();
      std::this_thread::sleep_for(200us);
    }
    return engine.SequenceCount() == 0 || killed;
  }
  // A new start of the game: what the process held is gone, its senders with it.
  void Restart() {
    killed = false;
    engine.Destroy(host->object().Ref());
    Step();
    ForgetThisStart();
    for (const fs::path& f : {dir, folder}) RemoveStrayWrites(f);
    StartSenders();
  }

  std::map<std::string, int> ScoreSends() const {
    std::map<std::string, int> sends;
    for (const auto& u : server_.Uploads()) ++sends[u.runId];
    return sends;
  }
  std::map<std::string, int> ReplaySends() const {
    std::map<std::string, int> sends;
    for (const auto& u : server_.ReplayUploads()) ++sends[u.runId];
    return sends;
  }
  std::vector<std::string> Strays() const {
    std::vector<std::string> strays;
    for (const fs::path& f : {dir, folder}) {
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(f, ec)) {
        const std::string name = e.path().filename().string();
        if (name.find(".new.") != std::string::npos) strays.push_back(name);
      }
    }
    return strays;
  }

  test::StandInServer server_;
  std::string server;
  fs::path dir, scores, folder;
  std::set<std::string> kept, oldReplays;
  pid_t deadPid = DeadPid();
  int writes = 0;
  bool killed = false;
  Ref<Host> host;
};

TEST_P(KeptRunFailures, EveryKeptRunArrivesOnceWithItsRunIdAndNoneStarves) {
  const Case& c = GetParam();
  constexpr int kRuns = 3;
  if (c.oldFiles) {
    KeepOldRuns(kRuns);
  } else {
    for (int i = 0; i < kRuns; ++i) KeepRun(100 + i);
  }
  if (c.damaged) {
    std::ofstream(scores, std::ios::binary | std::ios::app) << "not a run\n";
    KeepRun(200);
  }
  std::vector<pid_t> games;
  if (c.twoGames) {
    // Another game on the device keeps its runs while this one sends.
    for (int g = 0; g < 2; ++g) {
      const std::string runId = NewRunId();
      kept.insert(runId);
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20 * g));
        const bool both = PendingScores::Add(scores, {"Ana María", 300 + g, server, runId}).ok() &&
                          PendingReplays::Add(folder, {runId, "Ana María", server}, "other game").ok();
        ::_exit(both ? 0 : 1);
      }
      games.push_back(pid);
    }
  }

  {
    DurableQueue::ScopedWriter faults(FaultyWriter());
    StartSenders();
    ASSERT_TRUE(StepUntilSent()) << ::testing::PrintToString(Messages());
    for (pid_t pid : games) {
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    if (c.fault == Fault::kReadOnly || c.fault == Fault::kFullDisk) {
      int said = 0;
      for (const std::string& e : Errors())
        said += e.starts_with(DurableQueue::CannotKeepNote() + " Its data folder takes no writes: ");
      EXPECT_EQ(said, 1) << "said once: " << ::testing::PrintToString(Errors());
      EXPECT_FALSE(DurableQueue::CannotKeepNote().empty());
      for (const auto& [runId, n] : ScoreSends()) EXPECT_EQ(n, 1) << "a score sent again in one start";
      for (const auto& [runId, n] : ReplaySends()) EXPECT_EQ(n, 1) << "a replay sent again in one start";
    }
  }
  // The folder takes writes again, or the game starts again after the kill: what is left goes.
  const bool restarted = killed || c.fault != Fault::kNone || c.twoGames;
  if (restarted) {
    Restart();
    ASSERT_TRUE(StepUntilSent()) << ::testing::PrintToString(Messages());
  }
  // The runs of older files were named on the device; they are known by their scores.
  if (c.oldFiles) {
    for (const auto& [runId, n] : ScoreSends()) kept.insert(runId);
    EXPECT_EQ(kept.size(), static_cast<size_t>(kRuns));
  }
  if (c.twoGames) {
    // The other games' runs came while the first sender may already have ended.
    const std::map<std::string, int> sent = ScoreSends();
    EXPECT_EQ(sent.size(), kept.size());
  }
  const std::map<std::string, int> scoreSends = ScoreSends(), replaySends = ReplaySends();
  for (const std::string& runId : kept) {
    EXPECT_GE(server_.TakenWith(runId), 1) << "a kept score never arrived";
    const auto s = scoreSends.find(runId);
    ASSERT_NE(s, scoreSends.end()) << runId;
    EXPECT_LE(s->second, restarted ? 2 : 1) << "a score sent more than a few times";
    if (c.oldFiles) continue;
    const auto r = replaySends.find(runId);
    ASSERT_NE(r, replaySends.end()) << "a kept replay never arrived";
    EXPECT_LE(r->second, restarted ? 2 : 1) << "a replay sent more than a few times";
  }
  for (const auto& [runId, n] : scoreSends) EXPECT_TRUE(kept.contains(runId)) << "a score of no kept run";
  if (c.oldFiles) {
    // The older list's replays arrive under their own RunIds (their scores went long ago).
    for (const std::string& runId : oldReplays) EXPECT_EQ(ReplaySends().count(runId), 1u) << runId;
  }
  for (const auto& u : server_.Uploads()) EXPECT_EQ(u.userId, "Ana María");
  EXPECT_TRUE(PendingScores::Load(scores).empty()) << "settled runs stay on the device";
  EXPECT_TRUE(PendingReplays::Load(folder).empty()) << "settled replays stay on the device";
  EXPECT_EQ(Strays(), std::vector<std::string>{}) << "the temporary files of cut writes stay";
  if (c.damaged) {
    EXPECT_TRUE(fs::exists(dir / "pending_scores.txt.damaged"));
  }
}

INSTANTIATE_TEST_SUITE_P(Failures, KeptRunFailures,
                         ::testing::Values(Case{"AllWell"}, Case{"ReadOnlyFolder", Fault::kReadOnly},
                                           Case{"FullDisk", Fault::kFullDisk},
                                           Case{"KillWhileWriting", Fault::kKillWriting},
                                           Case{"KillAfterFlush", Fault::kKillFlushed},
                                           Case{"KillAfterRename", Fault::kKillRenamed},
                                           Case{"KillAfterRenameOfALaterWrite", Fault::kKillRenamed, 3},
                                           Case{"LongServerUrl", Fault::kNone, 1, true},
                                           Case{"DamagedFile", Fault::kNone, 1, false, true},
                                           Case{"OlderFiles", Fault::kNone, 1, false, false, true},
                                           Case{"TwoGamesAtOnce", Fault::kNone, 1, false, false, false, true},
                                           Case{"ReadOnlyWithALongUrl", Fault::kReadOnly, 1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ak
