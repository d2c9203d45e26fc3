// The HTTP front on its own: base paths, the framing of its answers, and a stop that comes
// before the server is up.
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

// Splits what came back on one connection into answers, each framed by its Content-Length
// (no body after a HEAD); what is left over, if anything, comes last.
struct Answer {
  std::string status_line;
  std::vector<std::pair<std::string, std::string>> fields;
  std::string body;
  std::string field(const std::string& name) const {
    for (const auto& [n, v] : fields)
      if (n == name) return v;
    return "";
  }
  int count(const std::string& name) const {
    int n = 0;
    for (const auto& f : fields) n += f.first == name;
    return n;
  }
};

std::vector<Answer> split_answers(std::string bytes, const std::vector<bool>& head_only, std::string& rest) {
  std::vector<Answer> answers;
  for (bool no_body : head_only) {
    auto end = bytes.find("\r\n\r\n");
    if (end == std::string::npos) break;
    Answer a;
    std::string head = bytes.substr(0, end + 2);
    auto eol = head.find("\r\n");
    a.status_line = head.substr(0, eol);
    for (auto at = eol + 2; at < head.size();) {
      auto next = head.find("\r\n", at);
      std::string line = head.substr(at, next - at);
      auto colon = line.find(": ");
      a.fields.emplace_back(line.substr(0, colon), colon == std::string::npos ? "" : line.substr(colon + 2));
      at = next + 2;
    }
    std::size_t length =
        no_body ? 0 : std::stoul(a.field("Content-Length").empty() ? "0" : a.field("Content-Length"));
    a.body = bytes.substr(end + 4, length);
    bytes.erase(0, end + 4 + a.body.size());
    answers.push_back(std::move(a));
  }
  rest = bytes;
  return answers;
}

TEST(HttpFront, AnswersAreFramedExactlyAndKeptAliveOnlyWhenTheyShouldBe) {
  FreshStore fresh(StoreKind::Sqlite);
  auto store = fresh.open();
  ASSERT_TRUE(store);
  ServerConfig config = test_config();
  config.rates.per_address_rate = 0.5;  // a third call from here is one too many
  config.rates.per_address_burst = 2;
  TestServer server(*store, config);
  const std::string login = "GameCode=1&UserId=ann";
  auto post = [&](const char* path, const std::string& body, const char* connection) {
    return std::string("POST ") + path + " HTTP/1.1\r\nHost: x\r\n" + connection +
           "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  // Five requests on one connection, sent at once; the last asks to close it.
  std::string bytes = "HEAD /leaderboard HTTP/1.1\r\nHost: x\r\n\r\n" + post("/LoginCheck.php", login, "") +
                      "GET /LoginCheck.php HTTP/1.1\r\nHost: x\r\n\r\n" + post("/LoginCheck.php", login, "") +
                      "GET /nowhere HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  std::string rest;
  auto answers = split_answers(raw_exchange(server.port(), bytes), {true, false, false, false, false}, rest);
  ASSERT_EQ(answers.size(), 5u);
  EXPECT_EQ(rest, "") << "nothing follows the answer to the request that closed the connection";
  struct Wanted {
    const char* status_line;
    const char* body;  // nullptr: any non-empty body
    const char* allow;
    const char* retry_after;
    bool closes;
  };
  const Wanted wanted[] = {
      {"HTTP/1.1 200 OK", "", "", "", false},  // HEAD: the page's length, no body
      {"HTTP/1.1 200 OK", "0", "", "", false},
      {"HTTP/1.1 405 Method Not Allowed", "method not allowed", "POST", "", false},
      {"HTTP/1.1 429 Too Many Requests", "too many requests from this address", "", "2", false},
      {"HTTP/1.1 404 Not Found", "not found", "", "", true},
  };
  for (std::size_t i = 0; i < answers.size(); ++i) {
    SCOPED_TRACE("answer " + std::to_string(i));
    const Answer& a = answers[i];
    EXPECT_EQ(a.status_line, wanted[i].status_line);
    EXPECT_EQ(a.body, wanted[i].body);
    EXPECT_EQ(a.field("Allow"), wanted[i].allow);
    EXPECT_EQ(a.field("Retry-After"), wanted[i].retry_after);
    EXPECT_EQ(a.field("Connection"), wanted[i].closes ? "close" : "");
    EXPECT_EQ(a.count("Content-Length"), 1);
    if (i != 0) {
      EXPECT_EQ(a.field("Content-Length"), std::to_string(a.body.size()));
    }
    EXPECT_EQ(a.field("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(a.field("Cache-Control"), "no-store");
    EXPECT_FALSE(a.field("Content-Type").empty());
    EXPECT_FALSE(a.field("Content-Security-Policy").empty());
  }
  EXPECT_GT(std::stoul(answers[0].field("Content-Length")), 100u) << "HEAD tells the page's own length";
  EXPECT_EQ(answers[0].field("Content-Type"), "text/html; charset=utf-8");

  // A refusal the request cannot be framed past ends the connection, and says so.
  std::string flood = "POST /LoginCheck.php HTTP/1.1\r\nHost: x\r\n";
  for (int i = 0; i < 80; ++i) flood += "X-Filler-" + std::to_string(i) + ": y\r\n";
  auto refused = split_answers(raw_exchange(server.port(), flood + "\r\n"), {false}, rest);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].status_line, "HTTP/1.1 431 Request Header Fields Too Large");
  EXPECT_EQ(refused[0].field("Connection"), "close");
  EXPECT_EQ(refused[0].field("Content-Length"), std::to_string(refused[0].body.size()));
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

namespace ak::server::test {
namespace {

// Two processes may share one port only when both ask for it; otherwise the second fails
// loudly instead of taking half the traffic.
TEST(ReusePort, SharesThePortOnlyWhenEveryServerAsks) {
  FreshStore fresh(StoreKind::Sqlite);
  auto store = fresh.open();
  ASSERT_TRUE(store);
  for (bool reuse : {false, true}) {
    SCOPED_TRACE(reuse ? "with --reuse-port" : "without");
    ServerConfig config = test_config();
    config.http.reuse_port = reuse;
    TestServer first(*store, config);
    config.port = first.port();
    auto tables = load_tables(config.tables_dir);
    ASSERT_TRUE(tables.ok());
    GameService service(*store, std::move(*tables), config);
    HttpFront second(service, config);
    auto bound = second.bind();
    EXPECT_EQ(bound.ok(), reuse) << (bound.ok() ? "" : bound.error().message);
    if (bound.ok()) {
      EXPECT_EQ(*bound, first.port());
    }
    second.stop();
  }
}

}  // namespace
}  // namespace ak::server::test
