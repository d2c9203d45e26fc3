// The queue of replays waiting for a checker: users take turns, and once it is full the user
// with the most waiting gives way to one with fewer.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "check_queue.hpp"

namespace ak::server::test {
namespace {

TEST(CheckQueue, UsersTakeTurnsAndTheHeaviestGivesWayWhenFull) {
  struct Case {
    const char* name;
    std::size_t limit;
    std::vector<std::string> pushed;  // a job is its user's letter and a number
    std::string turned_away;
    std::string taken;
  };
  const Case cases[] = {
      {"one user keeps its order", 8, {"a1", "a2", "a3"}, "", "a1 a2 a3"},
      {"round robin", 8, {"a1", "a2", "a3", "b1", "c1", "b2"}, "", "a1 b1 c1 a2 b2 a3"},
      {"full: the newest of the heaviest goes", 4, {"a1", "a2", "a3", "b1", "c1"}, "a3", "a1 b1 c1 a2"},
      {"full: the heaviest's own job is turned away", 3, {"a1", "a2", "b1", "a3"}, "a3", "a1 b1 a2"},
      {"full: an equal share is turned away", 2, {"a1", "b1", "c1"}, "c1", "a1 b1"},
      {"full: each user keeps a turn", 3, {"a1", "a2", "a3", "b1", "c1", "d1"}, "a3 a2 d1", "a1 b1 c1"},
  };
  for (const Case& c : cases) {
    CheckQueue<std::string> queue(c.limit);
    std::string away;
    for (const std::string& job : c.pushed)
      if (auto out = queue.push(job.substr(0, 1), job)) away += (away.empty() ? "" : " ") + *out;
    EXPECT_EQ(away, c.turned_away) << c.name;
    EXPECT_LE(queue.size(), c.limit) << c.name;
    std::string taken;
    while (auto job = queue.pop()) taken += (taken.empty() ? "" : " ") + *job;
    EXPECT_EQ(taken, c.taken) << c.name;
    EXPECT_TRUE(queue.empty()) << c.name;
  }
}

}  // namespace
}  // namespace ak::server::test
