#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "platform/render/band_workers.h"

namespace ak::test {
namespace {

// Every band of every round runs exactly once, and Run returns only when all have.
TEST(BandWorkers, RunEachBandOnceAndWaitForAll) {
  for (int helpers : {0, 1, 3}) {
    BandWorkers workers(helpers);
    EXPECT_EQ(workers.Helpers(), helpers);
    for (int round = 0; round < 200; ++round) {
      const int bands = 1 + round % 40;
      std::vector<std::atomic<int>> runs(static_cast<size_t>(bands));
      workers.Run(bands, [&](int band) { runs[static_cast<size_t>(band)].fetch_add(1); });
      for (int b = 0; b < bands; ++b)
        ASSERT_EQ(runs[static_cast<size_t>(b)].load(), 1) << helpers << " " << b;
    }
    workers.Run(0, [](int) { FAIL() << "no band to run"; });
  }
}

}  // namespace
}  // namespace ak::test
