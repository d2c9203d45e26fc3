// A replay that is cut short, corrupted, too large, too long, from a newer game or with tables
// other than the ones it names is refused with its reason, by the reader and on the command
// line (exit code 2), and nothing is played.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/core/compress.h"
#include "protocol/replay_head.h"
#include "protocol/run_ticket.h"
#include "replay/replay_format.h"
#include "tests/autoplay/quick_tables.h"
#include "tests/replay/replay_run.h"
#include "tests/support/run_game.h"

namespace ak {
namespace {

namespace fs = std::filesystem;
using replay::Replay;

// Derives broken files from one good recording and expects the reader and the game started with
// --replay to give the same reason. The suite's setup records that run once, each make turns it
// into a file's bytes, and Play runs the game on them.
struct BadCase {
  const char* name;
  // The good replay is shared by all cases, so a make that edits it takes its own copy by value.
  std::function<std::string(const Replay&)> make;  // the file's bytes from a good replay
  const char* reason;                              // part of the message
};

// Works on a copy; at must lie inside bytes.
std::string Patched(std::string bytes, size_t at, char to) {
  bytes[at] = to;
  return bytes;
}

// Functions rather than ready bytes, because the table is initialised before the suite's setup has
// recorded a run.
const BadCase kCases[] = {
    {"empty", [](const Replay&) { return std::string(); }, "not a replay file"},
    {"cut in the head", [](const Replay& r) { return replay::Write(r).substr(0, 6); }, "not a replay file"},
    {"cut short",
     [](const Replay& r) {
       std::string b = replay::Write(r);
       // Half the file still has its whole head, unlike the six bytes above, so the refusal comes
       // from the compressed data.
       return b.substr(0, b.size() / 2);
     },
     "cut short"},
    {"cut before the last byte",
     [](const Replay& r) {
       std::string b = replay::Write(r);
       return b.substr(0, b.size() - 1);
     },
     "cut short"},
    {"a byte changed in the compressed data",
     [](const Replay& r) {
       std::string b = replay::Write(r);
       // XOR with a nonzero value changes the byte whatever it was; a fixed value could happen to
       // match it.
       return Patched(b, b.size() / 2, static_cast<char>(b[b.size() / 2] ^ 0x5A));
     },
     "corrupted"},
    {"not a replay", [](const Replay&) { return std::string("just some text, not a replay at all"); },
     "not a replay file"},
    {"bytes after the end", [](const Replay& r) { return replay::Write(r) + "more"; }, "corrupted"},
    {"over 1 MiB compressed", [](const Replay& r) { return replay::Write(r) + std::string(1 << 20, '\0'); },
     "too large"},
    {"over two hours of play",
     [](Replay r) {
       // 7300 frames of one second make 7300 s, just over the 7200 s of two hours. The fixed frame
       // time is cleared because the frames no longer follow it.
       r.frames.assign(7300, r.frames.front());
       for (auto& f : r.frames) f.dt = 1.0;
       r.header.fixedFrameTime = 0;
       return replay::Write(r);
     },
     "too long"},
    {"a newer format", [](const Replay& r) { return Patched(replay::Write(r), 4, 3); }, "newer game"},
    {"an older format", [](const Replay& r) { return Patched(replay::Write(r), 4, 1); },
     "older format: format 1"},
    {"a ticket that is none",
     [](Replay r) {
       // The length is right, so only the content can give the ticket away.
       r.header.ticket = std::string(protocol::kRunTicketLength, '!');
       return replay::Write(r);
     },
     "corrupted: the run ticket is not one"},
    {"a head and a header of other lengths",
     [](const Replay& r) {
       std::string file = replay::Write(r);
       // Only the copy of the play time in the head changes; the header in the compressed data
       // keeps the recorded one.
       return Patched(file, 15, static_cast<char>(file[15] ^ 0x01));  // the head's play time
     },
     "corrupted: the head and the header claim different play times"},
    {"format 0", [](const Replay& r) { return Patched(replay::Write(r), 4, 0); }, "corrupted"},
    {"tables other than the ones named",
     [](Replay r) {
       // The header's digest stays that of the recorded tables, so one point of health is enough
       // to make them disagree.
       r.header.tables.enemies[0].eHealth += 1;
       return replay::Write(r);
     },
     "tables mismatch"},
    {"a character the tables lack",
     [](Replay r) {
       r.header.character = 7;
       return replay::Write(r);
     },
     "not in the tables"},
    {"an unknown platform",
     [](Replay r) {
       r.header.platform = "console";
       return replay::Write(r);
     },
     "unknown platform"},
    {"a frame of two seconds",
     [](Replay r) {
       r.header.fixedFrameTime = 0;
       r.frames[3].dt = 2.0;
       return replay::Write(r);
     },
     "time step out of range"},
    {"a payload that is not frames",
     [](const Replay&) {
       // The head and the compression are both valid, so the bytes unpack and the refusal comes
       // from parsing them as a header.
       return protocol::WriteReplayHead(replay::kFormatVersion, 0, "") + Compress(std::string(300, '\x7f'));
     },
     "cut short in the header"},
};

class BadReplay : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("ak-bad-replay-" + std::to_string(::getpid()));
    // The tables must be in place before the run is recorded from this folder.
    test::WriteQuickTables(dir_ / "Data", {1000, 12, 5000}, {1000, 12, 5000});
    test::RecordedRun run = test::RecordStageRun({.data = dir_});
    // The result has to be there, since a later test raises its score.
    ASSERT_TRUE(run.replay && run.replay->result);
    good_ = *run.replay;
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  // Every call overwrites the same file, so the cases have to run one after another. Returns the
  // exit code and leaves what the game wrote to stderr in err.
  static int Play(const std::string& bytes, std::string& err) {
    const fs::path file = dir_ / "case.akreplay";
    // The unnamed stream closes at the end of this statement, so the bytes are on disk before the
    // game opens the file.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    ::testing::internal::CaptureStderr();
    int code = test::RunWith({"--headless", "--replay", file.string()});
    err = ::testing::internal::GetCapturedStderr();
    return code;
  }

  static inline fs::path dir_;
  static inline Replay good_;
};

TEST_F(BadReplay, TheGoodOnePlays) {
  std::string err;
  EXPECT_EQ(Play(replay::Write(good_), err), 0) << err;
}

TEST_F(BadReplay, EachIsRefusedWithItsReason) {
  for (const BadCase& c : kCases) {
    const std::string bytes = c.make(good_);
    auto read = replay::Read(bytes);
    // An ASSERT, because the next line reads the error, which a successful read does not have.
    ASSERT_FALSE(read) << c.name;
    EXPECT_NE(read.error().message.find(c.reason), std::string::npos)
        << c.name << ": " << read.error().message;
    std::string err;
    // Exit code 2 is a refusal; 1 would mean the run was played and came out differently.
    EXPECT_EQ(Play(bytes, err), 2) << c.name;
    EXPECT_NE(err.find(c.reason), std::string::npos) << c.name << ": " << err;
  }
}

TEST_F(BadReplay, ARunThatComesOutOtherwiseThanRecordedExitsWithOne) {
  Replay claimed = good_;
  // The file stays well formed, so the reader accepts it and only playing the run shows the
  // difference.
  claimed.result->score += 1000;  // a score raised by hand
  std::string err;
  EXPECT_EQ(Play(replay::Write(claimed), err), 1);
  // The played result comes first, then the claimed one: a run that scored 500 would read "score
  // 500, recorded as" its wave and "score 1500".
  const std::string expected = "Replay: the run came out as wave " + std::to_string(good_.result->wave) +
                               ", score " + std::to_string(good_.result->score) + ", recorded as wave " +
                               std::to_string(claimed.result->wave) + ", score " +
                               std::to_string(claimed.result->score);
  EXPECT_NE(err.find(expected), std::string::npos) << err;
}

TEST_F(BadReplay, ACheckerWithOtherTablesRefusesIt) {
  replay::Tables theirs = good_.header.tables;
  theirs.stages[0].sWaveCount += 1;
  // The replay agrees with its own tables; it is refused only because the caller requires another
  // digest.
  auto read = replay::Read(replay::Write(good_), {.requiredTables = replay::TablesDigest(theirs)});
  ASSERT_FALSE(read);
  EXPECT_NE(read.error().message.find("tables mismatch: recorded with tables"), std::string::npos);
  // The same bytes pass once the required digest is the recording's own.
  EXPECT_TRUE(replay::Read(replay::Write(good_), {.requiredTables = good_.header.tablesDigest}));
}

TEST_F(BadReplay, OptionsThatWouldChangeTheRunAreRefusedBeside) {
  const std::string file = (dir_ / "good.akreplay").string();
  std::ofstream(file, std::ios::binary) << replay::Write(good_);
  // The first element spells out its type because the list's element type cannot be deduced from
  // bare braces.
  for (std::vector<std::string> extra : {std::vector<std::string>{"--autoplay"},
                                         {"--seed", "4"},
                                         {"--platform", "android"},
                                         {"--scene", "Stage"},
                                         {"--record", (dir_ / "again.akreplay").string()}}) {
    std::vector<std::string> args{"--headless", "--replay", file};
    args.insert(args.end(), extra.begin(), extra.end());
    ::testing::internal::CaptureStderr();
    // The replay itself is good, so the exit code comes from the added option alone.
    EXPECT_EQ(test::RunWith(args), 2) << extra[0];
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("excludes"), std::string::npos) << err;
  }
}

TEST_F(BadReplay, AMissingFileIsABadOption) {
  std::string err;
  ::testing::internal::CaptureStderr();
  // Nothing writes this file, and the message has to name the option that pointed to it.
  EXPECT_EQ(test::RunWith({"--headless", "--replay", (dir_ / "none.akreplay").string()}), 2);
  err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("--replay"), std::string::npos) << err;
}

}  // namespace
}  // namespace ak
