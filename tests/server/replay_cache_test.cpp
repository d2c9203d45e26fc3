// The replay cache: bounded by bytes, the least recently asked go first, old entries are read again.
#include <gtest/gtest.h>

#include "replay_cache.hpp"

namespace ak::server::test {
namespace {

using namespace std::chrono_literals;

WatchableRun run(const std::string& id, std::size_t bytes) {
  return {id, "ann", 10, 2, std::string(bytes, 'x')};
}

TEST(ReplayCache, KeepsWithinItsBytesDroppingTheLeastRecentlyAsked) {
  ReplayCache cache(300, 1h);
  const auto t = ReplayCache::Clock::now();
  cache.put(run("a", 100), t);
  cache.put(run("b", 100), t);
  cache.put(run("c", 100), t);
  ASSERT_TRUE(cache.find("a", t));  // a is asked again: b is now the oldest
  cache.put(run("d", 100), t);
  EXPECT_TRUE(cache.find("a", t));
  EXPECT_FALSE(cache.find("b", t));
  EXPECT_TRUE(cache.find("c", t));
  EXPECT_TRUE(cache.find("d", t));
  EXPECT_EQ(cache.bytes(), 300u);

  // Larger than the whole bound: served, never kept, nothing dropped for it.
  auto big = cache.put(run("e", 301), t);
  EXPECT_EQ(big->run.bytes.size(), 301u);
  EXPECT_FALSE(cache.find("e", t));
  EXPECT_EQ(cache.size(), 3u);

  // The same run again replaces its entry instead of counting twice.
  cache.put(run("d", 50), t);
  EXPECT_EQ(cache.bytes(), 250u);
}

TEST(ReplayCache, AnOldEntryIsGoneAndItsETagNamesTheBytes) {
  ReplayCache cache(1000, 10s);
  const auto t = ReplayCache::Clock::now();
  auto kept = cache.put(run("a", 10), t);
  EXPECT_TRUE(cache.find("a", t + 10s));
  EXPECT_FALSE(cache.find("a", t + 11s));
  EXPECT_EQ(cache.bytes(), 0u);
  EXPECT_EQ(kept->etag, replay_etag(std::string(10, 'x')));
  EXPECT_NE(replay_etag("a"), replay_etag("b"));
  EXPECT_EQ(kept->etag.front(), '"');
  EXPECT_EQ(kept->etag.back(), '"');
}

}  // namespace
}  // namespace ak::server::test
