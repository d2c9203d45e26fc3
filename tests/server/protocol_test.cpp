// The three scripts over real HTTP, against each store.
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "protocol/protocol.h"
#include "support.hpp"

namespace ak::server::test {
namespace {

// Posts forms to a live server and checks both the answer and what the store then holds, once for
// each store kind. Every test gets a fresh store with a server on top, and the test and the server
// share that one store: a test may write to it directly to prepare a case, then read it back to
// see what a request really did. Cases that need other settings start a second server on the same
// store. A yes is the body "0" and a refused login the body "1", so most checks look at the body
// as well as the status.
class Protocol : public testing::TestWithParam<StoreKind> {
 protected:
  // The order follows the dependencies: fresh_ opens the store and the server is built on a
  // reference to it. The assertion stops the setup before a null store would be dereferenced.
  void SetUp() override {
    fresh_ = std::make_unique<FreshStore>(GetParam());
    AK_REQUIRE_STORE(*fresh_);
    store_ = fresh_->open();
    ASSERT_TRUE(store_);
    server_ = std::make_unique<TestServer>(*store_);
  }
  // Runs in the reverse order of SetUp, so the server is gone before the store it refers to.
  // GoogleTest also calls this after a fatal failure in SetUp, where some pointers are still null;
  // reset on those does nothing.
  void TearDown() override {
    server_.reset();
    store_.reset();
    fresh_.reset();
  }

  struct Answer {
    int status = 0;
    std::string body;
    std::string content_type;
    std::string retry_after;
  };
  // Takes the server as a parameter so that tests with a second server can use it too. A request
  // that got no response yields status 0 and an empty body, which fails any comparison with 200 or
  // "0" instead of dereferencing an empty result.
  static Answer ask(const TestServer& server, const std::string& path, const std::string& body) {
    auto res = server.post(path, body);
    if (!res) return {};
    return {res->status, res->body, res->get_header_value("Content-Type"),
            res->get_header_value("Retry-After")};
  }
  Answer login(const std::string& id) {
    return ask(*server_, "/LoginCheck.php", form({{"GameCode", "1"}, {"UserId", id}}));
  }
  Answer user_data(const std::string& id) {
    return ask(*server_, "/DataResponse.php",
               form({{"GameCode", "1"}, {"ReqData", "UserData"}, {"UserId", id}}));
  }
  // Sends no RunId, so each call counts as a new run even when the score and wave are the same.
  Answer upload(const std::string& id, std::int64_t score, std::int64_t wave = 99) {
    return ask(*server_, "/ScoreUpdate.php",
               form({{"GameCode", "1"},
                     {"UserId", id},
                     {"GameScore", std::to_string(score)},
                     {"GameWave", std::to_string(wave)}}));
  }

  // Members are destroyed in reverse order of declaration, so keep this order: server first, then
  // store, then the fresh store that opened it.
  std::unique_ptr<FreshStore> fresh_;
  std::unique_ptr<Store> store_;
  std::unique_ptr<TestServer> server_;
};

TEST_P(Protocol, LoginRegistersAnUnknownUserAndAcceptsThemAgain) {
  auto first = login("UTest");
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.body, "0");
  // The result has two layers: ok() says that the read worked, has_value() that the user exists.
  // They are asserted apart so that a store error is not taken for a missing user.
  auto found = store_->find_user("UTest");
  ASSERT_TRUE(found.ok());
  ASSERT_TRUE(found->has_value());
  EXPECT_FALSE((*found)->banned);
  EXPECT_EQ(login("UTest").body, "0");
  auto users = store_->list_users();
  ASSERT_TRUE(users.ok());
  EXPECT_EQ(users->size(), 1u);
}

TEST_P(Protocol, LoginRefusesABannedUserUntilUnbanned) {
  ASSERT_TRUE(store_->register_user("Mallory").ok());
  // The ban is written straight to the store, so the server has to pick it up from there.
  ASSERT_TRUE(store_->set_banned("Mallory", true).ok());
  auto refused = login("Mallory");
  // The refusal is in the body alone; the HTTP status stays 200.
  EXPECT_EQ(refused.status, 200);
  EXPECT_EQ(refused.body, "1");
  ASSERT_TRUE(store_->set_banned("Mallory", false).ok());
  EXPECT_EQ(login("Mallory").body, "0");
}

// Logins are answered in batches that share one read: a batch must never see the store as
// it was before a change that was acknowledged ahead of the request, and the first logins
// of new users (which go on to register) must all be kept while known users are answered.
TEST_P(Protocol, LoginsUnderLoadSeeEachBanAtOnceAndRegisterEveryNewUser) {
  ASSERT_TRUE(store_->register_user("Mallory").ok());
  ASSERT_TRUE(store_->register_user("Busy").ok());
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> crowd;
  constexpr int kThreads = 6, kNewPerThread = 15;
  for (int t = 0; t < kThreads; ++t)
    crowd.emplace_back([&, t] {
      auto client = server_->client();
      client.set_keep_alive(true);
      int made = 0;
      // Both conditions matter: a thread goes on while the ban rounds run, and if they end early
      // it still sends all its 15 new ids. After those it logs in as Busy, a known user, to keep
      // up the load.
      while (!done || made < kNewPerThread) {
        std::string id =
            made < kNewPerThread ? "New" + std::to_string(t) + "x" + std::to_string(made++) : "Busy";
        auto res = client.Post("/LoginCheck.php", form({{"GameCode", "1"}, {"UserId", id}}),
                               "application/x-www-form-urlencoded");
        // Worker threads only count what went wrong; the main thread checks the counter after the
        // joins. A missing response counts as wrong too.
        if (!res || res->status != 200 || res->body != "0") ++wrong;
      }
    });
  // set_banned has returned before each login is sent, so an answer from a read begun before the
  // change shows up as the wrong body.
  for (int round = 0; round < 20; ++round) {
    ASSERT_TRUE(store_->set_banned("Mallory", true).ok());
    EXPECT_EQ(login("Mallory").body, "1") << "round " << round;
    ASSERT_TRUE(store_->set_banned("Mallory", false).ok());
    EXPECT_EQ(login("Mallory").body, "0") << "round " << round;
  }
  done = true;
  for (auto& t : crowd) t.join();
  EXPECT_EQ(wrong, 0);
  auto users = store_->list_users();
  ASSERT_TRUE(users.ok());
  // 2 + 6 * 15 = 92. The repeated logins of Busy must add no rows.
  EXPECT_EQ(users->size(), static_cast<std::size_t>(2 + kThreads * kNewPerThread));  // Mallory, Busy
}

// The admin commands run in a process of their own: a ban made there holds for the very next
// login, while other logins keep the server's reads busy.
TEST_P(Protocol, LoginsSeeABanMadeByAnotherProcessAtOnce) {
  ASSERT_TRUE(store_->register_user("Mallory").ok());
  ASSERT_TRUE(store_->register_user("Busy").ok());
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> crowd;
  for (int t = 0; t < 4; ++t)
    crowd.emplace_back([&] {
      auto client = server_->client();
      client.set_keep_alive(true);
      while (!done) {
        auto res = client.Post("/LoginCheck.php", form({{"GameCode", "1"}, {"UserId", "Busy"}}),
                               "application/x-www-form-urlencoded");
        if (!res || res->body != "0") ++wrong;
      }
    });
  // Runs the ban or unban as a separate command on the same store. The exit code is known only
  // once that command has ended, so the login that follows is sent after the change.
  auto admin = [&](const char* verb) {
    auto r = run_server_command({"--store", fresh_->location(), "users", verb, "Mallory"});
    return r.exit_code == 0;
  };
  // The "0" expected at the top of a round also checks the unban that ended the round before.
  for (int round = 0; round < 4; ++round) {
    EXPECT_EQ(login("Mallory").body, "0") << "round " << round;
    ASSERT_TRUE(admin("ban"));
    EXPECT_EQ(login("Mallory").body, "1") << "round " << round;
    ASSERT_TRUE(admin("unban"));
  }
  done = true;
  for (auto& t : crowd) t.join();
  EXPECT_EQ(wrong, 0);
}

TEST_P(Protocol, LoginWithoutRegistrationRefusesUnknownUsers) {
  ServerConfig config = test_config();
  config.auto_register = false;
  TestServer strict(*store_, config);
  ASSERT_TRUE(store_->register_user("Known").ok());
  EXPECT_EQ(ask(strict, "/LoginCheck.php", form({{"GameCode", "1"}, {"UserId", "Known"}})).body, "0");
  // An unknown user gets the same body as a banned one.
  EXPECT_EQ(ask(strict, "/LoginCheck.php", form({{"GameCode", "1"}, {"UserId", "Stranger"}})).body, "1");
  auto found = store_->find_user("Stranger");
  ASSERT_TRUE(found.ok());
  // The refused login must not leave a user behind: the read succeeds and finds nobody.
  EXPECT_FALSE(found->has_value());
}

TEST_P(Protocol, UserDataAnswersTheUserAsRowZero) {
  ASSERT_EQ(login("UTest").body, "0");
  ASSERT_EQ(upload("UTest", 450).body, "0");
  auto answer = user_data("UTest");
  ASSERT_EQ(answer.status, 200);
  EXPECT_EQ(answer.content_type, "application/json");
  auto rows = nlohmann::json::parse(answer.body);
  ASSERT_TRUE(rows.is_array());
  ASSERT_EQ(rows.size(), 1u);
  const auto& row = rows[0];
  EXPECT_TRUE(row["uCode"].is_string());
  EXPECT_EQ(row["uID"], "UTest");
  // The type is checked as well as the value, because the JSON library treats 450.0 as equal to
  // 450 and the comparison alone would let a float through.
  EXPECT_TRUE(row["uGameScore"].is_number_integer());
  EXPECT_EQ(row["uGameScore"], 450);
  EXPECT_EQ(row["uGameWave"], 99);
}

TEST_P(Protocol, TableRequestsAnswerTheShippedFiles) {
  const std::pair<const char*, const char*> tables[] = {{"EnemyData", "Enemy.json"},
                                                        {"CharData", "Char.json"},
                                                        {"WeaponData", "Weapon.json"},
                                                        {"StageData", "Stage.json"}};
  for (auto [request, file] : tables) {
    std::ifstream in(std::string(AK_TEST_TABLES) + "/" + file);
    std::stringstream expected;
    expected << in.rdbuf();
    // These requests carry no UserId, unlike UserData.
    auto answer = ask(*server_, "/DataResponse.php", form({{"GameCode", "1"}, {"ReqData", request}}));
    EXPECT_EQ(answer.status, 200) << request;
    EXPECT_EQ(answer.content_type, "application/json") << request;
    EXPECT_EQ(answer.body, expected.str()) << request;
    // Guards the comparison above: if the file could not be read, expected would be empty and an
    // empty answer would match it. Parsing empty text throws, and an empty array or object fails
    // here.
    EXPECT_FALSE(nlohmann::json::parse(answer.body).empty()) << request;
  }
}

TEST_P(Protocol, ScoreUploadKeepsEveryRunAndTheBestScore) {
  ASSERT_EQ(login("UTest").body, "0");
  // The best run is in the middle, so keeping either the first or the last score would fail. The
  // last run has the highest wave, so taking the maximum of each field on its own would give wave
  // 12 instead of 9.
  for (auto [score, wave] : {std::pair{300, 4}, {800, 9}, {500, 12}}) {
    auto answer = upload("UTest", score, wave);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "0");
  }
  auto runs = store_->run_count("UTest");
  ASSERT_TRUE(runs.ok());
  EXPECT_EQ(*runs, 3);
  auto rows = nlohmann::json::parse(user_data("UTest").body);
  EXPECT_EQ(rows[0]["uGameScore"], 800);
  EXPECT_EQ(rows[0]["uGameWave"], 9) << "the wave kept is the one sent with the best run";
}

TEST_P(Protocol, UserIdsArriveUrlEncodedAndComeBackUnchanged) {
  // The ids hold a space, multi-byte UTF-8, form separators and a quote. In "a+b&c=d%20" an
  // unescaped & would cut the id short, and decoding twice would turn the + and the %20 into
  // spaces.
  for (std::string id :
       {"Ann Lee", "\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xAE", "a+b&c=d%20", "O'Brien"}) {
    EXPECT_EQ(login(id).body, "0") << id;
    EXPECT_EQ(upload(id, 42).body, "0") << id;
    auto rows = nlohmann::json::parse(user_data(id).body);
    EXPECT_EQ(rows[0]["uID"], id);
    EXPECT_EQ(rows[0]["uGameScore"], 42);
  }
}

TEST_P(Protocol, InjectionAttemptsAreStoredAsPlainText) {
  const std::string ids[] = {"x' OR '1'='1", "'; DROP TABLE users; --", "Robert'); DELETE FROM runs; --",
                             "\\\"; UPDATE users SET banned=1; --"};
  ASSERT_EQ(login("victim").body, "0");
  ASSERT_EQ(upload("victim", 10).body, "0");
  for (const auto& id : ids) {
    EXPECT_EQ(login(id).body, "0") << id;
    EXPECT_EQ(upload(id, 5).body, "0") << id;
  }
  auto users = store_->list_users();
  ASSERT_TRUE(users.ok());
  // The victim and the four ids, each kept as a user of its own.
  ASSERT_EQ(users->size(), 5u);
  for (const auto& u : *users) EXPECT_FALSE(u.banned) << u.id;
  // Counts on list_users giving the victim at index 0 and ids[0] next, which is the order they
  // logged in.
  EXPECT_EQ((*users)[1].id, ids[0]);
  EXPECT_EQ(*store_->run_count("victim"), 1);
  EXPECT_EQ(nlohmann::json::parse(user_data("victim").body)[0]["uGameScore"], 10);
}

TEST_P(Protocol, ConcurrentUploadsKeepEveryRunAndTheHighestScore) {
  const std::vector<std::string> users = {"p1", "p2", "p3"};
  for (const auto& u : users) ASSERT_EQ(login(u).body, "0");
  constexpr int kThreads = 8, kEach = 25;
  // One row per thread, sized before the threads start. Each thread writes only its own row, so no
  // lock is needed, and the main thread reads them after the joins.
  std::vector<std::vector<std::int64_t>> best(kThreads, std::vector<std::int64_t>(users.size(), 0));
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Seeded with the thread number, so the scores are the same on every test run but differ
      // between threads.
      std::mt19937 rng(static_cast<unsigned>(t));
      auto client = server_->client();
      for (int i = 0; i < kEach; ++i) {
        // Goes round the users in turn, so threads compete for the same rows. With 25 uploads each
        // thread sends 9 for p1 and 8 each for p2 and p3.
        std::size_t u = static_cast<std::size_t>(i) % users.size();
        std::int64_t score = rng() % 100000;
        // This client is used directly, so the account key header is added by hand.
        auto res = client.Post("/ScoreUpdate.php",
                               {{std::string(protocol::kAccountKeyHeader), server_->key_of(users[u])}},
                               form({{"GameCode", "1"},
                                     {"UserId", users[u]},
                                     {"GameScore", std::to_string(score)},
                                     {"GameWave", "99"}}),
                               "application/x-www-form-urlencoded");
        // Only accepted scores enter best, so the expected maximum is built from what the server
        // acknowledged.
        if (!res || res->body != "0")
          ++failures;
        else
          best[t][u] = std::max(best[t][u], score);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, 0);
  std::int64_t total = 0;
  for (std::size_t u = 0; u < users.size(); ++u) {
    std::int64_t expected = 0;
    for (int t = 0; t < kThreads; ++t) expected = std::max(expected, best[t][u]);
    auto found = store_->find_user(users[u]);
    ASSERT_TRUE(found.ok() && found->has_value());
    EXPECT_EQ((*found)->best_score, expected) << users[u];
    total += *store_->run_count(users[u]);
  }
  // 8 * 25 = 200 runs over the three users; a lost or doubled insert changes the sum even when the
  // best scores are right.
  EXPECT_EQ(total, kThreads * kEach);
}

TEST_P(Protocol, ScriptsLiveUnderTheBasePath) {
  ServerConfig config = test_config();
  config.base_path = "/age-keeper/v1/";
  TestServer prefixed(*store_, config);
  EXPECT_EQ(
      ask(prefixed, "/age-keeper/v1/LoginCheck.php", form({{"GameCode", "1"}, {"UserId", "UTest"}})).body,
      "0");
  // With a base path set, the script must no longer answer at the root.
  EXPECT_EQ(ask(prefixed, "/LoginCheck.php", form({{"GameCode", "1"}, {"UserId", "UTest"}})).status, 404);
  auto c = prefixed.client();
  auto board = c.Get("/age-keeper/v1/leaderboard.json");
  ASSERT_TRUE(board);
  EXPECT_EQ(board->status, 200);
}

TEST_P(Protocol, AnUploadRepeatedWithItsRunIdIsStoredOnce) {
  ASSERT_EQ(login("UTest").body, "0");
  ASSERT_EQ(login("Other").body, "0");
  auto upload_run = [&](const std::string& id, std::int64_t score, const std::string& run_id) {
    return ask(*server_, "/ScoreUpdate.php",
               form({{"GameCode", "1"},
                     {"UserId", id},
                     {"GameScore", std::to_string(score)},
                     {"GameWave", "99"},
                     {"RunId", run_id}}));
  };
  const std::string run = "r-7Fq2_kP0aZx9LmN3";
  EXPECT_EQ(upload_run("UTest", 400, run).body, "0");
  // The answer was lost, the game sends it again: "0" again, nothing new stored.
  for (int i = 0; i < 3; ++i) {
    auto again = upload_run("UTest", 400, run);
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.body, "0");
  }
  EXPECT_EQ(*store_->run_count("UTest"), 1);
  // A repeat that claims a higher score changes nothing either: the run is the one stored.
  EXPECT_EQ(upload_run("UTest", 9000, run).body, "0");
  // Still 400, not the 9000 the repeat claimed.
  EXPECT_EQ((*store_->find_user("UTest"))->best_score, 400);
  EXPECT_EQ(*store_->run_count("UTest"), 1);
  // The same id is another run for another user, and another id another run for this one.
  EXPECT_EQ(upload_run("Other", 50, run).body, "0");
  EXPECT_EQ(*store_->run_count("Other"), 1);
  EXPECT_EQ(upload_run("UTest", 500, "r-7Fq2_kP0aZx9LmN4").body, "0");
  EXPECT_EQ(*store_->run_count("UTest"), 2);
  // Without a RunId every upload is a run, as before.
  EXPECT_EQ(upload("UTest", 10).body, "0");
  EXPECT_EQ(upload("UTest", 10).body, "0");
  // The two runs with ids plus two without. The last two are identical and both count.
  EXPECT_EQ(*store_->run_count("UTest"), 4);
}

TEST_P(Protocol, AnUploadWhoseAnswerWasLostIsStoredOnceWhenSentAgain) {
  ASSERT_EQ(login("UTest").body, "0");
  // Built once, so that the second sending carries exactly the same fields and run id as the
  // first.
  const std::string body = form({{"GameCode", "1"},
                                 {"UserId", "UTest"},
                                 {"GameScore", "640"},
                                 {"GameWave", "99"},
                                 {"RunId", "lost-answer-0123456789"}});
  // The client gives up before the answer comes (a time-out): the server still stores the run.
  {
    httplib::Client impatient("127.0.0.1", server_->port());
    impatient.set_read_timeout(0, 1000);  // 1 ms: gone before any commit
    (void)impatient.Post("/ScoreUpdate.php",
                         {{std::string(protocol::kAccountKeyHeader), server_->key_of("UTest")}}, body,
                         "application/x-www-form-urlencoded");
  }
  // The server may store the run some time after the client has left, so this polls for up to 250
  // * 20 ms, about 5 seconds, and stops as soon as the run appears.
  for (int i = 0; i < 250 && *store_->run_count("UTest") == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(*store_->run_count("UTest"), 1);
  // The pending upload is sent again, the same run id with it: a yes, and still one run.
  auto again = ask(*server_, "/ScoreUpdate.php", body);
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.body, "0");
  EXPECT_EQ(*store_->run_count("UTest"), 1);
  EXPECT_EQ((*store_->find_user("UTest"))->best_score, 640);
}

TEST_P(Protocol, ConcurrentRepeatsOfOneRunStoreItOnce) {
  ASSERT_EQ(login("UTest").body, "0");
  std::vector<std::thread> senders;
  std::atomic<int> yes{0};
  for (int t = 0; t < 8; ++t)
    senders.emplace_back([&] {
      auto a = ask(*server_, "/ScoreUpdate.php",
                   form({{"GameCode", "1"},
                         {"UserId", "UTest"},
                         {"GameScore", "77"},
                         {"GameWave", "99"},
                         {"RunId", "same-run-0123456789"}}));
      if (a.body == "0") ++yes;
    });
  for (auto& s : senders) s.join();
  // Every sender gets a yes, whether its request stored the run or met one already stored.
  EXPECT_EQ(yes, 8);
  EXPECT_EQ(*store_->run_count("UTest"), 1);
}

TEST_P(Protocol, RateLimitsAnswer429AndStoreNothing) {
  ServerConfig config = test_config();
  config.rates.per_user_rate = 0.001;  // effectively no refill within the test
  // A burst of 2 lets two uploads through at once and refuses the third.
  config.rates.per_user_burst = 2;
  TestServer limited(*store_, config);
  auto up = [&](const std::string& id) {
    return ask(limited, "/ScoreUpdate.php",
               form({{"GameCode", "1"}, {"UserId", id}, {"GameScore", "7"}, {"GameWave", "99"}}));
  };
  // Keys given in the store, since a login would take one of the user's two requests.
  for (const char* id : {"fast", "calm"}) {
    ASSERT_TRUE(store_->register_user(id).ok());
    limited.keep_key(id, give_key(*store_, id));
  }
  EXPECT_EQ(up("fast").body, "0");
  EXPECT_EQ(up("fast").body, "0");
  auto third = up("fast");
  EXPECT_EQ(third.status, 429);
  EXPECT_EQ(third.retry_after, "1000") << "one token back at 0.001 a second";
  // A client that looks only at the body must not take the refusal for a stored score.
  EXPECT_NE(third.body, "0");
  EXPECT_FALSE(third.body.empty());
  EXPECT_EQ(*store_->run_count("fast"), 2);
  EXPECT_EQ(up("calm").body, "0") << "another user has a bucket of its own";

  ServerConfig per_address = test_config();
  per_address.rates.per_address_rate = 0.001;
  per_address.rates.per_address_burst = 3;
  // A new server with its own limits, so the requests spent on the one before do not count here.
  TestServer crowded(*store_, per_address);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(
        ask(crowded, "/LoginCheck.php", form({{"GameCode", "1"}, {"UserId", "u" + std::to_string(i)}})).body,
        "0");
  // The fourth login from this address is refused although u9 has never asked before: the limit
  // here goes by address, not by user.
  auto refused = ask(crowded, "/LoginCheck.php", form({{"GameCode", "1"}, {"UserId", "u9"}}));
  EXPECT_EQ(refused.status, 429);
  EXPECT_FALSE(refused.retry_after.empty());
  // The limit applies before registration, so the refused login creates no user.
  EXPECT_FALSE(store_->find_user("u9")->has_value());
}

TEST_P(Protocol, ForwardedForIsTrustedOnlyWhenConfigured) {
  // Returns the status alone, since these cases are about the limit and not the login answer; 0
  // means no response came.
  auto login_from = [](const TestServer& server, const std::string& forwarded, const std::string& id) {
    auto c = server.client();
    httplib::Headers headers = {{"X-Forwarded-For", forwarded}};
    auto res = c.Post("/LoginCheck.php", headers, form({{"GameCode", "1"}, {"UserId", id}}),
                      "application/x-www-form-urlencoded");
    return res ? res->status : 0;
  };
  ServerConfig config = test_config();
  config.rates.per_address_rate = 0.001;
  config.rates.per_address_burst = 1;
  {
    // A client cannot dodge its address limit by naming another address.
    TestServer direct(*store_, config);
    EXPECT_EQ(login_from(direct, "10.0.0.1", "a1"), 200);
    // The header is ignored here, so both logins count against the one address the connection
    // comes from, and its single token is already spent.
    EXPECT_EQ(login_from(direct, "10.0.0.2", "a2"), 429);
  }
  config.http.trust_forwarded_for = true;
  TestServer proxied(*store_, config);
  // Behind a proxy the last entry is the client the proxy saw; earlier ones are the client's word.
  EXPECT_EQ(login_from(proxied, "10.0.0.1", "b1"), 200);
  EXPECT_EQ(login_from(proxied, "10.0.0.2", "b2"), 200);
  EXPECT_EQ(login_from(proxied, "1.2.3.4, 10.0.0.1", "b3"), 429);
}

// Runs each case above once per store kind; a kind that should take part in these tests has to be
// added to this list.
INSTANTIATE_TEST_SUITE_P(Stores, Protocol, testing::Values(StoreKind::Sqlite, StoreKind::Postgres),
                         store_name);

}  // namespace
}  // namespace ak::server::test
