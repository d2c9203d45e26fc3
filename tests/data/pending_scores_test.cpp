// The scores kept on the device while the game server cannot take them.
#include "data/pending_scores.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "tests/support/test_engine.h"

namespace ak {
namespace {

class Kept : public test::TestEngine {
 protected:
  Kept() {
    std::random_device random;
    dir = std::filesystem::temp_directory_path() / ("ak-kept-" + std::to_string(random()));
    file = dir / "nested" / "scores.txt";
  }
  ~Kept() override {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::filesystem::path dir, file;
};

TEST_F(Kept, IdsOfAnyTextComeBackAsTheyWentIn) {
  std::vector<PendingScore> scores = {{"UTest", 0, "http://127.0.0.1:8077/"},
                                      {"Ana María", 120, "http://games.example/ak/"},
                                      {"tab\there\nnew line", 7, "http://127.0.0.1:8077/"},
                                      {"100%+&=", 2147483647, "https://x.example/?a=b&c"}};
  ASSERT_TRUE(PendingScores::Save(file, scores));
  EXPECT_EQ(PendingScores::Load(file), scores);
  PendingScores::Add(file, {"later", 5, "http://127.0.0.1:8077/"});
  scores.push_back({"later", 5, "http://127.0.0.1:8077/"});
  EXPECT_EQ(PendingScores::Load(file), scores);
  ASSERT_TRUE(PendingScores::Save(file, {}));
  EXPECT_FALSE(std::filesystem::exists(file)) << "nothing kept, no file";
}

TEST_F(Kept, UnreadableLinesAreLoggedAndSkipped) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file)
      << "12\tgood\thttp%3A%2F%2Fs%2F\nnot a line\n12x\tbad\ts\n5\t%G1\ts\n7\t\ts\n8\tno server\n"
         "9\tAna+Mar%C3%ADa\ts\n";
  EXPECT_EQ(PendingScores::Load(file),
            (std::vector<PendingScore>{{"good", 12, "http://s/"}, {"Ana María", 9, "s"}}));
  EXPECT_EQ(Errors().size(), 5u);
  EXPECT_NE(Errors().front().find(":2: not a score, a user id and a server"), std::string::npos)
      << Errors().front();
}

TEST_F(Kept, TheOldestGoWhenTooManyAreKept) {
  for (int i = 0; i < static_cast<int>(PendingScores::kMaxKept) + 3; ++i)
    PendingScores::Add(file, {"u", i, "s"});
  auto kept = PendingScores::Load(file);
  ASSERT_EQ(kept.size(), PendingScores::kMaxKept);
  EXPECT_EQ(kept.front().score, 3);
}

TEST(KeptAnswers, OnlyFailuresTheServerCouldStillTakeAreWorthKeeping) {
  struct Case {
    WebResponse answer;
    bool keep;
  };
  const Case cases[] = {{{false, 0, "", "Couldn't connect to server"}, true},
                        {{false, 503, "busy", "HTTP/1.1 503"}, true},
                        {{false, 500, "0", "HTTP/1.1 500"}, true},
                        {{false, 403, "banned", "HTTP/1.1 403"}, false},
                        {{true, 200, "1", ""}, false},
                        {{true, 200, "0", ""}, false}};
  for (const Case& c : cases) EXPECT_EQ(PendingScores::WorthKeeping(c.answer), c.keep) << c.answer.status;
}

}  // namespace
}  // namespace ak
