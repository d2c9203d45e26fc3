// The checker tells the built-in player's runs by their inputs: real replays made by the shipped
// game headless (people's input from scripts, the built-in player's with and without its mark)
// and the built-in player's changed as a cheater would change them, each checked by the real
// agekeeper-replay-check through the server's pool.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "program/replay_run.h"
#include "replay_check_pool.hpp"
#include "tests/replay/replay_run.h"
#include "tests/support/child_process.h"

namespace ak {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using server::ReplayCheck;
using Outcome = server::ReplayCheck::Outcome;

// Binary mode keeps the replay's bytes as they were written. A file that cannot be opened gives no
// text instead of an error, so the callers find out when they parse the result.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A person at the keys: the direction changes every quarter second to second or so, the throw
// held most of the time, now and then the skill and an upgrade.
std::string KeyboardPlayer(unsigned seed) {
  // The generator is seeded by the caller, so a run of the suite can be repeated with the same
  // script. Each script line is a time in seconds, an action and its arguments.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> pause(0.25, 1.2);
  const char* keys[] = {"Left", "Right", "Up", "Down"};
  std::ostringstream s;
  s << "0.6 key-down Space\n";
  const char* held = nullptr;
  // The steps stop before 40 s, the length the games are run for. Whatever direction is held after
  // the last step stays down to the end.
  for (double t = 0.9; t < 40; t += pause(rng)) {
    // The old direction goes up at t and the new one goes down 0.01 s later, so at most one
    // direction is held at a time. With Left held and Up drawn at t = 2, the lines are "2 key-up
    // Left" and "2.01 key-down Up".
    if (held) s << t << " key-up " << held << "\n";
    // One draw in four leaves the person without a direction; otherwise a second draw picks the
    // key. It may pick the same key again, which is then released and pressed anew.
    held = rng() % 4 == 0 ? nullptr : keys[rng() % 4];
    if (held) s << t + 0.01 << " key-down " << held << "\n";
    // The tap is over at t + 0.2, and the next step is at least 0.25 s away, so Q is up again
    // before another tap of it can begin.
    if (rng() % 6 == 0) s << t + 0.1 << " key-down Q\n" << t + 0.2 << " key-up Q\n";
    if (rng() % 8 == 0) s << t + 0.15 << " key-down 1\n" << t + 0.25 << " key-up 1\n";
  }
  return s.str();
}

// A person with a stick: the deflection moves smoothly, read twenty times a second.
std::string StickPlayer(unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> phase(0, 6.28);
  // Random phases make each seed start at another point of the two waves.
  const double a = phase(rng), b = phase(rng);
  std::ostringstream s;
  s << "0.5 key-down Space\n";
  // From 1 to 40 s in steps of 0.05 s makes about 780 readings, each with a line for either axis.
  // Space, pressed before the loop, is not released.
  for (double t = 1; t < 40; t += 0.05) {
    // Rounding to hundredths gives the values steps as a real reading has: a sine of 0.4567
    // becomes 46 / 100 = 0.46. The two axes swing at different rates, 0.7 and 1.3, so the stick
    // wanders over an area and not along one line.
    s << t << " axis Horizontal " << std::round(100 * std::sin(0.7 * t + a)) / 100 << "\n";
    s << t << " axis Vertical " << std::round(100 * std::sin(1.3 * t + b)) / 100 << "\n";
  }
  return s.str();
}

// A thumb on the phone's pad (the mouse as the finger): down low on the left, dragged about in
// small circles, lifted now and then.
std::string ThumbPlayer() {
  // Nothing here is random: the path is the same in every run of the suite.
  std::ostringstream s;
  // Touches begin at 1, 7, 13 and so on to 37 s. Each is lifted 4.6 s after it began, which leaves
  // 1.4 s without a finger. The last one would lift at 41.6 s, past the 40 s the game runs, so
  // that recording ends with the thumb still down.
  for (double start = 1; start < 38; start += 6) {
    s << start << " pointer-down 330 860\n";
    // The thumb lands on 330, 860 and is then dragged around that point, up to 90 to either side
    // and 60 up or down, with a move every tenth of a second.
    for (double t = 0.1; t < 4.5; t += 0.1)
      s << start + t << " pointer-move " << std::round(330 + 90 * std::cos(2 * t)) << " "
        << std::round(860 + 60 * std::sin(3 * t)) << "\n";
    s << start + 4.6 << " pointer-up 330 860\n";
  }
  return s.str();
}

// Six games are recorded once for the whole suite, because each plays 40 s of the stage. The tests
// take copies of the recordings, change the copies and hand the written files to Check, which runs
// them through one pool and returns the verdicts in the order of the files.
class BuiltInPlayerRuns : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps two test processes running at the same time out of each other's folder.
    dir_ = fs::temp_directory_path() / ("ak-built-in-" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "Data");
    fs::create_directories(dir_ / "home");
    // The games get this folder through --data and the checker's pool gets its Data folder, so a
    // run is checked against the very tables it was played on.
    for (const char* table : {"Stage.json", "Enemy.json", "Char.json"})
      fs::copy_file(fs::path(AK_COURSE_TABLES) / table, dir_ / "Data" / table);
    fs::copy_file(fs::path(AK_SOURCE_ASSETS) / "Data" / "Weapon.json", dir_ / "Data" / "Weapon.json");
    std::ofstream(dir_ / "keys.txt") << KeyboardPlayer(11);
    std::ofstream(dir_ / "stick.txt") << StickPlayer(12);
    std::ofstream(dir_ / "thumb.txt") << ThumbPlayer();
    // One pointer move at 10 s and no key or button: the run has a script, yet nobody steers.
    std::ofstream(dir_ / "still.txt") << "10 pointer-move 5 5\n";

    struct Plan {
      // The name serves as the recording's file name, as the stem of the .out and .err files and
      // as the key in recorded_.
      const char* name;
      std::vector<std::string> args;
    };
    // Four runs follow an input script and two are played by --autoplay. Thumb and bot-phone also
    // pass the android platform, so both kinds of player are recorded there too.
    const std::vector<Plan> plans = {
        {"still", {"--input", (dir_ / "still.txt").string()}},
        {"keys", {"--input", (dir_ / "keys.txt").string(), "--seed", "3"}},
        {"stick", {"--input", (dir_ / "stick.txt").string(), "--seed", "4"}},
        {"thumb", {"--input", (dir_ / "thumb.txt").string(), "--platform", "android", "--seed", "5"}},
        {"bot", {"--autoplay", "--char", "1", "--seed", "6"}},
        {"bot-phone", {"--autoplay", "--char", "2", "--seed", "8", "--platform", "android"}},
    };
    std::vector<std::unique_ptr<test::ChildProcess>> games;
    // All the games are started before the first is waited for, so they run side by side and the
    // suite doesn't wait for six runs in a row.
    for (const Plan& p : plans) {
      std::vector<std::string> args{"--headless",
                                    "--scene",
                                    "Stage",
                                    "--seconds",
                                    "40",
                                    "--data",
                                    dir_.string(),
                                    "--server",
                                    "http://127.0.0.1:1/",
                                    "--record",
                                    (dir_ / p.name).string()};
      // The plan's own options come after the shared ones.
      args.insert(args.end(), p.args.begin(), p.args.end());
      // Home, settings, data and temporary files all lie inside the suite's folder, so the
      // settings of whoever runs the tests neither change the recordings nor get changed by them.
      std::vector<std::string> env = {
          "HOME=" + (dir_ / "home").string(), "XDG_CONFIG_HOME=" + (dir_ / "home" / "config").string(),
          "XDG_DATA_HOME=" + (dir_ / "home" / "data").string(), "TMPDIR=" + (dir_ / "home").string(),
          "AGEKEEPER_RESOURCES=" + std::string(AK_SOURCE_ASSETS)};
      // The sanitizers' options are handed on by name, since this list holds only what is put into
      // it. Unset ones must be skipped: getenv returns null for them, and a string cannot be built
      // from null.
      for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
      }
      games.push_back(std::make_unique<test::ChildProcess>(
          test::ChildProcess::Launch{AK_GAME_BINARY, args, env, dir_ / (std::string(p.name) + ".out"),
                                     dir_ / (std::string(p.name) + ".err")}));
    }
    for (size_t i = 0; i < plans.size(); ++i) {
      // A game that fails is reported with its own error output, and the assertion ends the setup
      // there.
      ASSERT_EQ(games[i]->WaitFor(240s), 0)
          << plans[i].name << ": " << ReadAll(dir_ / (std::string(plans[i].name) + ".err"));
      auto read = replay::Read(ReadAll(dir_ / plans[i].name));
      ASSERT_TRUE(read) << plans[i].name << ": " << read.error().message;
      // More than 2000 frames in 40 s rules out a recording that stopped early, which would leave
      // the checker too little to judge.
      ASSERT_GT(read->frames.size(), 2000u) << plans[i].name;
      recorded_[plans[i].name] = *read;
    }
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  // The file as a cheater sends it: played again so that it records what it plays to.
  static std::string Resealed(replay::Replay r) {
    // The edited inputs lead to another result than the one stored in the file. Without this
    // replay the file would contradict itself, and a refusal could come from that and not from the
    // inputs. A failed playback is an EXPECT because a fatal assertion can't be used in a function
    // that returns a value.
    auto played = PlayReplayHeadless(r);
    EXPECT_TRUE(played) << played.error().message;
    if (played) r.result = played->shown;
    return replay::Write(r);
  }

  static std::vector<ReplayCheck> Check(const std::vector<std::string>& files) {
    server::ReplayChecking o;
    o.workers = 4;
    o.cpu_seconds = 120;  // the sanitizers' build is many times slower than a release
    o.wall_seconds = 240;
    // The results have their full size before the first check is handed in, so each callback
    // writes to its own element and the vector never moves under it.
    std::vector<ReplayCheck> got(files.size());
    server::ReplayCheckPool pool(o, (dir_ / "Data").string());
    for (size_t i = 0; i < files.size(); ++i)
      pool.check("u" + std::to_string(i), files[i], [&got, i](ReplayCheck c) { got[i] = c; });
    // The results are read right after this call, so it has to come before the return.
    pool.drain();
    return got;
  }

  // Static, because SetUpTestSuite runs without a test object and the tests share what it made.
  static inline fs::path dir_;
  static inline std::map<std::string, replay::Replay> recorded_;
};

// Works on a copy and changes only the header. The frames and the result still belong together, so
// such a file needs no Resealed.
replay::Replay Unmarked(replay::Replay r) {
  r.header.autoplay = false;
  return r;
}

TEST_F(BuiltInPlayerRuns, APersonsRunIsPlayedAndTheBuiltInPlayersIsNotWhateverItsFileSays) {
  // Without the mark on the original, taking it off would change nothing and the unmarked cases
  // would prove little. The lookup uses at(), which throws for a name that was not recorded
  // instead of adding a blank replay.
  ASSERT_TRUE(recorded_.at("bot").header.autoplay) << "the game marks its own autoplay runs";
  const replay::Replay bot = Unmarked(recorded_.at("bot"));
  std::mt19937 rng(99);
  std::uniform_real_distribution<float> stick(-1, 1);
  replay::Replay late = bot;
  // Runs from the end to the front so that each frame takes its neighbour's input before that is
  // overwritten. Inputs A B C D become none A B C; going forwards would spread A over all of them.
  for (size_t i = late.frames.size() - 1; i > 0; --i) late.frames[i].input = late.frames[i - 1].input;
  late.frames[0].input = {};
  replay::Replay noisy = bot;
  int changed = 0;
  for (replay::Frame& f : noisy.frames) {
    // One frame in fifty, on average, is changed.
    if (rng() % 50 != 0) continue;
    f.input.horizontal = stick(rng);
    // The exclusive or flips the Space bit: a held throw is let go and a released one is held.
    f.input.held ^= 1u << static_cast<int>(Key::kSpace);
    ++changed;
  }
  // Makes sure the case is really noisy. Of 2400 frames about 48 are changed, and the bound asks
  // for more than 30.
  ASSERT_GT(changed, static_cast<int>(noisy.frames.size() / 80));

  struct Case {
    const char* name;
    // The replay's written bytes, not a path to them.
    std::string file;
    Outcome outcome;
    const char* reason;  // the start of the checker's reason
  };
  // The order matters: the last check of this test reaches the late run by its place, index 7.
  const std::vector<Case> cases = {
      {"a person standing still", replay::Write(recorded_.at("still")), Outcome::Played, ""},
      {"a person at the keys", replay::Write(recorded_.at("keys")), Outcome::Played, ""},
      {"a person with a stick", replay::Write(recorded_.at("stick")), Outcome::Played, ""},
      {"a person's thumb on the pad", replay::Write(recorded_.at("thumb")), Outcome::Played, ""},
      {"the built-in player, marked", replay::Write(recorded_.at("bot")), Outcome::NotAPlayer,
       "the built-in player played this run"},
      {"the mark taken off", replay::Write(bot), Outcome::NotAPlayer, "the inputs are the built-in player's"},
      {"the mark taken off, on the phone", replay::Write(Unmarked(recorded_.at("bot-phone"))),
       Outcome::NotAPlayer, "the inputs are the built-in player's"},
      {"and the input a frame late", Resealed(late), Outcome::NotAPlayer,
       "the inputs are the built-in player's"},
      {"and 2 % of the frames changed", Resealed(noisy), Outcome::NotAPlayer,
       "the inputs are the built-in player's"},
  };
  std::vector<std::string> files;
  for (const Case& c : cases) files.push_back(c.file);
  const std::vector<ReplayCheck> got = Check(files);
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(got[i].outcome, cases[i].outcome) << cases[i].name << ": " << got[i].reason;
    EXPECT_TRUE(got[i].reason.starts_with(cases[i].reason)) << cases[i].name << ": " << got[i].reason;
  }
  // For the shifted inputs the checker must also name the delay it found, so the match has to come
  // from trying the inputs at an offset.
  EXPECT_NE(got[7].reason.find("1 frame late"), std::string::npos) << got[7].reason;
}

// A changed client: the built-in player decides, and a few of its actions reach the game as
// other stick values. The run is its own (the game follows those inputs), so the player beside
// the playback sees its decisions in it.
TEST_F(BuiltInPlayerRuns, TheBuiltInPlayerBehindAChangedClientIsFoundBesideThePlayback) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> stick(-1, 1);
  // This run is recorded inside the test process, because the hook that alters the player's events
  // is a function and can't be passed on a command line.
  test::RecordedRun run = test::RecordStageRun({.data = dir_,
                                                .character = 1,
                                                .seed = 9,
                                                .maxFrames = 2400,
                                                .builtInPlayerThrough = [&](autoplay::InputSink out) {
                                                  // The sink is copied, since the parameter it came in
                                                  // is gone when events arrive. The generator and the
                                                  // distribution are taken by reference, so that their
                                                  // state moves on from event to event; both outlive
                                                  // the recording.
                                                  return [out, &rng, &stick](const ScriptedInput& e) {
                                                    if (rng() % 50 != 0) return out(e);
                                                    // The event drawn is replaced, not joined: a key
                                                    // press that falls here never reaches the game, and
                                                    // a random horizontal stick value goes in its place.
                                                    ScriptedInput other;
                                                    other.kind = ScriptedInput::Kind::kAxis;
                                                    other.name = "Horizontal";
                                                    other.value = stick(rng);
                                                    out(other);
                                                  };
                                                }});
  ASSERT_TRUE(run.replay);
  // With no mark in the header, the verdicts below have to come from the inputs.
  ASSERT_FALSE(run.replay->header.autoplay);
  // Plays the file here first with the built-in player watching, so a failure shows the matching
  // and acting counts, which the pool's verdict alone would not.
  auto played = PlayReplayHeadless(*run.replay, {.watchBuiltInPlayer = true});
  ASSERT_TRUE(played) << played.error().message;
  ASSERT_TRUE(played->likeness);
  EXPECT_TRUE(autoplay::IsBuiltInPlayers(*played->likeness))
      << played->likeness->matching << " of " << played->likeness->acting;
  // The same replay then goes through the pool, to show that the server's way of checking comes to
  // the same verdict. It isn't resealed, as its result already comes from the altered inputs.
  const ReplayCheck c = Check({replay::Write(*run.replay)}).front();
  EXPECT_EQ(c.outcome, Outcome::NotAPlayer) << c.reason;
  EXPECT_TRUE(c.reason.starts_with("the inputs are the built-in player's")) << c.reason;
}

}  // namespace
}  // namespace ak
