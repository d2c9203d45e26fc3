// A fixed set of short built-in runs, digested: their stage lines and replay files must come
// out the same to the bit on every processor and build. The runs use the quick tables, so
// tuning the shipped ones does not move the digest.
//
// After a change meant to alter play (a rule, the recorded format, the game's version), write
// the new value with
//   AK_UPDATE_DIGEST=1 ctest --preset asan -R DeterminismDigest
// and commit tests/replay/determinism_digest.txt.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/core/sha256.h"
#include "tests/autoplay/quick_tables.h"
#include "tests/replay/replay_run.h"

namespace ak {
namespace {

namespace fs = std::filesystem;

TEST(DeterminismDigest, BuiltInRunsDigestToTheCommittedValue) {
  const char* source = std::getenv("AK_SOURCE_DIR");
  ASSERT_NE(source, nullptr) << "AK_SOURCE_DIR names the source tree";
  const fs::path expectedFile = fs::path(source) / "tests/replay/determinism_digest.txt";
  const fs::path data = fs::temp_directory_path() / ("ak-digest-" + std::to_string(::getpid()));
  // Weak walkers in crowds (several kills a frame, bodies made and dropped), then a boss that
  // ends the run within seconds.
  test::WriteQuickTables(data / "Data", {2, 3, 40}, {1000, 12, 5000});
  std::string all;
  for (const char* platform : {"desktop", "android"}) {
    for (int character = 0; character < 3; ++character) {
      for (uint64_t seed : {7u, 8u}) {
        const std::string name = std::string(platform) + " character " + std::to_string(character) +
                                 " seed " + std::to_string(seed);
        test::RecordedRun run =
            test::RecordStageRun({.data = data, .platform = platform, .character = character, .seed = seed});
        ASSERT_TRUE(run.replay) << name;
        ASSERT_TRUE(run.replay->result) << name << ": the run did not end";
        all += name + "\n";
        for (const std::string& line : test::StageLines(run.log, run.replay->header.startFrame))
          all += line + "\n";
        all += ToHex(Sha256(replay::Write(*run.replay))) + "\n";
      }
    }
  }
  fs::remove_all(data);
  const std::string digest = ToHex(Sha256(all));
  if (std::getenv("AK_UPDATE_DIGEST")) {
    std::ofstream(expectedFile) << digest << "\n";
    GTEST_SKIP() << "wrote " << digest << " to " << expectedFile;
  }
  std::ifstream in(expectedFile);
  std::string expected;
  in >> expected;
  EXPECT_EQ(digest, expected)
      << "The built-in runs played differently from the committed digest. If the change "
         "was meant to alter play, write the new value with\n"
         "  AK_UPDATE_DIGEST=1 ctest --preset asan -R DeterminismDigest\n"
         "and commit tests/replay/determinism_digest.txt; otherwise the simulation lost "
         "its determinism (docs/replay.md, \"Inside the simulation\").";
}

}  // namespace
}  // namespace ak
