// The runs kept on the device until the game server takes them.
#include "data/pending_scores.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "data/run_id.h"
#include "data/server_exchange.h"
#include "protocol/forms.h"
#include "protocol/protocol.h"
#include "tests/support/test_engine.h"

namespace ak {
namespace {

namespace fs = std::filesystem;

// Gives each test a file path of its own in a temporary directory, with helpers to put exact bytes
// there and to see what was left.
class Kept : public test::TestEngine {
 protected:
  Kept() {
    std::random_device random;
    dir = fs::temp_directory_path() / ("ak-kept-" + std::to_string(random()));
    // The nested directory does not exist yet, so the first Save or Add has to create it.
    file = dir / "nested" / "scores.txt";
  }
  ~Kept() override {
    std::error_code ec;
    // With an error code the removal cannot throw out of the destructor.
    fs::remove_all(dir, ec);
  }
  void Write(const std::string& text) {
    // Creates the directory itself, because here the file is there before the code under test has
    // touched it. Writing replaces whatever the file held.
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }
  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::vector<fs::path> Files() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(file.parent_path())) out.push_back(e.path().filename());
    // Sorted, since the order of a directory listing is unspecified.
    std::sort(out.begin(), out.end());
    return out;
  }
  fs::path dir, file;
};

TEST_F(Kept, IdsOfAnyTextComeBackAsTheyWentIn) {
  // The scores include 0 and both ends of a 32-bit int; the lowest is written as a subtraction
  // because its digits alone do not fit an int. The last server URL is exactly as long as allowed:
  // 17 bytes of address and the rest filled up.
  std::vector<PendingScore> scores = {
      {"UTest", 0, "http://127.0.0.1:8077/", NewRunId()},
      {"Ana María", 120, "http://games.example/ak/", NewRunId()},
      {"tab\there\nnew line", 7, "http://127.0.0.1:8077/", "0123456789abcdef"},
      {"100%+&=", 2147483647, "https://x.example/?a=b&c", NewRunId()},
      {"long", -2147483647 - 1, "http://x.example/" + std::string(kMaxServerUrlBytes - 17, 'u'), NewRunId()}};
  ASSERT_TRUE(PendingScores::Save(file, scores));
  EXPECT_EQ(PendingScores::Load(file), scores);
  const PendingScore later{"later", 5, "http://127.0.0.1:8077/", NewRunId()};
  ASSERT_TRUE(PendingScores::Add(file, later));
  scores.push_back(later);
  EXPECT_EQ(PendingScores::Load(file), scores);
  // Remove tells two things apart: whether the call worked, and whether the run was there.
  // Removing a run twice is no failure, it just answers false.
  EXPECT_EQ(PendingScores::Remove(file, scores[1].runId).value(), true);
  EXPECT_EQ(PendingScores::Remove(file, scores[1].runId).value(), false) << "kept no more";
  // The vector follows each change made to the file, so the comparison also checks that the order
  // of the others is kept.
  scores.erase(scores.begin() + 1);
  EXPECT_EQ(PendingScores::Load(file), scores);
  EXPECT_EQ(Files(), (std::vector<fs::path>{"scores.txt", "scores.txt.lock"}))
      << "no temporary file is left behind";
  ASSERT_TRUE(PendingScores::Save(file, {}));
  EXPECT_EQ(Read(file), std::string(DurableQueue::kVersionLine) + "\n") << "nothing kept, the version alone";
  EXPECT_TRUE(PendingScores::Load(file).empty());
  EXPECT_TRUE(Errors().empty());
}

TEST_F(Kept, FilesOfOlderGamesAreReadAndWrittenAgainWithEveryRunNamed) {
  // The older lines hold score, user, server and perhaps a RunId, with no version line above them.
  // The present ones start with the RunId and end with the score.
  const std::string old = "12\tgood\thttp%3A%2F%2Fs%2F\n9\tAna+Mar%C3%ADa\ts\tabcdefghijklmnop\n";
  Write(old);
  const std::vector<PendingScore> read = PendingScores::Load(file);
  ASSERT_EQ(read.size(), 2u);
  // The new RunId is random, so it is compared with itself here and its form is checked on the
  // next line.
  EXPECT_EQ(read[0], (PendingScore{"good", 12, "http://s/", read[0].runId}));
  EXPECT_TRUE(protocol::IsRunId(read[0].runId)) << "named before it goes: " << read[0].runId;
  EXPECT_EQ(read[1], (PendingScore{"Ana María", 9, "s", "abcdefghijklmnop"})) << "a RunId it had stays";
  EXPECT_TRUE(Read(file).starts_with(std::string(DurableQueue::kVersionLine) + "\n")) << Read(file);
  // If the new name were not written back, each Load would make up another, and the server could
  // not tell a repeated upload from a new run.
  EXPECT_EQ(PendingScores::Load(file), read) << "the name is on the disk, so the next look finds the same";
  EXPECT_TRUE(Errors().empty());
}

TEST_F(Kept, ALineAsLongAsTheLongestServerUrlIsReadBack) {
  // Lines were once read only up to 4 KiB, and a long --server URL set every kept run aside.
  const std::string url = "http://x.example/" + std::string(kMaxServerUrlBytes - 17, '%');
  const PendingScore run{"Ana María", 5, url, NewRunId()};
  ASSERT_TRUE(PendingScores::Add(file, run));
  // With 2048 bytes allowed, the encoded part alone is 3 times 2031, or 6093 bytes.
  EXPECT_GT(Read(file).size(), 3 * (kMaxServerUrlBytes - 17));
  EXPECT_EQ(PendingScores::Load(file), std::vector<PendingScore>{run});
  // One byte more than allowed. The refusal comes back in the result and is not logged, which the
  // empty error list at the end checks.
  const Result<void> longer = PendingScores::Add(file, {"u", 1, url + "/", NewRunId()});
  ASSERT_FALSE(longer);
  EXPECT_NE(longer.error().message.find("server URL longer than 2048 bytes"), std::string::npos);
  EXPECT_FALSE(
      PendingScores::Add(file, {std::string(protocol::kMaxUserIdBytes + 1, 'u'), 1, "s", NewRunId()}));
  EXPECT_EQ(PendingScores::Load(file), std::vector<PendingScore>{run})
      << "what cannot be read back is not kept";
  EXPECT_TRUE(Errors().empty());
}

TEST_F(Kept, OnlyWhatFormEncodeWritesIsRead) {
  // The form's decoding is the shared one: "%54" is a 'T' that FormEncode never writes so.
  for (const char* user : {"U%54est", "a b", "%e9", "%G1"}) {
    // The version line, RunId, server and score are all in order, so the user id is the one thing
    // that can make the line unreadable.
    Write(std::string(DurableQueue::kVersionLine) + "\n" + NewRunId() + "\t" + user + "\ts\t1\n");
    EXPECT_TRUE(PendingScores::Load(file).empty()) << user;
  }
  // The counterpart: the same kind of line with the user written plainly is read.
  Write(std::string(DurableQueue::kVersionLine) + "\nabcdefghijklmnop\tUTest\ts\t1\n");
  EXPECT_EQ(PendingScores::Load(file), (std::vector<PendingScore>{{"UTest", 1, "s", "abcdefghijklmnop"}}));
}

TEST_F(Kept, WhatIsNoFileOfKeptRunsIsSetAsideUnread) {
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"a newer game's version", "agekeeper-kept-runs 2\nabcdefghijklmnop\tu\ts\t1\n"},
      {"a score that is no number",
       std::string(DurableQueue::kVersionLine) + "\nabcdefghijklmnop\tu\ts\tx\n"},
      {"a run named twice",
       std::string(DurableQueue::kVersionLine) + "\nabcdefghijklmnop\tu\ts\t1\nabcdefghijklmnop\tv\ts\t2\n"},
  };
  for (const Case& c : cases) {
    // Clears away the set-aside file of the case before, which would otherwise satisfy the check
    // below.
    fs::remove_all(file.parent_path());
    Write(c.text);
    const size_t runs = PendingScores::Load(file).size();
    // At most one and not none, because when a run is named twice its first line may still be
    // read.
    EXPECT_LE(runs, 1u) << c.what;
    EXPECT_TRUE(fs::exists(file.parent_path() / "scores.txt.damaged")) << c.what;
  }
  // A pipe in the file's place would hang a read for ever.
  fs::remove_all(file.parent_path());
  fs::create_directories(file.parent_path());
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  EXPECT_TRUE(PendingScores::Load(file).empty());
  // Looking whether a pipe exists does not open it, so the check itself cannot hang.
  EXPECT_TRUE(fs::exists(file.parent_path() / "scores.txt.damaged"));
}

TEST_F(Kept, ADamagedFileIsSetAsideAndItsReadableRunsStay) {
  // Ten lines, of which the first and the seventh can be read. The others are no line at all, a
  // score with a letter, a broken escape, an empty user, a missing server, a RunId that is too
  // short, a raw space and a field too many.
  const std::string damaged =
      "12\tgood\thttp%3A%2F%2Fs%2F\nnot a line\n12x\tbad\ts\n5\t%G1\ts\n7\t\ts\n8\tno server\n"
      "9\tAna+Mar%C3%ADa\ts\tabcdefghijklmnop\n3\tu\ts\tshort\n4\traw "
      "space\ts\n1\tu\ts\tabcdefghijklmnop\tmore\n";
  Write(damaged);
  const std::vector<PendingScore> readable = PendingScores::Load(file);
  ASSERT_EQ(readable.size(), 2u);
  // The first run had no RunId, so Load gave it one, which is why the value read is used on both
  // sides.
  EXPECT_EQ(readable[0], (PendingScore{"good", 12, "http://s/", readable[0].runId}));
  EXPECT_EQ(readable[1], (PendingScore{"Ana María", 9, "s", "abcdefghijklmnop"}));
  ASSERT_FALSE(Errors().empty());
  EXPECT_NE(Errors().front().find(
                "is damaged (line 2: not a run id, a user id, a server and a detail); set aside as"),
            std::string::npos)
      << Errors().front();
  EXPECT_EQ(Files(), (std::vector<fs::path>{"scores.txt", "scores.txt.damaged", "scores.txt.lock"}));
  EXPECT_EQ(Read(file.parent_path() / "scores.txt.damaged"), damaged) << "the damaged file is kept as it was";
  const size_t errors = Errors().size();
  // The same RunIds must come back, including the one just made up, so the fresh file has to hold
  // what the first Load returned.
  EXPECT_EQ(PendingScores::Load(file), readable) << "the fresh file reads cleanly";
  EXPECT_EQ(Errors().size(), errors);

  // The length of 7 is needed to get the null and the line break into the string; without it the
  // text would end after the server. A null in a line makes it unreadable.
  Write(std::string("1\tu\ts\0\n", 7));
  EXPECT_TRUE(PendingScores::Load(file).empty());
  // The name with the plain ending is already taken by the first damaged file, so the second gets
  // a number.
  EXPECT_TRUE(fs::exists(file.parent_path() / "scores.txt.damaged.1")) << "an earlier one is not overwritten";
}

TEST_F(Kept, AFileFarTooLargeIsSetAsideUnread) {
  // The size is that of a full list of longest lines, plus the version line with its line break,
  // plus one byte more.
  Write(std::string(
      PendingScores::kMaxKept * PendingScores::kMaxLineBytes + DurableQueue::kVersionLine.size() + 2, '7'));
  EXPECT_TRUE(PendingScores::Load(file).empty());
  // The file is moved away and no fresh one takes its place until the next Add, unlike a damaged
  // file with readable lines, which is written again at once.
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(fs::exists(file.parent_path() / "scores.txt.damaged"));
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_NE(Errors()[0].find("too large"), std::string::npos);
  const PendingScore next{"u", 1, "s", NewRunId()};
  ASSERT_TRUE(PendingScores::Add(file, next)) << "the next run is kept all the same";
  EXPECT_EQ(PendingScores::Load(file), std::vector<PendingScore>{next});
}

TEST_F(Kept, TheOldestGoWhenTooManyAreKeptEachWithALine) {
  std::vector<PendingScore> full;
  // The score doubles as the place in the list, so the scores at the ends show which runs were
  // dropped.
  for (int i = 0; i < static_cast<int>(PendingScores::kMaxKept); ++i)
    full.push_back({"u", i, "s", NewRunId()});
  ASSERT_TRUE(PendingScores::Save(file, full));
  // The list is full with scores 0 to 999. This Add pushes out score 0 and the next one score 1,
  // so the list then starts at 2 and ends at -2.
  ASSERT_TRUE(PendingScores::Add(file, {"u", -1, "s", NewRunId()}));
  ASSERT_TRUE(PendingScores::Add(file, {"u", -2, "s", NewRunId()}));
  auto kept = PendingScores::Load(file);
  ASSERT_EQ(kept.size(), PendingScores::kMaxKept);
  EXPECT_EQ(kept.front().score, 2);
  EXPECT_EQ(kept.back().score, -2);
  // One line for each dropped run; saving a list that is exactly full logs nothing.
  ASSERT_EQ(Errors().size(), 2u);
  EXPECT_EQ(Errors()[0], "Kept scores: at most 1000 runs are kept; the oldest, score 0 of u, is dropped");
  EXPECT_NE(Errors()[1].find("score 1 of u"), std::string::npos);
}

TEST_F(Kept, GamesThatShareTheFileLoseNoneOfEachOthersRuns) {
  // Together 100 runs, well below the limit of 1000, so a missing run cannot be one that was
  // dropped for age.
  constexpr int kGames = 4, kRuns = 25;
  std::vector<pid_t> games;
  for (int g = 0; g < kGames; ++g) {
    // Real processes and not threads, because the file is shared between running games and the
    // lock has to hold between them.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child must leave through _exit and not return: it would otherwise run the fixture's
      // destructor, which deletes the directory the others still write to, and go on with the
      // remaining tests. Add stands before the && below, so the later runs are still tried after
      // one has failed.
      bool all = true;
      for (int r = 0; r < kRuns; ++r)
        all = PendingScores::Add(file, {"u", g * 1000 + r, "s", NewRunId()}) && all;
      ::_exit(all ? 0 : 1);
    }
    games.push_back(pid);
  }
  for (pid_t pid : games) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A child killed by a signal fails the first half, one whose Add failed the second.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::vector<PendingScore> kept = PendingScores::Load(file);
  EXPECT_EQ(kept.size(), static_cast<size_t>(kGames * kRuns));
  // Scores are the game's number times 1000 plus the run's, so no two are alike: game 3 writes
  // 3000 to 3024. The list's size shows that nothing was lost, and the set's size that nothing is
  // there twice.
  std::set<int> scores;
  for (const PendingScore& k : kept) scores.insert(k.score);
  EXPECT_EQ(scores.size(), static_cast<size_t>(kGames * kRuns));
}

TEST(RunIds, AreLongRandomAndOfTheServersAlphabet) {
  const std::string a = NewRunId(), b = NewRunId();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_TRUE(protocol::IsRunId(a)) << a;
  EXPECT_NE(a, b);
  // The next lines go along the edges of what is allowed: 16 and 64 characters pass, 15 and 65 do
  // not.
  EXPECT_TRUE(protocol::IsRunId(std::string(16, 'a')));
  EXPECT_TRUE(protocol::IsRunId(std::string(64, '_') + ""));
  EXPECT_TRUE(protocol::IsRunId("AZaz09_-AZaz09_-"));
  EXPECT_FALSE(protocol::IsRunId(std::string(15, 'a')));
  EXPECT_FALSE(protocol::IsRunId(std::string(65, 'a')));
  // This and the next have the right length of 16, so the last character alone is what makes them
  // fail.
  EXPECT_FALSE(protocol::IsRunId("abcdefghijklmno+"));
  EXPECT_FALSE(protocol::IsRunId("abcdefghijklmno="));
  EXPECT_FALSE(protocol::IsRunId(""));
}

// A wrong refusal loses a run for good, while a wrong wait costs just another upload, so whatever
// is not clearly the server's own answer must come out as try later.
TEST(UploadVerdicts, OnlyTheServersOwnNoDropsARun) {
  using V = UploadVerdict;
  struct Case {
    const char* what;
    WebResponse answer;
    V verdict;
  };
  auto answer = [](long status, std::string text, bool incomplete = false, std::string error = "") {
    WebResponse r;
    // Status 0 means no answer came. A redirect such as 301 still counts as ok here, so the
    // verdict cannot rest on this flag alone.
    r.ok = status > 0 && status < 400 && !incomplete;
    r.status = status;
    r.text = std::move(text);
    r.incomplete = incomplete;
    r.error = std::move(error);
    return r;
  };
  // With status 200, a whole body of just 0 is a yes, while 1, or 0 with a line break, is a no.
  // Empty, long or foreign bodies wait. Of the 4xx answers, 408 and 429 wait and the other ones
  // listed refuse, but a 403 that was cut off waits as well.
  const Case cases[] = {
      {"yes", answer(200, "0"), V::kTaken},
      {"the protocol's no", answer(200, "1"), V::kRefused},
      {"a no with a line break", answer(200, "0\n"), V::kRefused},
      {"no answer", answer(0, "", false, "Couldn't connect to server"), V::kTryLater},
      {"a time-out after the status line", answer(200, "", true, "Operation timed out"), V::kTryLater},
      {"a yes cut off", answer(200, "0", true, "transfer closed"), V::kTryLater},
      {"an answer over the size limit", answer(200, std::string(100, '1'), true, "too large"), V::kTryLater},
      {"an empty body", answer(200, ""), V::kTryLater},
      {"a page in front of the server", answer(200, "<html>sign in to the wifi</html>"), V::kTryLater},
      {"bytes that are not text", answer(200, std::string("\x01\xff", 2)), V::kTryLater},
      {"a long text", answer(200, std::string(300, 'x')), V::kTryLater},
      {"moved", answer(301, "0"), V::kTryLater},
      {"to https", answer(308, ""), V::kTryLater},
      {"request time-out", answer(408, "slow"), V::kTryLater},
      {"rate limit", answer(429, "too many"), V::kTryLater},
      {"server error with a yes body", answer(500, "0"), V::kTryLater},
      {"store unavailable", answer(503, "store unavailable"), V::kTryLater},
      {"bad request", answer(400, "GameScore out of range"), V::kRefused},
      {"banned", answer(403, "user is banned"), V::kRefused},
      {"unknown user", answer(404, "unknown user"), V::kRefused},
      {"a 4xx cut off", answer(403, "ban", true, "transfer closed"), V::kTryLater},
  };
  for (const Case& c : cases) EXPECT_EQ(JudgeUpload(c.answer), c.verdict) << c.what;
}

TEST(UploadForm, CarriesTheRunIdLastAndOnlyWhenThereIsOne) {
  // The fields keep this fixed order, and the wave is 99 though the caller does not pass one.
  EXPECT_EQ(WebForm(protocol::ScoreUploadForm("Ana María", 12, "abcdefghijklmnop_-")).Encode(),
            "GameCode=1&UserId=Ana+Mar%C3%ADa&GameScore=12&GameWave=99&RunId=abcdefghijklmnop_-");
  // Without a RunId the whole field is left out, not sent with an empty value; a score of 0 is
  // still written.
  EXPECT_EQ(WebForm(protocol::ScoreUploadForm("u", 0, "")).Encode(),
            "GameCode=1&UserId=u&GameScore=0&GameWave=99");
}

}  // namespace
}  // namespace ak
