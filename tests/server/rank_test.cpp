// Ranks come from counts kept in memory, not from counting the players above: over random
// boards with ties, bans, reports and checked runs, each player's rank must be the one a full
// count gives, on both stores, and also when another process wrote the changes.
#include <nlohmann/json.hpp>

#include <random>

#include "rank_index.hpp"
#include "support.hpp"

namespace ak::server::test {
namespace {

TEST(ScoreCounts, CountsThePlayersAboveAcrossBucketsAndTies) {
  ScoreCounts counts(10'000'000);
  std::vector<std::int64_t> scores = {0, 0, 5, 255, 256, 256, 9'999'999, 10'000'000, 70'000'000};
  for (auto s : scores) counts.add(s, 1);
  for (std::int64_t probe :
       {std::int64_t{-1}, std::int64_t{0}, std::int64_t{4}, std::int64_t{255}, std::int64_t{256},
        std::int64_t{257}, std::int64_t{9'999'999}, std::int64_t{10'000'000}, std::int64_t{70'000'000}}) {
    std::int64_t expected = 0;
    for (auto s : scores) expected += s > probe;
    EXPECT_EQ(counts.above(probe), expected) << probe;
  }
  counts.add(256, -2);
  EXPECT_EQ(counts.above(255), 3);
  EXPECT_EQ(counts.total(), 7);
}

class Ranks : public StoreTest {
 protected:
  // Every player's rank on the board, counted from the whole list.
  std::map<std::string, std::int64_t> full_count(bool verified) {
    auto all = verified ? store_->top_verified(1'000'000) : store_->top_scores(1'000'000);
    EXPECT_TRUE(all.ok());
    std::map<std::string, std::int64_t> ranks;
    for (const auto& row : *all) {
      std::int64_t above = 0;
      for (const auto& other : *all) above += other.score > row.score;
      ranks[row.id] = above + 1;
    }
    return ranks;
  }

  void expect_ranks_agree(GameService& service, const std::vector<std::string>& users) {
    for (bool verified : {false, true}) {
      auto expected = full_count(verified);
      for (const auto& id : users) {
        PageRequest req{id, "127.0.0.1", std::string(verified ? "1" : "0"), std::nullopt};
        auto reply = service.leaderboard_json(req);
        ASSERT_EQ(reply.status, 200) << reply.body;
        auto mine = nlohmann::json::parse(reply.body)["mine"];
        auto it = expected.find(id);
        if (it == expected.end()) {
          EXPECT_TRUE(mine.is_null()) << id << (verified ? " (checked)" : "");
        } else {
          ASSERT_FALSE(mine.is_null()) << id;
          EXPECT_EQ(mine["rank"].get<std::int64_t>(), it->second) << id << (verified ? " (checked)" : "");
        }
      }
    }
  }
};

TEST_P(Ranks, AgreeWithAFullCountOverRandomBoards) {
  auto here = service_on(*store_);
  // A second process on the same store: its index learns only from the store.
  auto other_store = fresh_->open();
  ASSERT_TRUE(other_store);
  auto there = service_on(*other_store);

  std::mt19937 rng(20270104);
  std::vector<std::string> users;
  for (int i = 0; i < 40; ++i) {
    users.push_back("p" + std::to_string(i));
    ASSERT_TRUE(store_->register_user(users.back()).ok());
  }
  int runs = 0;
  for (int round = 0; round < 6; ++round) {
    for (int step = 0; step < 30; ++step) {
      const std::string& id = users[rng() % users.size()];
      std::int64_t score = static_cast<std::int64_t>(rng() % 12) * 100;  // few values: many ties
      switch (rng() % 6) {
        case 0:
          ASSERT_TRUE(store_->submit_best(id, score + 50).ok());
          break;
        case 1:
          ASSERT_TRUE(store_->set_banned(id, rng() % 3 != 0).ok());
          break;
        default: {
          std::string run_id = "run-" + std::to_string(++runs) + "-abcdefghijkl";
          ASSERT_TRUE(store_->record_run(id, score, 3, run_id).ok());
          auto kept = store_->keep_replay(id, run_id, "bytes");
          ASSERT_TRUE(kept.ok());
          if (kept->outcome == ReplayOutcome::Stored && rng() % 2 == 0) {
            ASSERT_TRUE(store_->set_verdict(kept->replay.run, ReplayState::Verified, "").ok());
          }
        }
      }
    }
    SCOPED_TRACE("round " + std::to_string(round));
    expect_ranks_agree(*here, users);
    expect_ranks_agree(*there, users);
  }
  // The process that wrote nothing has seen some players at all: the board is not empty.
  EXPECT_FALSE(full_count(false).empty());
}

// A service started on a store that already holds players reads them all at start.
TEST_P(Ranks, AreRebuiltFromTheStoreAtStart) {
  for (int i = 0; i < 30; ++i) {
    std::string id = "q" + std::to_string(i);
    ASSERT_TRUE(store_->register_user(id).ok());
    ASSERT_TRUE(store_->record_run(id, (i % 7) * 10, 2).ok());
  }
  auto service = service_on(*store_);
  auto reply = service->leaderboard_json(PageRequest{"q0", "127.0.0.1", std::nullopt, std::nullopt});
  ASSERT_EQ(reply.status, 200);
  // q0 scored 0: everyone but the five at 0 (q0, q7, q14, q21, q28) stands above.
  EXPECT_EQ(nlohmann::json::parse(reply.body)["mine"]["rank"], 26);
}

INSTANTIATE_TEST_SUITE_P(Stores, Ranks, testing::Values(StoreKind::Sqlite, StoreKind::Postgres), store_name);

// The board is public and costs more than a login: one network's requests are bounded
// together, whatever addresses it uses.
TEST(BoardRequests, AreBoundedPerAddressPrefix) {
  FreshStore fresh(StoreKind::Sqlite);
  auto store = fresh.open();
  ASSERT_TRUE(store);
  ServerConfig config = test_config();
  config.rates.per_prefix_page_rate = 0.001;
  config.rates.per_prefix_page_burst = 3;
  auto tables = load_tables(config.tables_dir);
  ASSERT_TRUE(tables.ok());
  GameService service(*store, std::move(*tables), config);
  auto status_from = [&](const char* client) {
    return service.leaderboard_json(PageRequest{"", client, std::nullopt, std::nullopt}).status;
  };
  for (const char* client : {"198.51.100.1", "198.51.100.2", "198.51.100.3"})
    EXPECT_EQ(status_from(client), 200) << client;
  EXPECT_EQ(status_from("198.51.100.4"), 429) << "a fourth address of the same /24";
  EXPECT_EQ(status_from("198.51.101.1"), 200) << "another /24";
  EXPECT_EQ(status_from("2001:db8:7::1"), 200);
  EXPECT_EQ(status_from("2001:db8:7::2"), 200);
  EXPECT_EQ(status_from("2001:db8:7::3"), 200);
  EXPECT_EQ(status_from("2001:db8:7:0:ffff::9"), 429) << "the same /64";
}

}  // namespace
}  // namespace ak::server::test
