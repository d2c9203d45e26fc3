// A store that fails every call: each script must answer 503 with a reason, never "0",
// and the server must keep serving.
#include <fstream>
#include <functional>

#include "protocol/base64.h"
#include "protocol/replay_head.h"
#include "support.hpp"

namespace ak::server::test {
namespace {

// Overrides each call a script can make on a store and fails it at once, with no state of its own.
// A call newly added to Store as pure virtual needs a line here too, or this class stays abstract
// and the tests do not build.
class BrokenStore final : public Store {
 public:
  Result<void> migrate() override { return fail(); }
  Result<int> schema_version() override { return fail(); }
  Result<std::optional<UserRecord>> find_user(std::string_view) override { return fail(); }
  Result<Registration> register_user(std::string_view, std::string_view) override { return fail(); }
  Result<bool> set_key_hash(std::string_view, std::string_view) override { return fail(); }
  Result<bool> clear_key_hash(std::string_view) override { return fail(); }
  Result<bool> rename_user(std::string_view, std::string_view) override { return fail(); }
  Result<bool> set_banned(std::string_view, bool) override { return fail(); }
  Result<RunOutcome> record_run(std::string_view, std::int64_t, std::int64_t, std::string_view) override {
    return fail();
  }
  Result<RunOutcome> submit_best(std::string_view, std::int64_t) override { return fail(); }
  Result<std::vector<UserRecord>> list_users() override { return fail(); }
  Result<std::vector<RankedScore>> top_scores(int) override { return fail(); }
  Result<std::optional<RankedScore>> board_entry_of(std::string_view) override { return fail(); }
  Result<BoardChanges> board_changes(std::int64_t) override { return fail(); }
  Result<DayChanges> day_changes(std::int64_t) override { return fail(); }
  Result<std::vector<DayRow>> day_rows(std::int64_t) override { return fail(); }
  Result<std::vector<RankedScore>> top_of_day(std::int64_t, int) override { return fail(); }
  Result<std::optional<RankedScore>> day_entry_of(std::int64_t, std::string_view) override { return fail(); }
  Result<std::int64_t> run_count(std::string_view) override { return fail(); }
  Result<std::vector<RankedScore>> top_verified(int) override { return fail(); }
  Result<std::optional<RankedScore>> verified_entry_of(std::string_view) override { return fail(); }
  Result<KeptReplay> keep_replay(std::string_view, std::string_view, std::string_view,
                                 const ReplayBounds&) override {
    return fail();
  }
  Result<bool> park_replay(std::int64_t, std::string_view) override { return fail(); }
  Result<void> unpark_replays() override { return fail(); }
  Result<std::int64_t> drop_flagged_bytes(std::int64_t) override { return fail(); }
  Result<std::int64_t> replay_bytes(std::string_view) override { return fail(); }
  Result<std::vector<PendingReplay>> unchecked_replays(WaitingCursor, std::int64_t, int) override {
    return fail();
  }
  Result<bool> set_verdict(std::int64_t, ReplayState, std::string_view, const CheckedPlay&) override {
    return fail();
  }
  Result<std::string> run_secret(std::string_view) override { return fail(); }
  Result<std::vector<FlaggedRun>> flagged_runs() override { return fail(); }
  Result<std::optional<ReplayState>> replay_state(std::string_view, std::string_view) override {
    return fail();
  }
  Result<std::optional<WatchableRun>> verified_replay(std::string_view) override { return fail(); }
  Result<std::optional<WatchableRun>> best_verified_run(std::optional<std::int64_t>) override {
    return fail();
  }
  Result<std::vector<std::pair<std::string, std::string>>> verified_run_ids(
      const std::vector<std::string>&, std::optional<std::int64_t>) override {
    return fail();
  }

 private:
  // Returns a plain Error, which converts to whatever Result the caller declares, so one function
  // serves all the return types. The message is odd enough to be recognised if it ever reached a
  // client.
  static Error fail() { return Error{"disk on fire"}; }
};

TEST(StoreFailure, EveryScriptAnswers503AndTheServerKeepsServing) {
  BrokenStore store;
  // The server has to come up although the store already fails; the constructor throws if it
  // cannot load its tables or bind a port.
  TestServer server(store);
  // Each body carries the fields its script asks for, so the answer is about the store and not a
  // 400 for a bad form. The replay is a real head in Base64 for the same reason.
  const std::pair<const char*, std::string> posts[] = {
      {"/LoginCheck.php", form({{"GameCode", "1"}, {"UserId", "ann"}})},
      {"/DataResponse.php", form({{"GameCode", "1"}, {"ReqData", "UserData"}, {"UserId", "ann"}})},
      {"/ScoreUpdate.php",
       form({{"GameCode", "1"}, {"UserId", "ann"}, {"GameScore", "5"}, {"GameWave", "99"}})},
      {"/leaderboard/report", form({{"GameCode", "1"}, {"UserId", "ann"}, {"Score", "5"}})},
      {"/ReplayUpload.php", form({{"GameCode", "1"},
                                  {"UserId", "ann"},
                                  {"RunId", "run-0123456789abcdef"},
                                  {"Replay", protocol::Base64Encode(protocol::WriteReplayHead(
                                                 protocol::kReplayHeadVersion, 0, ""))}})},
  };
  // No user has signed in, so post() finds no key and sends none. The requests go to one server in
  // turn, and each later answer also shows that the failures before it did not bring the server
  // down.
  for (const auto& [path, body] : posts) {
    auto res = server.post(path, body);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 503) << path;
    // The whole body is compared, so any detail of the store's error added to it would fail here.
    EXPECT_EQ(res->body, "store unavailable") << path << ": the store's own words stay in the log";
  }
  auto c = server.client();
  // Pages are fetched with GET, which post() does not do, so they go through a client of their
  // own.
  for (const char* page : {"/leaderboard", "/leaderboard.json", "/leaderboard.json?verified=1"}) {
    auto res = c.Get(page);
    ASSERT_TRUE(res) << page;
    EXPECT_EQ(res->status, 503) << page;
  }
  // Tables do not need the store.
  auto table = server.post("/DataResponse.php", form({{"GameCode", "1"}, {"ReqData", "StageData"}}));
  // The same script answered 503 above when asked for UserData. The failure belongs to the data
  // asked for, not to the script as a whole.
  ASSERT_TRUE(table);
  EXPECT_EQ(table->status, 200);
}

// A store's failures say what kind they are, so the server can tell a bad setting from a
// damaged or unwritable database, and a database failing for now from all of them.
TEST(StoreFailure, EachFailureSaysItsKind) {
  TempDir dir;
  // 8192 bytes of 'x' lack the header an SQLite file starts with, so the file exists and can be
  // read but is no database. The unnamed stream closes at the end of this statement, which puts
  // the bytes on disk before anything opens the file.
  std::ofstream(dir.path() / "not-a-database.sqlite", std::ios::binary) << std::string(8192, 'x');
  struct Case {
    const char* what;
    std::function<Result<void>()> run;
    ErrorKind kind;
  };
  // Drops the opened store and passes on only the error, so that opening a store and reading a
  // secret fit the same kind of case.
  auto opened = [](const std::string& location) -> Result<void> {
    AK_TRY_VOID(open_store(location));
    return {};
  };
  // The functions run later, in the loop below, and refer to opened and dir by reference; both
  // must stay in scope until then. The folder "none" is never made, so SQLite has nowhere to
  // create its file, which counts as an I/O failure and not as a bad setting.
  const Case cases[] = {
      {"an unknown kind of store", [&] { return opened("nowhere:x"); }, ErrorKind::kInvalid},
      {"an SQLite store without a path", [&] { return opened("sqlite:"); }, ErrorKind::kInvalid},
      {"an SQLite file in a folder that is not there",
       [&] { return opened("sqlite:" + (dir.path() / "none" / "x.sqlite").string()); }, ErrorKind::kIo},
      {"a file that is no database",
       [&] { return opened("sqlite:" + (dir.path() / "not-a-database.sqlite").string()); },
       ErrorKind::kDamaged},
      {"a run secret that is not 0600",
       [&]() -> Result<void> {
         const auto secret = dir.path() / "secret";
         // The file has to be written and closed before its mode changes; the unnamed stream sees
         // to that.
         std::ofstream(secret) << std::string(64, 'a');
         // Replaces the mode with 0777. The file can be read without trouble, so the expected kind
         // is a bad setting and not an I/O failure.
         std::filesystem::permissions(secret, std::filesystem::perms::all);
         AK_TRY_VOID(secret_in_file(secret.string(), ""));
         return {};
       },
       ErrorKind::kInvalid},
  };
  for (const Case& c : cases) {
    const Result<void> r = c.run();
    // Stops the test here, because error() below has a meaning only for a failed result.
    ASSERT_FALSE(r.ok()) << c.what;
    // Compares the names of the kinds, so a mismatch prints as words instead of bare enum values.
    EXPECT_EQ(ErrorKindName(r.error().kind), ErrorKindName(c.kind)) << c.what << ": " << r.error().message;
  }
}

}  // namespace
}  // namespace ak::server::test
