// Uploads queued for the store's writers are committed in groups; each still gets the answer
// it would get alone, and a run sent twice (in one group or in two) is kept once.
#include <future>

#include "support.hpp"

namespace ak::server::test {
namespace {

class GroupedUploads : public testing::TestWithParam<StoreKind> {};

TEST_P(GroupedUploads, AnswerEachUploadAsIfAlone) {
  FreshStore fresh(GetParam());
  AK_REQUIRE_STORE(fresh);
  auto store = fresh.open();
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->writes_queue());
  ASSERT_TRUE(store->register_user("ann").ok());
  ASSERT_TRUE(store->register_user("zed").ok());
  ASSERT_TRUE(store->register_user("ban").ok());
  ASSERT_TRUE(store->set_banned("ban", true).ok());

  struct Case {
    const char* id;
    std::int64_t score;
    const char* run_id;
    RunOutcome wanted;
  };
  // Queued all at once, so they share the writer's groups.
  const std::vector<Case> cases = {
      {"zed", 300, "zed-run-0000000001", RunOutcome::Stored},
      {"ann", 500, "ann-run-0000000001", RunOutcome::Stored},
      {"ann", 500, "ann-run-0000000001", RunOutcome::Repeated},  // the same run again, same group
      {"ann", 900, "", RunOutcome::Stored},                      // no RunId: always a new run
      {"nobody", 100, "nob-run-0000000001", RunOutcome::UnknownUser},
      {"ban", 100, "ban-run-0000000001", RunOutcome::Banned},
      {"ann", 700, "ann-run-0000000002", RunOutcome::Stored},
  };
  std::vector<std::future<Result<RunOutcome>>> answers;
  for (const Case& c : cases) {
    auto promise = std::make_shared<std::promise<Result<RunOutcome>>>();
    answers.push_back(promise->get_future());
    store->record_run_then(c.id, c.score, 4, c.run_id,
                           [promise](Result<RunOutcome> outcome) { promise->set_value(std::move(outcome)); });
  }
  std::vector<RunOutcome> got;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto outcome = answers[i].get();
    ASSERT_TRUE(outcome.ok()) << i << ": " << outcome.error().message;
    got.push_back(*outcome);
  }
  // The two copies of one run may be taken by two writers side by side: either is kept, the
  // other is the repeat.
  if (got[1] == RunOutcome::Repeated) std::swap(got[1], got[2]);
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(got[i], cases[i].wanted) << "upload " << i << " of " << cases[i].id;
  auto ann = store->find_user("ann");
  ASSERT_TRUE(ann.ok() && ann->has_value());
  EXPECT_EQ((*ann)->best_score, 900);
  auto runs = store->run_count("ann");
  ASSERT_TRUE(runs.ok());
  EXPECT_EQ(*runs, 3) << "the repeated run was kept once";
  // A later group sees the runs of the earlier ones.
  std::promise<Result<RunOutcome>> again;
  store->record_run_then("zed", 300, 4, "zed-run-0000000001",
                         [&](Result<RunOutcome> outcome) { again.set_value(std::move(outcome)); });
  auto repeated = again.get_future().get();
  ASSERT_TRUE(repeated.ok());
  EXPECT_EQ(*repeated, RunOutcome::Repeated);
}

INSTANTIATE_TEST_SUITE_P(Stores, GroupedUploads, testing::Values(StoreKind::Sqlite, StoreKind::Postgres),
                         store_name);

}  // namespace
}  // namespace ak::server::test
