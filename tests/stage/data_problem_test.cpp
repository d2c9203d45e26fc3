// The broken-tables screen's words for what the loader found.
#include "stage/data_problem_controller.h"

#include <gtest/gtest.h>

namespace ak {
namespace {

TEST(DataProblemWords, NameTheTableAsAPlayerReadsIt) {
  const std::pair<const char*, const char*> cases[] = {
      {"table \"Data/Enemy\" has 0 rows, at least 6 are needed",
       "The enemy table (Data/Enemy) has 0 rows, at least 6 are needed."},
      {"table \"Data/Char\" did not load", "The character table (Data/Char) did not load."},
      {"table \"Data/Weapon\" has 2 rows for 3 characters",
       "The weapon table (Data/Weapon) has 2 rows for 3 characters."},
      {"table \"Data/Stage\" has 1 rows, at least 2 are needed.",
       "The stage table (Data/Stage) has 1 rows, at least 2 are needed."},
      // Anything else is kept as it came, as a sentence.
      {"something else went wrong", "Something else went wrong."},
      {"", "No reason was given."},
  };
  for (auto [problem, words] : cases) EXPECT_EQ(DataProblemWords(problem), words) << problem;
}

}  // namespace
}  // namespace ak
