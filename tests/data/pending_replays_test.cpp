// Replays kept on the device until the game server takes them, and their sender: after the
// score, with the score's RunId, again after a wait when the server may still take it.
#include "data/pending_replays.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "data/pending_scores.h"
#include "data/run_id.h"
#include "data/server_exchange.h"
#include "platform/net/account_keys.h"
#include "platform/net/http_client.h"
#include "platform/net/web_form.h"
#include "protocol/base64.h"
#include "tests/support/stand_in_server.h"
#include "tests/support/test_engine.h"

namespace ak {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Answer = test::StandInServer::Answer;

// Bytes of every value, as a compressed file has them.
std::string SomeReplay(size_t size, unsigned seed) {
  // A fixed seed gives the same bytes on each run, so a failure can be repeated, while two seeds
  // give bodies that differ, so replays mixed up with each other would show.
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

// Binary mode keeps line ends as they are on the disk. A file that cannot be opened reads as an
// empty string, so a missing file shows as a failed comparison and not as an error here.
std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Gives each test a folder of its own under the system's temporary directory. The constructor only
// makes up the paths; the folder appears when a test or the first Add creates it, so that step is
// tested too.
class KeptReplays : public test::TestEngine {
 protected:
  KeptReplays() {
    std::random_device random;
    dir = fs::temp_directory_path() / ("ak-kept-replays-" + std::to_string(random()));
    folder = dir / "pending_replays";
    scores = dir / "scores.txt";
  }
  ~KeptReplays() override {
    // The error code overload reports a failure instead of throwing, which a destructor must not
    // do. A directory that was never created counts as nothing removed.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::vector<std::string> Files() const {
    std::vector<std::string> out;
    // The iterator throws when the folder does not exist, so call this after something was kept.
    // Directory order is unspecified, hence the sort below.
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  fs::path dir, folder, scores;
};

TEST_F(KeptReplays, AReplayAndItsLineComeBackAsTheyWentInAndLeaveTogether) {
  const PendingReplay a{NewRunId(), "Ana María", "http://127.0.0.1:8077/"};
  // Tab and newline separate the fields and lines of the list, and the other signs have a meaning
  // in form encoding, so this user comes back whole only if the list escapes them.
  const PendingReplay b{NewRunId(), "tab\there\nnew line 100%+&=", "https://x.example/?a=b&c"};
  // The second replay is exactly as large as allowed; the next test goes one byte over.
  const std::string bytesA = SomeReplay(5000, 1), bytesB = SomeReplay(PendingReplays::kMaxReplayBytes, 2);
  ASSERT_TRUE(PendingReplays::Add(folder, a, bytesA));
  ASSERT_TRUE(PendingReplays::Add(folder, b, bytesB));
  // Load gives the replays in the order they were added, which the sender relies on to send the
  // oldest first.
  EXPECT_EQ(PendingReplays::Load(folder), (std::vector<PendingReplay>{a, b}));
  EXPECT_EQ(PendingReplays::Bytes(folder, a.runId), bytesA);
  EXPECT_EQ(PendingReplays::Bytes(folder, b.runId), bytesB);
  std::vector<std::string> files{a.runId + ".akreplay", b.runId + ".akreplay", "pending.txt",
                                 "pending.txt.lock", "replays.lock"};
  // Run ids are random, so which of the two files sorts first changes from run to run.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(Files(), files) << "no temporary file is left behind";
  ASSERT_TRUE(PendingReplays::Remove(folder, a.runId));
  EXPECT_EQ(PendingReplays::Load(folder), std::vector<PendingReplay>{b});
  EXPECT_FALSE(fs::exists(PendingReplays::FileOf(folder, a.runId)));
  ASSERT_TRUE(PendingReplays::Remove(folder, b.runId));
  // The list and both lock files outlive the last replay; what goes is the replay's own file.
  EXPECT_EQ(Files(), (std::vector<std::string>{"pending.txt", "pending.txt.lock", "replays.lock"}));
  EXPECT_EQ(Read(folder / "pending.txt"), std::string(DurableQueue::kVersionLine) + "\n") << "nothing kept";
  EXPECT_TRUE(Errors().empty());
}

TEST_F(KeptReplays, WhatNoServerWouldTakeIsNotKept) {
  // One byte over the limit. Each of these four calls breaks one rule, and the count at the end
  // expects one logged error for each.
  EXPECT_FALSE(PendingReplays::Add(folder, {NewRunId(), "u", "s"},
                                   SomeReplay(PendingReplays::kMaxReplayBytes + 1, 3)));
  EXPECT_FALSE(PendingReplays::Add(folder, {"short", "u", "s"}, "bytes")) << "a RunId names the file";
  // Used as a file name, this id would lead out of the folder, so the check on the RunId has to
  // come before a path is built from it.
  EXPECT_FALSE(PendingReplays::Add(folder, {"../../../../etc/passwd", "u", "s"}, "bytes"));
  EXPECT_FALSE(PendingReplays::Add(folder, {NewRunId(), "", "s"}, "bytes"));
  EXPECT_TRUE(PendingReplays::Load(folder).empty());
  EXPECT_EQ(Errors().size(), 4u);
}

TEST_F(KeptReplays, ADamagedListIsSetAsideAndItsReadableReplaysStay) {
  const std::string good = NewRunId(), twice = NewRunId();
  fs::create_directories(folder);
  // Both replays need a file on the disk, because Load drops a line whose file is gone and the
  // test would then not show what the damage alone does.
  for (const std::string& id : {good, twice}) std::ofstream(PendingReplays::FileOf(folder, id)) << id;
  // Eight lines without a version line. The first and the fourth can be read. The others have no
  // fields, a RunId that is too short, a RunId already used, a broken escape, a field too many and
  // an empty user. For the RunId named twice the first line wins, so user u stays and v goes.
  const std::string damaged = good + "\tAna+Mar%C3%ADa\thttp%3A%2F%2Fs%2F\n" + "not a line\n" +
                              "short\tu\ts\n" + twice + "\tu\ts\n" + twice + "\tv\ts\n" + NewRunId() +
                              "\t%G1\ts\n" + NewRunId() + "\tu\ts\tmore\n" + NewRunId() + "\t\ts\n";
  std::ofstream(folder / "pending.txt") << damaged;
  const std::vector<PendingReplay> readable{{good, "Ana María", "http://s/"}, {twice, "u", "s"}};
  EXPECT_EQ(PendingReplays::Load(folder), readable);
  ASSERT_FALSE(Errors().empty());
  EXPECT_NE(Errors().front().find(
                "is damaged (line 2: not a run id, a user id, a server and a detail); set aside as"),
            std::string::npos)
      << Errors().front();
  EXPECT_EQ(Read(folder / "pending.txt.damaged"), damaged) << "the damaged list is kept as it was";
  // The count is taken after the first Load, so the second must add nothing: the list was written
  // afresh with the two readable lines.
  const size_t errors = Errors().size();
  EXPECT_EQ(PendingReplays::Load(folder), readable) << "the fresh list reads cleanly";
  EXPECT_EQ(Errors().size(), errors);
}

TEST_F(KeptReplays, ALineWithoutItsFileAndAFileWithoutItsLineAreBothCleanedAway) {
  const PendingReplay kept{NewRunId(), "u", "s"}, lost{NewRunId(), "v", "s"};
  ASSERT_TRUE(PendingReplays::Add(folder, kept, "kept"));
  ASSERT_TRUE(PendingReplays::Add(folder, lost, "lost"));
  // Taking the file away behind the list's back leaves a line that points to nothing.
  fs::remove(PendingReplays::FileOf(folder, lost.runId));
  // What a crash between a file and its line leaves.
  const std::string stray = NewRunId();
  std::ofstream(PendingReplays::FileOf(folder, stray)) << "stray";
  // ... and what a kill in the middle of a write leaves.
  std::ofstream(folder / (stray + ".akreplay.new.12345")) << "half a replay";
  // Temporary names end in .new and a number, for replay files and for the list alike; Load has to
  // clear both kinds.
  std::ofstream(folder / "pending.txt.new.12345") << "half a list";
  EXPECT_EQ(PendingReplays::Load(folder), std::vector<PendingReplay>{kept});
  // A lost replay is reported with its user, since a run someone played is gone. The three stray
  // files are removed without a message, so this is the whole list of errors.
  EXPECT_EQ(Errors(),
            std::vector<std::string>{"Kept replays: the replay of a run of v is gone from the device"});
  std::vector<std::string> left{kept.runId + ".akreplay", "pending.txt", "pending.txt.lock", "replays.lock"};
  std::sort(left.begin(), left.end());
  EXPECT_EQ(Files(), left) << "the stray files are gone";
  EXPECT_EQ(PendingReplays::Load(folder), std::vector<PendingReplay>{kept});
  EXPECT_EQ(Errors().size(), 1u) << "the list was written again without the lost line";
}

TEST_F(KeptReplays, TheOldestGoWhenTooManyAreKeptWithTheirFiles) {
  std::vector<PendingReplay> added;
  // With a limit of 100 this adds u0 to u101. The last two calls each push out the oldest and
  // still succeed, so 100 are left, from u2 to u101.
  for (size_t i = 0; i < PendingReplays::kMaxKept + 2; ++i) {
    added.push_back({NewRunId(), "u" + std::to_string(i), "s"});
    ASSERT_TRUE(PendingReplays::Add(folder, added.back(), "r"));
  }
  const std::vector<PendingReplay> kept = PendingReplays::Load(folder);
  ASSERT_EQ(kept.size(), PendingReplays::kMaxKept);
  EXPECT_EQ(kept.front(), added[2]);
  EXPECT_EQ(kept.back(), added.back());
  // Dropping the line alone would leave a file that no line names, so the file must go with it.
  EXPECT_FALSE(fs::exists(PendingReplays::FileOf(folder, added[0].runId)));
  EXPECT_FALSE(fs::exists(PendingReplays::FileOf(folder, added[1].runId)));
  EXPECT_EQ(Errors(),
            (std::vector<std::string>{"Kept replays: at most 100 are kept; the oldest, of u0, is dropped",
                                      "Kept replays: at most 100 are kept; the oldest, of u1, is dropped"}));
}

TEST(ReplayUploadForm, CarriesTheFieldsInOrderAndTheFileInPaddedBase64) {
  // The length is given because the bytes hold nulls, at which a plain literal would end. Ten
  // bytes make three full groups and one byte over, so the Base64 has 16 characters and ends in
  // two padding signs.
  const std::string bytes("AKRP\x01\x00\x00\x00\xfb\xff", 10);
  const WebForm form(
      protocol::ReplayUploadForm("Ana María", "abcdefghijklmnop_-", protocol::Base64Encode(bytes)));
  // The slash and the equals signs of Base64 must be escaped once more in the form body; Fields,
  // checked below, still holds them as they are.
  EXPECT_EQ(form.Encode(), "GameCode=1&UserId=Ana+Mar%C3%ADa&RunId=abcdefghijklmnop_-&Replay=" +
                               FormEncode(protocol::Base64Encode(bytes)));
  EXPECT_EQ(form.Fields().back().second, "QUtSUAEAAAD7/w==");
}

// Stands in for the recorder: the run that just ended, once.
class OneRun : public EngineSystem, public FinishedRunReplays {
 public:
  explicit OneRun(std::string bytes) : bytes_(std::move(bytes)) {}
  // The exchange hands the bytes out and leaves nothing behind, so a second call returns an empty
  // optional.
  std::optional<std::string> TakeFinishedRun() override { return std::exchange(bytes_, std::nullopt); }

 private:
  std::optional<std::string> bytes_;
};

// An empty component for the tests to start the sender's sequence on.
class Host : public Component {};

class ReplaySender : public KeptReplays {
 protected:
  ReplaySender() {
    InstallHttpClient(engine);
    engine.settings().Set("server", server.Url());
    engine.settings().Set("pending_scores_file", scores.string());
    engine.settings().Set("pending_replays_folder", folder.string());
    host = engine.CreateObject("Host")->AddComponent<Host>();
  }
  // This starts the sending and returns; the test then has to step the engine for it to get on.
  void Send() { host->StartSequence(PendingReplays::SendAll()); }
  template <class Pred>
  bool StepUntil(Pred done) {
    // The limit is real time, not engine time, because the transfers go through a real local
    // server. The short sleep in the loop gives them time to move on between steps.
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!done() && std::chrono::steady_clock::now() < end) {
      Step();
      std::this_thread::sleep_for(1ms);
    }
    // Asked once more, so that a condition met by the very last step still counts.
    return done();
  }
  PendingReplay Keep(const std::string& bytes, const std::string& server) {
    PendingReplay r{NewRunId(), "Ana María", server};
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(PendingReplays::Add(folder, r, bytes));
    return r;
  }

  test::StandInServer server;
  Ref<Host> host;
};

TEST_F(ReplaySender, TheFinishedRunIsKeptUnderItsScoresRunIdAndSentAsTheFileWasWritten) {
  const std::string bytes = SomeReplay(40000, 4);
  engine.AddSystem<OneRun>(bytes);
  const PendingReplay run{NewRunId(), "Ana María", server.Url()};
  PendingReplays::KeepFinishedRun(run);
  PendingReplays::KeepFinishedRun({NewRunId(), "Ana María", server.Url()});
  ASSERT_EQ(PendingReplays::Load(folder), std::vector<PendingReplay>{run}) << "one run, one replay";
  // The key this device keeps for the run's server and user goes with it, and no other.
  const std::string key(64, 'c');
  const std::filesystem::path keys = account_keys::File(engine.settings());
  // Two of the three keys are decoys: this one has the right user and another server, the last one
  // the right server and a user id that is the start of the right one. Each key repeats a
  // different letter, so a wrong choice shows in the comparison.
  ASSERT_TRUE(account_keys::Keep(keys, "http://elsewhere.example/", "Ana María", std::string(64, 'd')));
  ASSERT_TRUE(account_keys::Keep(keys, server.Url(), "Ana María", key));
  ASSERT_TRUE(account_keys::Keep(keys, server.Url(), "Ana", std::string(64, 'e')));
  Send();
  ASSERT_TRUE(StepUntil([&] { return Logged("Replay Upload Success"); }))
      << ::testing::PrintToString(Messages());
  ASSERT_EQ(server.ReplayUploads().size(), 1u);
  const test::StandInServer::ReplayUpload sent = server.ReplayUploads().front();
  EXPECT_EQ(sent.userId, "Ana María");
  EXPECT_EQ(sent.runId, run.runId);
  EXPECT_EQ(sent.key, key);
  EXPECT_EQ(protocol::Base64Decode(sent.replay), bytes);
  EXPECT_TRUE(sent.body.starts_with("GameCode=1&UserId=Ana+Mar%C3%ADa&RunId=" + run.runId + "&Replay="))
      << sent.body.substr(0, 80);
  EXPECT_TRUE(PendingReplays::Load(folder).empty());
  EXPECT_TRUE(server.Uploads().empty()) << "the score is not sent again";
}

TEST_F(ReplaySender, AReplayWaitsWhileItsScoreIsKeptAndGoesOnceTheScoreIsTaken) {
  const PendingReplay r = Keep("replay", server.Url());
  // The score carries the same RunId as the replay, and that is what ties the two together and
  // holds the replay back.
  ASSERT_TRUE(PendingScores::Add(scores, {r.userId, 10, server.Url(), r.runId}));
  Send();
  StepSeconds(5);
  EXPECT_TRUE(server.ReplayUploads().empty()) << "sent before its score was taken";
  {
    // Marks the score as on its way until the block ends. The score leaves the list inside the
    // block, so for these ten seconds the mark alone holds the replay back.
    PendingScores::InFlight upload(r.runId);
    ASSERT_TRUE(PendingScores::Remove(scores, r.runId));
    StepSeconds(10);
    EXPECT_TRUE(server.ReplayUploads().empty()) << "sent while its score was on its way";
  }
  // No second Send is needed: the sequence started above is still waiting and goes on once the
  // mark is gone.
  ASSERT_TRUE(StepUntil([&] { return Logged("Replay Upload Success"); }));
  EXPECT_EQ(server.ReplayUploads().size(), 1u);
  EXPECT_TRUE(PendingReplays::Load(folder).empty());
}

TEST_F(ReplaySender, AReplayTheServerMayStillTakeIsSentAgainAfterWaitsThatDouble) {
  server.SetReplayAnswer(Answer::kUnavailable);
  const PendingReplay r = Keep("replay", server.Url());
  const PendingReplay elsewhere = Keep("other", "http://elsewhere.example/");
  Send();
  std::vector<double> at;
  // Each pass waits for one more upload than has been noted and records the engine's time when it
  // arrives.
  while (at.size() < 4 && StepUntil([&] { return server.ReplayUploads().size() > at.size(); }))
    at.push_back(engine.clock().Time());
  ASSERT_EQ(at.size(), 4u);
  // The gaps between four attempts are 1, 2 and 4 seconds, from 1 shifted left by 0, 1 and 2. The
  // tolerance leaves room for the steps and for the transfer itself.
  for (size_t i = 1; i < at.size(); ++i) EXPECT_NEAR(at[i] - at[i - 1], 1 << (i - 1), 0.3) << "wait " << i;
  EXPECT_TRUE(Logged("Replay Upload Failed: HTTP/1.1 503 Service Unavailable"));
  EXPECT_TRUE(Logged("Replay kept for later: next try in 2 s"));
  // The replay for the other server stays in the list untouched; it is neither sent here nor
  // dropped.
  EXPECT_EQ(PendingReplays::Load(folder), (std::vector<PendingReplay>{r, elsewhere}));

  server.SetReplayAnswer(Answer::kYes);
  ASSERT_TRUE(StepUntil([&] { return Logged("Replay Upload Success"); }));
  for (const auto& u : server.ReplayUploads()) EXPECT_EQ(u.runId, r.runId) << "only this server's replays";
  EXPECT_EQ(PendingReplays::Load(folder), std::vector<PendingReplay>{elsewhere});
}

TEST_F(ReplaySender, TheServersRefusalDropsTheReplayAndTheNextOneGoes) {
  server.SetReplayAnswer(Answer::kBadRequest);
  const PendingReplay refused = Keep("first", server.Url());
  const PendingReplay next = Keep("second", server.Url());
  Send();
  ASSERT_TRUE(StepUntil([&] { return server.ReplayUploads().size() == 2; }));
  // Long enough for a repeat to show, since the first wait after a failure is about one second.
  StepSeconds(3);
  ASSERT_EQ(server.ReplayUploads().size(), 2u) << "a refused replay is not sent again";
  EXPECT_EQ(server.ReplayUploads()[0].runId, refused.runId);
  EXPECT_EQ(server.ReplayUploads()[1].runId, next.runId);
  // Both replays are refused, so the line appears twice. A refusal of the first must not stop the
  // second from being tried.
  EXPECT_EQ(Count("Replay not kept: the server refused it"), 2);
  EXPECT_TRUE(Logged("Replay Upload Failed: HTTP/1.1 400 Bad Request"));
  EXPECT_TRUE(PendingReplays::Load(folder).empty());
}

}  // namespace
}  // namespace ak
