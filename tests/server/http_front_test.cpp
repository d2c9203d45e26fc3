// The HTTP front on its own: base paths, and a stop that comes before the server is up.
#include "support.hpp"

namespace ak::server::test {
namespace {

TEST(BasePath, IsNormalisedOrRefused) {
  struct Case {
    const char* given;
    const char* wanted;  // nullptr: refused
  };
  const Case cases[] = {
      {"/", "/"},
      {"", "/"},
      {"game", "/game/"},
      {"/game", "/game/"},
      {"/a/b/", "/a/b/"},
      {"//", nullptr},
      {"/a//b/", nullptr},
      {"/a/../", nullptr},
      {"/./", nullptr},
      {"/a b/", nullptr},
      {"/a?b/", nullptr},
      {"/%2e/", nullptr},
      {"/\xC3\xA9/", nullptr},
  };
  for (const auto& c : cases) {
    auto p = normalize_base_path(c.given);
    if (c.wanted == nullptr) {
      EXPECT_FALSE(p.ok()) << c.given;
    } else {
      ASSERT_TRUE(p.ok()) << c.given;
      EXPECT_EQ(*p, c.wanted) << c.given;
    }
  }
}

TEST(HttpFront, StopsEvenWhenStoppedRightAfterStart) {
  FreshStore fresh(StoreKind::Sqlite);
  auto store = fresh.open();
  ASSERT_TRUE(store);
  // Each server is torn down at once; a stop lost before the accept loop starts would hang here.
  for (int i = 0; i < 50; ++i) {
    TestServer server(*store);
    EXPECT_GT(server.port(), 0);
  }
  TestServer last(*store);
  auto res = last.post("/LoginCheck.php", form({{"GameCode", "1"}, {"UserId", "after"}}));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "0");
}

}  // namespace
}  // namespace ak::server::test
