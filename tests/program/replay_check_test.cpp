// The server's pool with the real checker, agekeeper-replay-check: a recorded run comes back
// played with its wave, score and user; a damaged, foreign or oversized replay comes back
// unreadable with the reader's reason; and the checker reads nothing of the user's.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>

#include "checker_versions.hpp"
#include "protocol/run_ticket.h"
#include "replay_check_pool.hpp"
#include "tests/autoplay/quick_tables.h"
#include "tests/replay/replay_run.h"

namespace ak {
namespace {

namespace fs = std::filesystem;
using server::ReplayCheck;
using Outcome = server::ReplayCheck::Outcome;

class RealChecker : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    data_ = fs::temp_directory_path() / ("ak-replay-check-" + std::to_string(::getpid()));
    // Weak walkers that score, then a boss that ends the run; the checker's folder holds all
    // four tables.
    test::WriteQuickTables(data_ / "Data", {1000, 3, 10}, {1000, 12, 5000});
    for (const char* table : {"Char.json", "Weapon.json"})
      fs::copy_file(fs::path(AK_SOURCE_ASSETS) / "Data" / table, data_ / "Data" / table);
    // A person's run: the built-in player's would be refused as such.
    test::RecordedRun run = test::RecordStageRun(
        {.data = data_, .character = 2, .seed = 5, .builtInPlayerLate = test::kSlowerThanTheBuiltInPlayer});
    ASSERT_TRUE(run.replay && run.replay->result) << "the run did not end";
    recorded_ = std::move(*run.replay);
    // The digest covers the tables, not the user: a name that needs the line's encoding.
    recorded_.header.userId = "Ann Lee 100%/é-";
  }
  static void TearDownTestSuite() { fs::remove_all(data_); }

  static server::ReplayChecking options() {
    server::ReplayChecking o;
    o.workers = 4;
    o.cpu_seconds = 60;  // the sanitizers' build is many times slower than a release
    o.wall_seconds = 120;
    return o;
  }

  // Every replay through one pool; the answers in the order given.
  static std::vector<ReplayCheck> Check(const std::vector<std::string>& files,
                                        const fs::path& tables = data_ / "Data") {
    std::vector<ReplayCheck> got(files.size());
    server::ReplayCheckPool pool(options(), tables.string());
    for (size_t i = 0; i < files.size(); ++i)
      pool.check("u" + std::to_string(i), files[i], [&got, i](ReplayCheck c) { got[i] = c; });
    pool.drain();
    return got;
  }

  static inline fs::path data_;
  static inline replay::Replay recorded_;
};

// The server picks the checker from the version the game's own writer put in the file.
TEST_F(RealChecker, TheServerReadsTheGameVersionTheGameWrote) {
  replay::Replay r = recorded_;
  for (const std::string& version :
       {server::current_game_version(), std::string("2.0.0-rc1"), std::string(200, '9')}) {
    r.header.gameVersion = version;
    auto got = server::replay_game_version(replay::Write(r));
    ASSERT_TRUE(got.ok()) << got.error().message;
    EXPECT_EQ(*got, version);
  }
  r.header.gameVersion = "0.0.1";
  const ReplayCheck older = Check({replay::Write(r)})[0];
  EXPECT_EQ(older.outcome, Outcome::NoChecker);
  EXPECT_EQ(older.reason, "no checker for game version 0.0.1");
}

TEST_F(RealChecker, AnHonestReplayIsPlayedToItsRecordedResult) {
  const std::string file = replay::Write(recorded_);
  // Several at once: each check is a process of its own and comes out the same.
  for (const ReplayCheck& c : Check({file, file, file, file, file})) {
    ASSERT_EQ(c.outcome, Outcome::Played) << c.reason;
    EXPECT_TRUE(c.ended);
    EXPECT_EQ(c.wave, recorded_.result->wave);
    EXPECT_EQ(c.score, recorded_.result->score);
    EXPECT_EQ(c.user_id, recorded_.header.userId);
  }
  EXPECT_GT(recorded_.result->score, 0);
}

// Whatever the file claims that the game's own run would not: each a mismatch with its
// reason, the built-in player's run not a player's, before a frame is played where it can be.
TEST_F(RealChecker, EveryClaimTheGameWouldNotMakeIsAMismatchWithItsReason) {
  protocol::RunTicket dealt{recorded_.header.seed, 1'700'000'000'000, {}};
  dealt.mac[0] = 7;
  auto with = [&](auto change) {
    replay::Replay r = recorded_;
    r.header.ticket = protocol::EncodeRunTicket(dealt);
    change(r);
    return replay::Write(r);
  };
  struct Case {
    const char* name;
    std::string file;
    Outcome outcome;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"a raised result", with([](replay::Replay& r) { r.result->score += 100000; }), Outcome::Mismatch,
       "the file records wave "},
      {"a seed not the ticket's", with([](replay::Replay& r) { r.header.seed ^= 1; }), Outcome::Mismatch,
       "the seed is not the run ticket's"},
      {"another physics step", with([](replay::Replay& r) { r.header.physicsStep = 0.021; }),
       Outcome::Mismatch, "the physics step 0.021"},
      {"a debt of a step", with([](replay::Replay& r) { r.header.physicsDebt = r.header.physicsStep; }),
       Outcome::Mismatch, "the physics time owed is not below one step"},
      {"another fixed frame time", with([](replay::Replay& r) {
         r.header.fixedFrameTime = 1.0 / 30;
         for (auto& f : r.frames) f.dt = r.header.fixedFrameTime;
       }),
       Outcome::Mismatch, "the fixed frame time 0.033"},
      {"the built-in player's", with([](replay::Replay& r) { r.header.autoplay = true; }),
       Outcome::NotAPlayer, "the built-in player played this run"},
  };
  std::vector<std::string> files;
  for (const Case& c : cases) files.push_back(c.file);
  files.push_back(with([](replay::Replay&) {}));
  const std::vector<ReplayCheck> got = Check(files);
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(got[i].outcome, cases[i].outcome) << cases[i].name << ": " << got[i].reason;
    EXPECT_TRUE(got[i].reason.starts_with(cases[i].reason)) << cases[i].name << ": " << got[i].reason;
  }
  // The same run under its ticket: played, with the ticket and the frames' digest.
  const ReplayCheck& honest = got.back();
  ASSERT_EQ(honest.outcome, Outcome::Played) << honest.reason;
  EXPECT_EQ(honest.score, recorded_.result->score);
  EXPECT_EQ(honest.ticket, protocol::EncodeRunTicket(dealt));
  EXPECT_EQ(honest.frames_digest, ToHex(replay::FramesDigest(recorded_)));
}

TEST_F(RealChecker, AReplayLeftBeforeItsEndIsPlayedButNotEnded) {
  replay::Replay left = recorded_;
  left.frames.resize(left.frames.size() / 2);
  left.result.reset();
  const ReplayCheck c = Check({replay::Write(left)}).front();
  ASSERT_EQ(c.outcome, Outcome::Played) << c.reason;
  EXPECT_FALSE(c.ended);
  EXPECT_EQ(c.user_id, recorded_.header.userId);
}

TEST_F(RealChecker, ADamagedOrForeignReplayIsUnreadableWithTheReadersReason) {
  const std::string good = replay::Write(recorded_);
  std::string flipped = good;
  flipped[flipped.size() / 2] ^= 0x5A;
  std::string newer = good;
  newer[4] = 9;  // the format version, little-endian
  std::string older = good;
  older[4] = 1;
  struct Case {
    const char* name;
    std::string file;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"empty", "", "not a replay file"},
      {"garbage", "GIF89a and then some more bytes of no replay", "not a replay file"},
      {"cut short", good.substr(0, good.size() / 2), "corrupted: the compressed data is cut short"},
      {"a byte changed", flipped, "corrupted"},
      {"from a newer game", newer, "made by a newer game: format 9"},
      {"from an older game", older, "older format: format 1"},
      {"over 1 MiB", good + std::string(1 << 20, 'x'), "too large"},
      {"over 1 MiB and far more", std::string(8 << 20, 'x'), "too large"},
  };
  std::vector<std::string> files;
  for (const Case& c : cases) files.push_back(c.file);
  const std::vector<ReplayCheck> got = Check(files);
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(got[i].outcome, Outcome::Unreadable) << cases[i].name;
    EXPECT_TRUE(got[i].reason.starts_with(cases[i].reason)) << cases[i].name << ": " << got[i].reason;
  }
}

TEST_F(RealChecker, AReplayRecordedWithOtherTablesIsUnreadable) {
  // The shipped tables are not the quick ones the run was recorded with.
  const ReplayCheck c = Check({replay::Write(recorded_)}, fs::path(AK_SOURCE_ASSETS) / "Data").front();
  EXPECT_EQ(c.outcome, Outcome::Unreadable);
  EXPECT_TRUE(c.reason.starts_with("tables mismatch: recorded with tables ")) << c.reason;
}

TEST_F(RealChecker, TheCheckerReadsAndWritesNothingOfTheUsers) {
  // A home of its own with the game's folders in it, settings that would change the run's
  // resources: the checker must neither read them nor add to them.
  const fs::path home = data_ / "home";
  fs::create_directories(home / ".config" / "agekeeper");
  std::ofstream(home / ".config" / "agekeeper" / "settings.ini")
      << "resources = " << (home / "nothing").string() << "\n";
  server::ProcessLaunch launch{server::default_checker_path(),
                               {"--tables", (data_ / "Data").string()},
                               {"HOME=" + home.string(), "PATH=/usr/bin:/bin"}};
  server::ProcessLimits limits;
  limits.limit_address_space = false;
  limits.cpu_seconds = 60;
  limits.wall_seconds = 120;
  const server::ProcessRun run = server::run_limited(launch, replay::Write(recorded_), limits);
  ASSERT_EQ(run.end, server::ProcessRun::End::Exited) << run.start_error;
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(run.out.starts_with("played 1 " + std::to_string(recorded_.result->wave) + " ")) << run.out;
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(home)) files.push_back(e.path().string());
  EXPECT_EQ(files.size(), 3u) << "the checker added to its home";
}

TEST_F(RealChecker, ItsOwnFailuresAreExitCodesWithAReason) {
  server::ProcessLimits limits;
  limits.limit_address_space = false;
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    const char* says;
  };
  const Case cases[] = {
      {{"--tables", (data_ / "no-such-folder").string()}, 3, "cannot read the table "},
      {{"--tables", AK_SOURCE_ASSETS}, 3, "cannot read the table "},  // the tables lie in Data/
      {{}, 2, "--tables"},
      {{"--tables", (data_ / "Data").string(), "--frobnicate"}, 2, "frobnicate"},
  };
  for (const Case& c : cases) {
    const server::ProcessRun run =
        server::run_limited({server::default_checker_path(), c.args, {}}, replay::Write(recorded_), limits);
    ASSERT_EQ(run.end, server::ProcessRun::End::Exited) << run.start_error;
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace ak
