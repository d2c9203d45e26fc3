// The replay checking pool with stand-in checkers written at test time: each limit kills the
// checker and names itself, junk is unreadable, a full queue is not checked, and whatever
// happens no child, zombie or descriptor is left behind. The real checker's tests are in
// tests/program (they need the game's code to record a replay).
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <mutex>
#include <random>

#include "checker_answer.hpp"
#include "checker_versions.hpp"
#include "protocol/run_ticket.h"
#include "replay_check_pool.hpp"
#include "support.hpp"

namespace ak::server::test {
namespace {

using Outcome = ReplayCheck::Outcome;

// Processes whose parent is this one, zombies included.
std::vector<pid_t> children() {
  // Read from /proc rather than with waitpid, so looking at the children neither reaps them nor
  // disturbs the pool's own waiting for them.
  std::vector<pid_t> out;
  DIR* proc = ::opendir("/proc");
  if (!proc) return out;
  while (dirent* e = ::readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    // atoi gives 0 for names that are not numbers, such as "self" or "meminfo", so what passes
    // here is a process directory.
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
    std::string line;
    std::getline(stat, line);
    // "pid (comm) state ppid ...": the name may hold spaces, so read after its last ')'.
    const auto close = line.rfind(')');
    // A process may end between the directory read and the open of its stat file. The line is then
    // empty, no ')' is found, and the entry is skipped.
    if (close == std::string::npos) continue;
    // For "812 (sh) Z 790 ..." this leaves " Z 790 ...", which gives state Z and parent 790. The
    // state is read just to step over it, which is why zombies are counted as well.
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == ::getpid()) out.push_back(pid);
  }
  ::closedir(proc);
  return out;
}

// Counts the names in /proc/self/fd apart from "." and "..". The descriptor opendir itself uses is
// among them, but it is in the count before a test and in the one after it, so comparing the two
// still works.
std::size_t open_descriptors() {
  std::size_t n = 0;
  DIR* fds = ::opendir("/proc/self/fd");
  while (dirent* e = ::readdir(fds)) n += e->d_name[0] != '.';
  ::closedir(fds);
  return n;
}

// Gives each test a temporary directory for its scripts and checks for leaks afterwards. TearDown
// runs once the test body's locals are destroyed, so a pool declared in the body has already
// closed, and what is still there was left behind by it.
class StandIn : public ::testing::Test {
 protected:
  // A checker that is a shell script with this body.
  std::string script(const std::string& name, const std::string& body) {
    const auto path = dir_.path() / name;
    // The stream is a temporary, closed at the end of this statement. That matters because Linux
    // can refuse to execute a file that is still open for writing.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path.string();
  }

  // Limits tight enough that a checker reaching one ends within seconds. A test that needs a
  // checker to stay alive, or a certain limit to be hit first, overrides the fields it cares
  // about.
  ReplayChecking options(const std::string& checker) {
    ReplayChecking o;
    o.checker = checker;
    o.workers = 2;
    o.queue = 8;
    o.cpu_seconds = 1;
    o.wall_seconds = 2;
    o.memory_mib = 64;
    o.limit_address_space = true;
    return o;
  }

  // One replay through a pool of its own; the pool is gone before this returns.
  ReplayCheck check_one(const ReplayChecking& o, std::string replay = "replay bytes") {
    // Declared outside the block so that it outlives the pool, whose worker fulfils it through a
    // reference. The drain comes before the pool closes because closing answers pending checks
    // with "shutting down" instead of letting them finish. By the time get() is called the answer
    // is there.
    std::promise<ReplayCheck> got;
    {
      ReplayCheckPool pool(o, AK_TEST_TABLES);
      pool.check("ann", std::move(replay), [&](ReplayCheck c) { got.set_value(std::move(c)); });
      pool.drain();
    }
    return got.get_future().get();
  }

  void TearDown() override {
    EXPECT_TRUE(children().empty()) << "a checker process is left";
    EXPECT_EQ(open_descriptors(), descriptors_before_) << "a descriptor is left open";
  }

  TempDir dir_;
  // Members are initialised in the order they are declared, so this count is taken after dir_ is
  // made and before the test body opens anything.
  std::size_t descriptors_before_ = open_descriptors();
};

TEST_F(StandIn, EachLimitKillsTheCheckerAndSaysWhich) {
  // A case left at the default 10 s of wall time should hit its own limit well before that, so the
  // reason names the limit under test. Just "sleeps" sets 1 s, since waiting is the one thing it
  // does.
  struct Case {
    const char* name;
    std::string body;
    bool address_space;
    const char* reason;
    int wall_seconds = 10;
  };
  // Python's MemoryError stands for the checker's failed allocation, which it reports as exit 4.
  const std::string allocate =
      "exec /usr/bin/python3 -c 'import sys, time\ntry:\n  b = b\"x\" * (200 << 20)\n"
      "except MemoryError:\n  sys.exit(4)\ntime.sleep(1)\nprint(\"played 1 1 1 u - "
      "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\")'";
  // The reasons are compared in full, so they fix the wording too: the first line of stderr is
  // appended to the exit status, and the newline that ends "hello there" is shown as "?".
  const Case cases[] = {
      {"sleeps", "sleep 30", true, "checking took longer than 1 s", 1},
      {"spins", "while :; do :; done", true, "checking used more than 1 s of processor time"},
      {"allocates", allocate, true, "checker used more than 64 MiB"},
      // Without an address-space bound its resident memory is watched.
      {"touches", allocate, false, "checker used more than 64 MiB"},
      {"floods", "exec yes", true, "checker wrote more than 4096 bytes"},
      {"crashes", "kill -SEGV $$", true, "checker failed: signal 11"},
      {"fails", "echo 'cannot read the tables' >&2; exit 3", true,
       "checker failed: exit 3: cannot read the tables"},
      {"babbles", "echo hello there", true, "checker answered something else: \"hello there?\""},
      {"says nothing", "exit 0", true, "checker answered something else: \"\""},
  };
  for (const Case& c : cases) {
    ReplayChecking o = options(script(c.name, c.body));
    o.limit_address_space = c.address_space;
    o.wall_seconds = c.wall_seconds;
    const auto started = std::chrono::steady_clock::now();
    ReplayCheck got = check_one(o);
    EXPECT_EQ(got.outcome, Outcome::Unreadable) << c.name;
    EXPECT_EQ(got.reason, c.reason) << c.name;
    // Killed at its limit, not left to run its course (30 s of sleep, an endless loop).
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15)) << c.name;
  }
}

TEST_F(StandIn, TheReplayArrivesOnStdinAndTheVerdictIsRead) {
  // Wave: the bytes it read; the user: its first line, as the checker encodes it.
  const std::string checker = script("counts",
                                     "bytes=$(wc -c); echo \"played 1 $bytes 77 Ann%20%25Lee - "
                                     "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\"");
  // 1 << 20 is 1048576 bytes, many times the 64 KiB a Linux pipe holds by default, so a replay
  // delivered in part would show as a smaller wave. In the script's answer %20 decodes to a space
  // and %25 to a percent sign, which makes the user "Ann %Lee".
  std::string big(1 << 20, 'r');
  ReplayCheck got = check_one(options(checker), big);
  ASSERT_EQ(got.outcome, Outcome::Played) << got.reason;
  EXPECT_TRUE(got.ended);
  EXPECT_EQ(got.wave, 1 << 20);
  EXPECT_EQ(got.score, 77);
  EXPECT_EQ(got.user_id, "Ann %Lee");
}

TEST_F(StandIn, TheCheckerGetsNoHomeNoneOfTheServersDescriptorsAndAReadOnlyReplay) {
  // Left open without close-on-exec on purpose, as a library might.
  const int leaked = ::open("/dev/null", O_RDONLY);
  // Numbers 0 to 2 are the child's own standard streams, so the script can look for a leak just
  // from 3 up. This also catches a failed open, which returns -1.
  ASSERT_GE(leaked, 3);
  // Each finding has an exit code of its own: 5 for an inherited home or data directory, 6 for the
  // leaked descriptor, 7 for a writable stdin. The code ends up in the reason that a failing
  // expectation prints. The variable set below is what an inherited environment would carry into
  // the child.
  const std::string checker = script(
      "looks", "[ -n \"$HOME$XDG_DATA_HOME$XDG_CONFIG_HOME\" ] && exit 5\n[ -e /proc/$$/fd/" +
                   std::to_string(leaked) +
                   " ] && exit 6\n"
                   // Its stdin, the replay, cannot be written to.
                   "(printf x >&0) 2>/dev/null && exit 7\n"
                   "echo played 0 0 0 - - aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
  ::setenv("XDG_DATA_HOME", dir_.path().c_str(), 1);
  ReplayCheck got = check_one(options(checker));
  ::close(leaked);
  EXPECT_EQ(got.outcome, Outcome::Played) << got.reason;
  // The verdict's first number, 0, means the run did not end, and "-" in the user's place is read
  // as an empty name.
  EXPECT_FALSE(got.ended);
  EXPECT_EQ(got.user_id, "");
}

TEST_F(StandIn, ACheckerThatCannotStartLeavesTheReplayForLater) {
  // The path lies in this test's own new directory, so nothing can exist there. The failure is the
  // server's and not the replay's, hence NotChecked where a crashing checker gives Unreadable.
  ReplayCheck got = check_one(options((dir_.path() / "no-such-checker").string()));
  EXPECT_EQ(got.outcome, Outcome::NotChecked);
  EXPECT_NE(got.reason.find("the checker could not be started: cannot run "), std::string::npos)
      << got.reason;
  EXPECT_NE(got.reason.find("No such file or directory"), std::string::npos) << got.reason;
}

TEST_F(StandIn, PastAFullQueueAReplayIsNotCheckedAndDrainWaitsForTheRest) {
  // Each check holds its worker until the test opens the gate.
  const auto gate = dir_.path() / "gate";
  ReplayChecking o =
      options(script("waits", "while [ ! -e " + gate.string() +
                                  " ]; do sleep 0.05; done\necho played 1 2 3 u - "
                                  "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"));
  o.workers = 1;
  o.queue = 2;
  o.wall_seconds = 20;
  // What the callback writes to is declared before the pool, so it is destroyed after it. If an
  // assertion leaves the test early, the pool's destructor may still answer checks through these
  // references.
  std::mutex m;
  std::vector<ReplayCheck> got;
  std::atomic<int> answered = 0;
  ReplayCheckPool pool(o, AK_TEST_TABLES);
  auto keep = [&](ReplayCheck c) {
    std::lock_guard lock(m);
    got.push_back(std::move(c));
    ++answered;
  };
  // Sent alone, then waited for until its process exists, so it has left the queue for the worker.
  // Were the others sent at once, it might still take one of the two queue places, and three
  // replays would be turned away instead of two.
  pool.check("ann", "r", keep);
  for (int i = 0; i < 500 && children().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(children().size(), 1u);
  // One running, two waiting: the other two are answered at once, while the first still runs.
  for (int i = 0; i < 4; ++i) pool.check("ann", "r", keep);
  for (int i = 0; i < 500 && answered < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  {
    // The lock is held for this block alone. The callbacks take the same mutex, so holding it
    // across the drain below would leave the worker stuck in its answer and the drain waiting for
    // it.
    std::lock_guard lock(m);
    ASSERT_EQ(got.size(), 2u);
    for (const ReplayCheck& c : got) {
      EXPECT_EQ(c.outcome, Outcome::NotChecked);
      EXPECT_EQ(c.reason, "checking queue full");
    }
  }
  std::ofstream(gate) << "open\n";
  pool.drain();
  EXPECT_EQ(answered, 5);
  // Five were sent: one running and two queued are played after the gate opens, and two were
  // refused, so 3 of the 5 answers are Played. After the drain no callback is outstanding, and the
  // vector is read without the lock.
  int played = 0;
  for (const ReplayCheck& c : got) played += c.outcome == Outcome::Played && c.wave == 2 && c.score == 3;
  EXPECT_EQ(played, 3);
}

TEST_F(StandIn, ClosingThePoolKillsRunningChecksAndAnswersEveryOne) {
  ReplayChecking o = options(script("sleeps", "sleep 30"));
  // Longer than the script's 30 s sleep, so the time limit cannot be what ends these checks. With
  // two workers and four replays, letting them run their course would take about 60 s; the 20 s
  // bound below shows that closing cuts them short.
  o.wall_seconds = 60;
  std::mutex m;
  std::vector<ReplayCheck> got;
  const auto started = std::chrono::steady_clock::now();
  {
    ReplayCheckPool pool(o, AK_TEST_TABLES);
    for (int i = 0; i < 4; ++i) {
      pool.check("ann", "r", [&](ReplayCheck c) {
        std::lock_guard lock(m);
        got.push_back(std::move(c));
      });
    }
    // Both workers are in a check.
    for (int i = 0; i < 500 && children().size() < 2; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(children().size(), 2u);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  // Two of the four were running and two still queued when the pool closed. Both kinds get the
  // same answer, so a caller is not left waiting for a callback.
  ASSERT_EQ(got.size(), 4u);
  for (const ReplayCheck& c : got) {
    EXPECT_EQ(c.outcome, Outcome::NotChecked);
    EXPECT_EQ(c.reason, "shutting down");
  }
}

// The head of a replay file as the game writes it: magic, format version, then the
// compressed fields, the game version first.
std::string replay_of(const std::string& version, const std::string& rest = "the rest of the fields") {
  // The version is stored as one length byte and then its characters: "0.1.0" becomes a byte of 5
  // followed by five characters.
  std::string fields(1, static_cast<char>(version.size()));
  fields += version + rest;
  // compressBound gives the largest size the packed data can have. compress2 then puts the real
  // size in the same variable, and the resize below cuts off the unused end.
  uLongf size = compressBound(static_cast<uLong>(fields.size()));
  std::string packed(size, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(fields.data()),
            static_cast<uLong>(fields.size()), Z_BEST_COMPRESSION);
  packed.resize(size);
  // The explicit length of 8 keeps the three zero bytes. Built from the literal alone, the string
  // would stop at the first of them and be 5 bytes long.
  return std::string("AKRP\x01\0\0\0", 8) + packed;
}

TEST(ReplayGameVersion, IsReadFromTheHeadAloneAndJunkIsNamed) {
  // A fixed seed gives the same noise on every run. Noise hardly compresses, so the file really
  // stays about a megabyte long behind its head.
  std::mt19937 random(5);
  std::string noise(1 << 20, '\0');
  for (char& b : noise) b = static_cast<char>(random());
  struct Case {
    const char* name;
    std::string file;
    // Null stands for the name of 100 v's, which is built again where it is compared.
    const char* version_or_error;
    bool ok;
  };
  // The two kinds of corruption differ in how far reading gets. "plain text" is refused as a
  // compressed stream, while the 10-byte cut keeps the 8-byte head and the 2-byte zlib header, a
  // valid start that yields no field.
  const Case cases[] = {
      {"a replay", replay_of("0.1.0"), "0.1.0", true},
      {"a megabyte behind the head", replay_of("1.2.3-beta", noise), "1.2.3-beta", true},
      {"a long name", replay_of(std::string(100, 'v')), nullptr, true},
      {"empty", "", "not a replay file", false},
      {"another magic", "AKRQ" + replay_of("0.1.0").substr(4), "not a replay file", false},
      {"cut in the head", "AKRP\x01", "not a replay file", false},
      {"not compressed", std::string("AKRP\x01\0\0\0", 8) + "plain text", "corrupted: not compressed", false},
      {"cut in the version", replay_of("0.1.0").substr(0, 10), "corrupted: no game version", false},
      {"no version", replay_of(""), "corrupted: the game version is not a name", false},
      {"a control character", replay_of("0.1\n0"), "corrupted: the game version is not a name", false},
  };
  for (const Case& c : cases) {
    auto got = replay_game_version(c.file);
    // An assertion, because the lines below read either the value or the error, and which of them
    // exists depends on this.
    ASSERT_EQ(got.ok(), c.ok) << c.name;
    if (c.ok)
      EXPECT_EQ(*got, c.version_or_error ? std::string(c.version_or_error) : std::string(100, 'v')) << c.name;
    else
      EXPECT_EQ(got.error().message, c.version_or_error) << c.name;
  }
}

TEST_F(StandIn, EachGameVersionIsPlayedByItsOwnCheckerAndOthersAreLeftUnchecked) {
  // Each checker names itself in the verdict's user.
  ReplayChecking o = options(script("current",
                                    "cat >/dev/null; echo played 1 1 1 current - "
                                    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"));
  // Programs are looked up by the whole version string. The "0.0.90" case below guards this:
  // matched by prefix, it would be given to the checker for 0.0.9.
  o.checkers["0.0.9"] = script("older",
                               "cat >/dev/null; echo played 1 1 1 older - "
                               "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
  o.checkers["0.0.8"] = script("oldest",
                               "cat >/dev/null; echo played 1 1 1 oldest - "
                               "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
  struct Case {
    std::string replay;
    Outcome outcome;
    const char* user_or_reason;
  };
  const Case cases[] = {
      {replay_of(current_game_version()), Outcome::Played, "current"},
      {replay_of("0.0.9"), Outcome::Played, "older"},
      {replay_of("0.0.8"), Outcome::Played, "oldest"},
      {replay_of("0.0.7"), Outcome::NoChecker, "no checker for game version 0.0.7"},
      {replay_of("0.0.90"), Outcome::NoChecker, "no checker for game version 0.0.90"},
      // Its head names no version: the current checker's reader says what is wrong.
      {"junk", Outcome::Played, "current"},
  };
  for (const Case& c : cases) {
    ReplayCheck got = check_one(o, c.replay);
    EXPECT_EQ(got.outcome, c.outcome) << c.user_or_reason;
    EXPECT_EQ(got.outcome == Outcome::Played ? got.user_id : got.reason, c.user_or_reason);
  }
  // Without settings only the current version has a checker.
  ReplayCheckPool pool(options("unused"), AK_TEST_TABLES);
  // The program "unused" does not exist, which does no harm here: the pool is asked for its list
  // of versions and gets no replay to check.
  ASSERT_EQ(pool.versions().programs().size(), 1u);
  EXPECT_EQ(pool.versions().programs().begin()->first, current_game_version());
}

TEST_F(StandIn, UsersTakeTurnsHoweverManyOneOfThemSent) {
  // One worker, so the answers come in the order the checks were taken; each names its replay.
  // The first holds the worker until the others are queued.
  const auto gate = dir_.path() / "gate";
  ReplayChecking o =
      options(script("names", "name=$(cat)\nwhile [ ! -e " + gate.string() +
                                  " ]; do sleep 0.02; done\necho played 1 1 1 $name - "
                                  "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"));
  o.workers = 1;
  o.wall_seconds = 20;
  std::mutex m;
  std::string taken;
  ReplayCheckPool pool(o, AK_TEST_TABLES);
  auto keep = [&](ReplayCheck c) {
    std::lock_guard lock(m);
    taken += (taken.empty() ? "" : " ") + (c.outcome == Outcome::Played ? c.user_id : c.reason);
  };
  pool.check("ann", "a1", keep);
  for (int i = 0; i < 500 && children().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(children().size(), 1u);
  const std::pair<const char*, const char*> sent[] = {{"ann", "a2"}, {"ann", "a3"}, {"ann", "a4"},
                                                      {"bob", "b1"}, {"cy", "c1"},  {"bob", "b2"}};
  // These six fit the queue of 8, so none is refused. In order of arrival they would run a2 a3 a4
  // b1 c1 b2. Taking one replay from each user in turn gives a2 b1 c1, then a3 b2, then a4.
  for (const auto& [user, job] : sent) pool.check(user, job, keep);
  std::ofstream(gate) << "open\n";
  pool.drain();
  EXPECT_EQ(taken, "a1 a2 b1 c1 a3 b2 a4");
}

TEST(LimitedProcess, TheDeadlineKillsWhatTheCheckerStartedToo) {
  TempDir dir;
  // The grandchild holds the output pipe open; the kill must not wait for it.
  ProcessLaunch launch{"/bin/sh", {"-c", "sleep 30 & echo $! >&2; sleep 30"}, {"PATH=/usr/bin:/bin"}};
  ProcessLimits limits;
  limits.wall_seconds = 1;
  ProcessRun run = run_limited(launch, "", limits);
  EXPECT_EQ(run.end, ProcessRun::End::TimedOut);
  // The shell writes the background sleep's process id to stderr, which is still captured although
  // the run ended in a timeout.
  const pid_t grandchild = std::atoi(run.err.c_str());
  ASSERT_GT(grandchild, 0) << run.err;
  // Killed with its group: gone, or dead and waiting for init to reap it.
  auto dead = [](pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const auto close = line.rfind(')');
    // In "812 (sleep) Z 1" a space follows the ')', so the state letter is two places after it. A
    // missing stat file, handled above, means the process has already been reaped.
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
  };
  bool gone = false;
  // The grandchild is not this process's child, so it cannot be waited for directly. It is polled
  // for up to 5 s instead, as signal delivery and reaping take a moment.
  for (int i = 0; i < 500 && !gone; ++i) {
    gone = dead(grandchild);
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone);
}

TEST(LimitedProcess, TheChildRunsUnderTheLimitsAndAtALowerPriority) {
  ProcessLaunch launch{"/bin/sh",
                       {"-c", "ulimit -t; ulimit -f; ulimit -n; ulimit -c; ulimit -v; nice"},
                       {"PATH=/usr/bin:/bin"}};
  ProcessLimits limits;
  limits.cpu_seconds = 7;
  limits.memory_mib = 300;
  limits.max_open_files = 32;
  limits.nice = 10;
  ProcessRun run = run_limited(launch, "", limits);
  ASSERT_EQ(run.end, ProcessRun::End::Exited) << run.start_error;
  // ulimit -v counts KiB; nice prints the niceness: ten below the server's own.
  const int niceness = std::min(19, ::getpriority(PRIO_PROCESS, 0) + 10);
  // One line for each command, in the script's order. File size and core size are expected to be 0
  // though the test does not set them, so a checker can write no file and leave no core dump. The
  // memory line is 300 * 1024 = 307200.
  EXPECT_EQ(run.out, "7\n0\n32\n0\n" + std::to_string(300 * 1024) + "\n" + std::to_string(niceness) + "\n")
      << run.err;
}

TEST(CheckingOptions, BadValuesExitWith2AndHelpListsThem) {
  for (std::vector<std::string> args :
       std::vector<std::vector<std::string>>{{"--check-workers", "lots"},
                                             {"--check-queue", "0"},
                                             {"--check-cpu-seconds", "0"},
                                             {"--check-memory-mb", "1"},
                                             {"--check-wall-seconds", "-3"},
                                             {"--checker"},
                                             {"--checker-for", "0.0.9"},
                                             {"--checker-for", "=prog"},
                                             {"--check-waiting-per-user", "0"},
                                             {"--flagged-replay-days", "-1"},
                                             {"--replay-quota-bytes", "-1"},
                                             {"--prune-every-seconds", "0"}}) {
    auto r = run_server_command(args);
    EXPECT_EQ(r.exit_code, 2) << args[0] << ": " << r.err;
    // The message has to name the option at fault, not just fail. This covers a missing value, as
    // for "--checker" alone, as well as one out of range.
    EXPECT_NE(r.err.find(args[0]), std::string::npos) << r.err;
  }
  auto help = run_server_command({"--help"});
  for (const char* option : {"--check-workers", "--check-queue", "--check-cpu-seconds", "--check-memory-mb",
                             "--check-wall-seconds", "--checker", "--checker-for", "--check-waiting-per-user",
                             "--flagged-replay-days", "--replay-quota-bytes", "--prune-every-seconds"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
}

TEST(CheckingOptions, TheCheckerIsTheBuildsWhenNoneLiesBesideTheServer) {
  // The test binary has no checker beside it: the path is the build's, and the program is there.
  const std::string path = default_checker_path();
  EXPECT_TRUE(path.ends_with("/agekeeper-replay-check")) << path;
  EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
  ReplayCheckPool pool({}, AK_TEST_TABLES);
  EXPECT_EQ(pool.checker(), path);
  // By default half the processors are used, at least one: 8 give 4 workers, 1 gives 1.
  // hardware_concurrency may return 0 when the number is unknown, which the max covers too.
  EXPECT_EQ(pool.workers(), std::max(1u, std::thread::hardware_concurrency() / 2));
}

TEST(ParseVerdict, ReadsEachFormAndNothingElse) {
  const std::string ticket(protocol::kRunTicketLength, 'T');
  const std::string digest(64, 'f');
  // A well-formed ending, so that each line below differs from a valid verdict in one respect.
  const std::string tail = " " + ticket + " " + digest + "\n";
  struct Case {
    std::string out;
    Outcome outcome;
    bool ended;
    std::int64_t wave, score;
    const char* user_or_reason;
    std::string ticket;
  };
  // A bare "-" means no user or no ticket, so a name that starts with a dash is sent encoded:
  // "%2D%41b" is read as "-Ab". 2147483647 is the largest number accepted; one more is among the
  // junk below.
  const Case cases[] = {
      {"played 1 12 34560 UTest" + tail, Outcome::Played, true, 12, 34560, "UTest", ticket},
      {"played 0 0 0 - - " + digest + "\n", Outcome::Played, false, 0, 0, "", ""},
      {"played 1 2147483647 0 %2D%41b" + tail, Outcome::Played, true, 2147483647, 0, "-Ab", ticket},
      {"unreadable tables mismatch: recorded with tables 0011\n", Outcome::Unreadable, false, 0, 0,
       "tables mismatch: recorded with tables 0011", ""},
      {"mismatch the seed is not the run ticket's\n", Outcome::Mismatch, false, 0, 0,
       "the seed is not the run ticket's", ""},
      {"autoplayed the built-in player played this run\n", Outcome::NotAPlayer, false, 0, 0,
       "the built-in player played this run", ""},
  };
  for (const Case& c : cases) {
    ReplayCheck got = parse_verdict(c.out);
    EXPECT_EQ(got.outcome, c.outcome) << c.out;
    EXPECT_EQ(got.ended, c.ended) << c.out;
    EXPECT_EQ(got.wave, c.wave) << c.out;
    EXPECT_EQ(got.score, c.score) << c.out;
    EXPECT_EQ(c.outcome == Outcome::Played ? got.user_id : got.reason, c.user_or_reason) << c.out;
    EXPECT_EQ(got.ticket, c.ticket) << c.out;
    EXPECT_EQ(got.frames_digest, c.outcome == Outcome::Played ? digest : "") << c.out;
  }
  // The first entry lacks just its final newline, so an answer cut off on the way is not taken for
  // a verdict. The others break the form by a second line, a flag other than 0 or 1, a number out
  // of range, a missing, extra or malformed field, a doubled space, an empty reason or an unknown
  // word.
  const std::string junk[] = {"played 1 12 34560 UTest " + ticket + " " + digest,
                              "played 1 12 34560 UTest" + tail + "played 1 1 1 u" + tail,
                              "played 2 1 1 u" + tail,
                              "played 1 -1 1 u" + tail,
                              "played 1 1 2147483648 u" + tail,
                              "played 1 1 1 u\n",
                              "played 1 1 1 u " + ticket + "\n",
                              "played 1 1 1 u" + tail.substr(0, tail.size() - 1) + " extra\n",
                              "played 1 1 1 u a/b " + digest + "\n",
                              "played 1 1 1 u " + ticket + " " + digest.substr(1) + "\n",
                              "played 1 1 1 u " + ticket + " " + std::string(64, 'F') + "\n",
                              "played 1 1 1 %4" + tail,
                              "played 1 1 1 %zz" + tail,
                              "played  1 1 1 u" + tail,
                              "unreadable \n",
                              "mismatch \n",
                              "verified\n",
                              ""};
  for (const std::string& j : junk) {
    ReplayCheck got = parse_verdict(j);
    EXPECT_EQ(got.outcome, Outcome::Unreadable) << j;
    // The outcome alone would not tell junk from a checker's own "unreadable" verdict, which gives
    // the same one. This prefix does.
    EXPECT_TRUE(got.reason.starts_with("checker answered something else: ")) << j;
  }
}

}  // namespace
}  // namespace ak::server::test
