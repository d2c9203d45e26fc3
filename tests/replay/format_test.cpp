// The replay file: what is written reads back the same, digests and compression behave, and
// the replays folder keeps only the latest runs.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/core/compress.h"
#include "platform/core/sha256.h"
#include "replay/replay_format.h"
#include "replay/replay_recorder.h"

namespace ak::replay {
namespace {

namespace fs = std::filesystem;

TEST(Sha256, KnownDigests) {
  EXPECT_EQ(ToHex(Sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // Three bytes, the 0x80 marker and the eight length bytes fit one 64-byte block, the shortest
  // path with data in it.
  EXPECT_EQ(ToHex(Sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // 56 bytes: the length no longer fits the first padded block.
  EXPECT_EQ(ToHex(Sha256("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // A million bytes are 15625 whole blocks of 64, so nothing is left over and the padding takes a
  // block of its own.
  EXPECT_EQ(ToHex(Sha256(std::string(1000000, 'a'))),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Compress, RoundTripsAndRefusesWhatWouldInflatePastTheLimit) {
  const std::string text(200000, 'x');
  const std::string packed = Compress(text);
  EXPECT_LT(packed.size(), 1000u);
  // The limit is inclusive: 200000 bytes out with a limit of 200000 is accepted, and one less is
  // refused below.
  auto back = Decompress(packed, text.size());
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, text);
  auto bomb = Decompress(packed, text.size() - 1);
  ASSERT_FALSE(bomb);
  // The wording tells a refusal over size from one over damaged data, since the packed bytes are
  // the same good ones as above.
  EXPECT_NE(bomb.error().message.find("more than"), std::string::npos);
  // The limit is large enough here, so the refusal must come from the stream stopping before its
  // end.
  EXPECT_FALSE(Decompress(packed.substr(0, packed.size() / 2), text.size()));
  // A complete stream followed by more bytes is refused too, rather than having its tail ignored.
  EXPECT_FALSE(Decompress(packed + "junk", text.size()));
  EXPECT_FALSE(Decompress("not zlib at all", 100));
}

// Builds a replay with varied values for the tests below. Numbers that have no exact binary form
// and frames that differ from their neighbours make a lossy encoding show.
Replay Sample() {
  Replay r;
  Header& h = r.header;
  h.gameVersion = "0.1.0";
  h.platform = "android";
  h.character = 2;
  h.userId = "UTest";
  // This value needs all 64 bits: a trip through a double would lose its low ones.
  h.seed = 0xDEADBEEFCAFEF00Dull;
  h.tables.chars = {{"Spear", "Normal", 1.5f, 10, 100, 0.25f},
                    {"Axe", "Normal", 1, 20, 120, 0},
                    {"Bow", "Ranged", 2, 8, 80, 0.1f}};
  // The last two rows stay at their defaults, so empty names and default values pass through the
  // encoding as well.
  h.tables.weapons = {{"Spear", "Throw", 0.3f, 9, 10, 0.5f, 50, 12, 0.2f}, {}, {}};
  h.tables.enemies = {{"Raider", "Normal", 10, 10, 0, 5, 1, 1, 50}};
  h.tables.stages = {{0, 0, 0, 5, 6, 5, 0.9f}, {0, 1, 0, 5, 6, 5, 0.9f}};
  // The digest is computed from the tables, so it has to come after they are filled in.
  h.tablesDigest = TablesDigest(h.tables);
  h.startFrame = 412;
  h.startTime = 6.8833333333333;
  h.physicsDebt = 0.0066666667;
  // Zero means that each frame carries its own time, which the differing frame times below rely
  // on.
  h.fixedFrameTime = 0;
  Frame still{0.0167, {}};
  Frame moving{0.0166, {}};
  // Bits 3 and 1 give 10. Having them in both masks makes this the frame in which the keys went
  // down.
  moving.input.held = 1u << 3 | 1u << 1;
  moving.input.down = 1u << 3 | 1u << 1;
  moving.input.horizontal = 1;
  moving.input.vertical = -0.7071f;
  // Two events in one frame with different pointer ids, one of them at a negative x, so neither
  // the count, the id nor the sign may be dropped.
  moving.input.pointers = {{PointerEvent::Kind::kDown, {1740, 900}, 0},
                           {PointerEvent::Kind::kMove, {-12, 1100}, 3}};
  Frame tapped = moving;
  tapped.dt = 1.0 / 60;  // not a whole number of quanta: kept as it is
  tapped.input.down = 0;
  tapped.input.up = 1u << 1;  // pressed and released within the frame
  tapped.input.focusLost = true;
  tapped.input.pointers = {{PointerEvent::Kind::kUp, {1740, 900}, 0}};
  // The quiet frame comes back after the busy ones: a reader that carried input over from the
  // frame before would fail at index 3.
  r.frames = {still, moving, tapped, still};
  r.result = RunResult{3, 4200};
  return r;
}

TEST(ReplayFormat, WhatIsWrittenReadsBackTheSame) {
  const Replay r = Sample();
  auto back = Read(Write(r));
  ASSERT_TRUE(back) << back.error().message;
  const Header& h = back->header;
  EXPECT_EQ(h.gameVersion, "0.1.0");
  EXPECT_EQ(h.platform, "android");
  EXPECT_EQ(h.character, 2);
  EXPECT_EQ(h.userId, "UTest");
  EXPECT_EQ(h.seed, r.header.seed);
  EXPECT_EQ(h.tablesDigest, r.header.tablesDigest);
  // Comparing the encodings covers the tables in one go, but a field that EncodeTables left out
  // would go unnoticed, so two fields are also compared directly.
  EXPECT_EQ(EncodeTables(h.tables), EncodeTables(r.header.tables));
  EXPECT_EQ(h.tables.chars[2].cName, "Bow");
  EXPECT_EQ(h.tables.chars[0].cRecovery, 0.25f);
  EXPECT_EQ(h.startFrame, 412);
  // Exact equality is meant: a playback starts from this time, so rounding it would shift what
  // follows.
  EXPECT_EQ(h.startTime, r.header.startTime);
  EXPECT_EQ(h.physicsDebt, r.header.physicsDebt);
  // Sample leaves frameCount alone, so the 4 comes from writing and reading the four frames.
  EXPECT_EQ(h.frameCount, 4);
  ASSERT_EQ(back->frames.size(), r.frames.size());
  for (size_t i = 0; i < r.frames.size(); ++i) {
    EXPECT_EQ(back->frames[i].dt, r.frames[i].dt) << i;
    EXPECT_TRUE(back->frames[i].input == r.frames[i].input) << i;
  }
  EXPECT_EQ(back->result, r.result);
}

TEST(ReplayFormat, AnUnfinishedRunHasNoResult) {
  Replay r = Sample();
  r.result.reset();
  auto back = Read(Write(r));
  ASSERT_TRUE(back);
  // A missing result has to stay missing, not come back as wave 0 and score 0.
  EXPECT_FALSE(back->result);
}

TEST(ReplayFormat, TenMinutesOfSteadyPlayTakeLittleRoom) {
  Replay r = Sample();
  r.frames.clear();
  // 36000 frames are 600 seconds at 60 a second. The header has no fixed time, so the steady frame
  // times must compress to less than one byte for 18 frames.
  for (int i = 0; i < 36000; ++i) r.frames.push_back({1.0 / 60, {}});
  EXPECT_LT(Write(r).size(), 2000u);
}

TEST(ReplaysFolder, KeepsTheLatestRunsOnly) {
  const fs::path folder = fs::temp_directory_path() / ("ak-replays-kept-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  // What a game killed inside its write left: gone once the next run is kept.
  const pid_t child = ::fork();
  // The child leaves without running the test program's exit handlers. Once it has been waited
  // for, its pid stands for a process that is gone, and the leftover's name below carries that
  // pid.
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  fs::create_directories(folder);
  std::ofstream(folder / ("20260101T000000Z-1-0001.akreplay.new." + std::to_string(child) + ".0")) << "part";
  std::vector<fs::path> written;
  for (int i = 0; i < 23; ++i) {
    // The bytes are stored as given, without being checked as a replay. Runs kept within the same
    // second still need names of their own, or fewer than 20 files would remain.
    auto file = KeepReplay(folder, "run " + std::to_string(i), 20);
    ASSERT_TRUE(file) << file.error().message;
    written.push_back(*file);
  }
  int count = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    // The leftover's name ends in ".0", so this also fails if it is still there.
    EXPECT_EQ(entry.path().extension(), ".akreplay");
    ++count;
  }
  EXPECT_EQ(count, 20);
  // 23 runs with room for 20 drop the first three, indexes 0 to 2, even when they were written
  // moments apart.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(fs::exists(written[i])) << i;
  for (int i = 3; i < 23; ++i) EXPECT_TRUE(fs::exists(written[i])) << i;
  std::ifstream last(written.back());
  std::string text((std::istreambuf_iterator<char>(last)), {});
  EXPECT_EQ(text, "run 22");
  fs::remove_all(folder);
}

// Earlier games wrote "<name>.akreplay.part" and renamed it: a kill in between left the run's
// only copy there. The next kept run brings a whole one back under its name and removes a part.
TEST(ReplaysFolder, AWholeReplayLeftUnderItsPartNameIsKeptAndAPartRemoved) {
  const fs::path folder = fs::temp_directory_path() / ("ak-replays-parts-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const std::string whole = Write(Sample());
  const fs::path found = folder / "20260101T000000Z-1-0001.akreplay";
  std::ofstream(found.string() + ".part", std::ios::binary) << whole;
  // Half a file cannot be read as a replay. Its different number keeps the two outcomes apart.
  std::ofstream(folder / "20260101T000000Z-1-0002.akreplay.part", std::ios::binary)
      << whole.substr(0, whole.size() / 2);
  ASSERT_TRUE(KeepReplay(folder, whole, 20));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  // A directory is listed in no fixed order. Sorted, the restored run's older date puts it before
  // the one just kept.
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0], found.filename());
  EXPECT_EQ(names[1].find(".part"), std::string::npos) << names[1];
  auto back = ReadFile(found.string());
  ASSERT_TRUE(back) << back.error().message;
  // Writing what was read must give the same bytes, so the restored file is complete and not
  // merely readable.
  EXPECT_EQ(Write(*back), whole);
  fs::remove_all(folder);
}

}  // namespace
}  // namespace ak::replay
