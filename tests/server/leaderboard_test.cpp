// The public board: ranks, the player's own rank, escaping, the JSON form.
#include <nlohmann/json.hpp>

#include "account_keys.hpp"
#include "leaderboard.hpp"
#include "protocol/form_codec.h"
#include "support.hpp"

namespace ak::server::test {
namespace {

// Runs each test against one kind of store, with a real HTTP server on top. Tests set the scene
// through run() or store_ directly and read the result back through get(). The server is built on
// *store_, and that store is opened from fresh_, so the three are created in this order and taken
// down in reverse.
class Leaderboard : public testing::TestWithParam<StoreKind> {
 protected:
  void SetUp() override {
    fresh_ = std::make_unique<FreshStore>(GetParam());
    AK_REQUIRE_STORE(*fresh_);
    store_ = fresh_->open();
    ASSERT_TRUE(store_);
    server_ = std::make_unique<TestServer>(*store_);
  }
  void TearDown() override {
    // The server goes first, as it still refers to the store. Resetting an empty pointer does
    // nothing, so this also works when SetUp stopped early.
    server_.reset();
    store_.reset();
    fresh_.reset();
  }
  // Signs the player in first, so that the account exists, then writes the run straight to the
  // store. A failed check leaves this helper but not the calling test.
  void run(const std::string& id, std::int64_t score) {
    ASSERT_EQ(server_->sign_in(id).size(), kAccountKeyChars);
    auto r = store_->record_run(id, score, 99);
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(*r, RunOutcome::Stored);
  }
  httplib::Result get(const std::string& path) {
    auto c = server_->client();
    return c.Get(path.c_str());
  }
  std::unique_ptr<FreshStore> fresh_;
  std::unique_ptr<Store> store_;
  std::unique_ptr<TestServer> server_;
};

TEST_P(Leaderboard, JsonRanksBestFirstWithTiesSharingARank) {
  run("ann", 500);
  run("bob", 900);
  run("cy", 500);
  run("dee", 100);
  run("ann", 200);  // a lower run leaves the best alone
  run("cheat", 99999);
  // The ban comes after the run was stored, so the 99999 must be kept off the board when it is
  // read.
  ASSERT_TRUE(store_->set_banned("cheat", true).ok());
  ASSERT_TRUE(store_->register_user("idle").ok());  // no run, not on the board

  auto res = get("/leaderboard.json?user=cy");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  auto board = nlohmann::json::parse(res->body);
  std::vector<std::tuple<int, std::string, int>> rows;
  for (const auto& r : board["top"]) rows.emplace_back(r["rank"], r["user"], r["score"]);
  // Players with equal scores share a rank and the next rank counts them all: ann and cy are both
  // 2 at 500, and dee is 4 because three players stand above.
  const std::vector<std::tuple<int, std::string, int>> expected = {
      {1, "bob", 900}, {2, "ann", 500}, {2, "cy", 500}, {4, "dee", 100}};
  EXPECT_EQ(rows, expected);
  EXPECT_EQ(board["mine"]["rank"], 2);
  EXPECT_EQ(board["mine"]["user"], "cy");
  // A registered player without a run gets a null entry, not a rank.
  auto none = nlohmann::json::parse(get("/leaderboard.json?user=idle")->body);
  EXPECT_TRUE(none["mine"].is_null());
}

TEST_P(Leaderboard, PageShowsAtMostAHundredAndTheOwnRankBeyondThem) {
  // Appended rather than "x" + …, which GCC 12 at -O3 warns about falsely (-Wrestrict).
  for (int i = 0; i < 105; ++i) run(std::string("p").append(std::to_string(i)), 1000 - i);
  // Scores fall from 1000 by one a player, so p104 has 896 and rank 105, outside the hundred
  // shown.
  auto res = get("/leaderboard?user=p104");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
  const std::string& page = res->body;
  std::size_t rows = 0;
  // Counts opening row tags; "</tr" does not match, because its slash comes before the letters.
  for (auto at = page.find("<tr"); at != std::string::npos; at = page.find("<tr", at + 1)) ++rows;
  EXPECT_EQ(rows, 101u) << "a header row and a hundred players";
  EXPECT_NE(page.find("<span id=\"mine-rank\">105</span>"), std::string::npos);
  // The angle brackets tie the match to a whole piece of text. p100 has 900 points and is the
  // first player left out.
  EXPECT_EQ(page.find(">p100<"), std::string::npos) << "rank 101 is below the board";
  EXPECT_NE(page.find("name=\"viewport\""), std::string::npos) << "sized for a phone";
}

TEST_P(Leaderboard, PageEscapesUserIds) {
  const std::string evil = "<script>alert('x')</script>&\"";
  run(evil, 10);
  // Encoded for the query, since a raw & in the id would start a new parameter and cut the id
  // short.
  auto res = get("/leaderboard?user=" + httplib::detail::encode_query_param(evil));
  ASSERT_TRUE(res);
  // The page must hold no script tag at all, so giving it one of its own would break this check.
  EXPECT_EQ(res->body.find("<script>"), std::string::npos);
  EXPECT_NE(res->body.find("&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;&amp;&quot;"), std::string::npos);
  EXPECT_NE(res->get_header_value("Content-Security-Policy").find("default-src 'none'"), std::string::npos);
}

// The page's links carry the user form-encoded as the game writes the board's address, and
// the server reads them back as the same user.
TEST_P(Leaderboard, ViewLinksCarryTheUserAsTheGameEncodesIt) {
  // A space and a plus are the pair that form encoding can confuse: the space becomes + and the
  // plus becomes %2B, giving Ann+Lee%2B1.
  const std::string user = "Ann Lee+1";
  run(user, 10);
  // Sent as written, as a browser follows a link: the client would encode the '+' again.
  auto client = server_->client();
  client.set_url_encode(false);
  auto res = client.Get(("/leaderboard?user=" + protocol::FormEncode(user)).c_str());
  ASSERT_TRUE(res);
  EXPECT_NE(res->body.find("<span id=\"mine-rank\">1</span>"), std::string::npos) << res->body;
  // The address stands in an HTML attribute, so its & is written &amp; there; the request below
  // uses the plain character.
  const std::string link = "leaderboard?verified=1&amp;user=Ann+Lee%2B1";
  EXPECT_NE(res->body.find("href=\"" + link + "\""), std::string::npos) << res->body;
  auto followed = client.Get("/leaderboard.json?user=Ann+Lee%2B1");
  ASSERT_TRUE(followed);
  EXPECT_EQ(nlohmann::json::parse(followed->body)["mine"]["user"], user);
}

TEST_P(Leaderboard, GamesServiceReportRaisesTheBoardWithoutAddingARun) {
  run("ann", 500);
  auto report = [&](const std::string& id, int score) {
    return server_->post("/leaderboard/report", form({{"GameCode", "1"},
                                                      {"LeaderboardId", "main"},
                                                      {"UserId", id},
                                                      {"Score", std::to_string(score)}}));
  };
  auto higher = report("ann", 800);
  ASSERT_TRUE(higher);
  EXPECT_EQ(higher->status, 200);
  EXPECT_EQ(higher->body, "0");
  EXPECT_EQ(report("ann", 300)->body, "0") << "a lower report is accepted and leaves the best alone";
  auto board = nlohmann::json::parse(get("/leaderboard.json")->body);
  ASSERT_EQ(board["top"].size(), 1u);
  EXPECT_EQ(board["top"][0]["score"], 800);
  // Reports change the best score but not the number of runs, which is still the single run from
  // the start.
  EXPECT_EQ(*store_->run_count("ann"), 1);
  // The phone reports a run to the board before it uploads the same run: the board still
  // shows the upload's wave beside that score.
  server_->sign_in("bo");
  EXPECT_EQ(report("bo", 900)->body, "0");
  // Stored although 900 is no better than the score already reported. The report had no wave, so
  // the 99 checked below can only come from this upload.
  ASSERT_EQ(*store_->record_run("bo", 900, 99), RunOutcome::Stored);
  board = nlohmann::json::parse(get("/leaderboard.json")->body);
  ASSERT_EQ(board["top"].size(), 2u);
  EXPECT_EQ(board["top"][0]["user"], "bo");
  EXPECT_EQ(board["top"][0]["wave"], 99);
  auto nobody = report("nobody", 5);
  ASSERT_TRUE(nobody);
  EXPECT_EQ(nobody->status, 404);
  // An unknown id is refused and not registered on the way, unlike at a login.
  EXPECT_FALSE(store_->find_user("nobody")->has_value());
}

INSTANTIATE_TEST_SUITE_P(Stores, Leaderboard, testing::Values(StoreKind::Sqlite, StoreKind::Postgres),
                         store_name);

// The & of the entities written for other characters must not be escaped again: < becomes &lt; and
// not &amp;lt;.
TEST(HtmlEscape, ReplacesEveryMarkupCharacter) {
  EXPECT_EQ(ak::server::html_escape("a<b>&\"'c"), "a&lt;b&gt;&amp;&quot;&#39;c");
}

}  // namespace
}  // namespace ak::server::test
