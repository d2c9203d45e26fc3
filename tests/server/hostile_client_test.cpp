// What any internet client can send: slow heads, floods of headers, endless chunked bodies,
// half-closed sockets, piles of connections. The server cuts or refuses each within its
// limits and keeps answering everybody else.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>

#include "support.hpp"

namespace ak::server::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class Socket {
 public:
  explicit Socket(int port, const char* from = nullptr) : fd_(connect_to(port, from)) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

  int fd() const { return fd_; }
  bool send(const std::string& bytes) const {
    // True means that one call took the whole string; a partial write counts as failure.
    // MSG_NOSIGNAL turns writing to a closed connection into an error return instead of a SIGPIPE
    // that would end the test program.
    return fd_ >= 0 &&
           ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // Reads until the peer closes or `limit` passes; `closed` tells which.
  std::string read_until_closed(std::chrono::milliseconds limit, bool* closed = nullptr) const {
    std::string out;
    auto deadline = Clock::now() + limit;
    char buf[4096];
    if (closed) *closed = false;
    while (Clock::now() < deadline) {
      pollfd p{fd_, POLLIN, 0};
      // The time left is worked out anew each round, so a peer that trickles bytes cannot stretch
      // the total wait. The minimum of 1 ms keeps poll from getting zero or a negative timeout,
      // which would mean waiting without end.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (::poll(&p, 1, static_cast<int>(std::max<long>(left, 1))) <= 0) continue;
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      // An orderly close (0) and a reset (negative) both count as closed.
      if (n <= 0) {
        if (closed) *closed = true;
        break;
      }
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }
  // Reads until `marker` has arrived (or the peer closes, or `limit` passes).
  std::string read_until(const std::string& marker, std::chrono::milliseconds limit) const {
    std::string out;
    auto deadline = Clock::now() + limit;
    char buf[4096];
    // The search runs over everything collected so far, so a marker split between two reads is
    // still found. The result may hold bytes after the marker.
    while (Clock::now() < deadline && out.find(marker) == std::string::npos) {
      pollfd p{fd_, POLLIN, 0};
      // Waiting in slices of 50 ms brings the loop back to its deadline check even when nothing
      // arrives.
      if (::poll(&p, 1, 50) <= 0) continue;
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }

 private:
  int fd_ = -1;
};

const std::string kLoginBody = "GameCode=1&UserId=steady";

// Pass "close" when the caller reads until the connection ends; with keep-alive the server may
// hold it open until its idle timeout.
std::string login_request(const char* connection = "keep-alive") {
  return "POST /LoginCheck.php HTTP/1.1\r\nHost: x\r\nConnection: " + std::string(connection) +
         "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
         std::to_string(kLoginBody.size()) + "\r\n\r\n" + kLoginBody;
}

// Wants a 200 and a body that starts with "0". Tests that wait for the marker "\r\n\r\n0" stop
// reading at exactly the bytes this needs.
bool answered_yes(const std::string& response) {
  return response.rfind("HTTP/1.1 200", 0) == 0 && response.find("\r\n\r\n0") != std::string::npos;
}

class HostileClient : public testing::Test {
 protected:
  void SetUp() override {
    store_ = fresh_.open();
    ASSERT_TRUE(store_);
  }
  std::unique_ptr<TestServer> serve(ServerConfig config) {
    // The server works on the fixture's store, so it must be gone before the fixture is; the tests
    // hold it in a local variable.
    return std::make_unique<TestServer>(*store_, config);
  }

  // Declared before store_ so that it is destroyed after it: the store closes first, then what it
  // was opened from goes.
  FreshStore fresh_{StoreKind::Sqlite};
  std::unique_ptr<Store> store_;
};

TEST_F(HostileClient, SlowHeadsAreCutWhileEveryoneElseIsServed) {
  ServerConfig config = test_config();
  config.http.head_timeout_s = 2;
  config.http.worker_threads = 4;               // fewer workers than slow clients: they must not hold one
  config.http.max_connections_per_address = 0;  // all of them come from 127.0.0.1
  auto server = serve(config);
  constexpr int kSlow = 100;
  std::vector<Socket> slow;
  for (int i = 0; i < kSlow; ++i) {
    slow.emplace_back(server->port());
    // The blank line that would end the head is left out, so the server keeps waiting for more.
    ASSERT_TRUE(slow.back().send("POST /LoginCheck.php HTTP/1.1\r\nHost: x\r\n"));
  }
  // One header line every 300 ms: each read is quick, the whole head never is.
  std::vector<bool> closed(kSlow, false);
  int open = kSlow;
  bool served_meanwhile = false;
  // Far beyond the 2 s head timeout, so reaching it means that the server did not cut the
  // connections.
  auto give_up = Clock::now() + 15s;
  while (open > 0 && Clock::now() < give_up) {
    for (int i = 0; i < kSlow; ++i) {
      if (closed[static_cast<std::size_t>(i)]) continue;
      char byte;
      // Looks without waiting: 0 means the server closed, EAGAIN or EWOULDBLOCK that the
      // connection is still open with nothing to read, and another error that it broke.
      ssize_t n = ::recv(slow[static_cast<std::size_t>(i)].fd(), &byte, 1, MSG_DONTWAIT);
      // The send at the end of this condition is also what feeds the slow head its next line. It
      // is skipped once recv has shown the connection to be gone.
      bool gone = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) ||
                  !slow[static_cast<std::size_t>(i)].send("X-Slow: " + std::to_string(i) + "\r\n");
      EXPECT_LE(n, 0) << "a slow client is cut, not answered";
      if (gone) {
        closed[static_cast<std::size_t>(i)] = true;
        --open;
      }
    }
    // Tried again each round until one login succeeds. The first try comes right after the slow
    // heads are opened, when 100 of them face 4 workers.
    if (!served_meanwhile) {
      Socket normal(server->port());
      ASSERT_TRUE(normal.send(login_request("close")));
      served_meanwhile = answered_yes(normal.read_until_closed(5s));
    }
    std::this_thread::sleep_for(300ms);
  }
  EXPECT_TRUE(served_meanwhile) << "a normal login while the slow clients were open";
  EXPECT_EQ(open, 0) << "every slow head is cut at its deadline";
}

TEST_F(HostileClient, HeaderFloodsAre431AndNeverReadToTheEnd) {
  auto server = serve(test_config());
  // Four connections each offering far more headers than any buffer should hold.
  constexpr std::size_t kOffer = 32u << 20;
  std::vector<std::thread> floods;
  std::atomic<int> refused{0};
  std::atomic<int> stopped_early{0};
  for (int c = 0; c < 4; ++c)
    floods.emplace_back([&] {
      Socket s(server->port());
      std::atomic<bool> done{false};
      std::size_t sent = 0;
      std::thread sender([&] {
        // The first block is a proper start of a head filled up with short header lines to about
        // 64 KiB. Later blocks are a single line of exactly 64 KiB each.
        std::string lines = "POST /LoginCheck.php HTTP/1.1\r\nHost: x\r\n";
        while (lines.size() < 64 * 1024) lines += "X-Flood: " + std::string(40, 'f') + "\r\n";
        while (!done && sent < kOffer) {
          // A failed send is the expected end here: the server has closed its side.
          if (!s.send(lines)) return;
          sent += lines.size();
          lines = std::string(64 * 1024 - 2, 'f') + "\r\n";
        }
      });
      // Reading runs alongside the sender, so the refusal can be seen while headers are still
      // going out.
      std::string response = s.read_until("\r\n\r\n", 10s);
      done = true;
      ::shutdown(s.fd(), SHUT_RDWR);
      // The shutdown just above releases a sender blocked in send. The join must come before sent
      // is read, because sent is a plain variable written by the other thread.
      sender.join();
      if (response.rfind("HTTP/1.1 431", 0) == 0) ++refused;
      if (sent < kOffer) ++stopped_early;
    });
  for (auto& f : floods) f.join();
  EXPECT_EQ(refused, 4);
  EXPECT_EQ(stopped_early, 4) << "the server closes instead of reading 32 MiB of headers";
  // A head with more lines than allowed, each one short, is refused the same way.
  std::string many = "POST /LoginCheck.php HTTP/1.1\r\nHost: x\r\n";
  // Seventy lines of at most 9 bytes come to about 600 bytes, so only their number can be the
  // ground for the refusal.
  for (int i = 0; i < 70; ++i) many += "X-" + std::to_string(i) + ": y\r\n";
  EXPECT_EQ(raw_exchange(server->port(), many + "Content-Length: 0\r\n\r\n").rfind("HTTP/1.1 431", 0), 0u);
  EXPECT_TRUE(answered_yes(raw_exchange(server->port(), login_request("close"))));
}

// Sends chunk after chunk of a body (up to kChunkedOffer) on a request whose head went already,
// until the server answers; the answer's head and how much had gone by then.
constexpr std::size_t kChunkedOffer = 64u << 20;
struct ChunkedFlood {
  std::string response;
  std::size_t sent = 0;
};
// Expects the request head, with chunked encoding announced, to have been sent already. The socket
// is shut down on the way out and cannot be used for another request.
ChunkedFlood flood_chunked(Socket& s) {
  std::atomic<bool> done{false};
  std::size_t sent = 0;
  std::thread sender([&] {
    // Small chunks, as a client that means to send a gigabyte would.
    std::string chunks;
    // 400 is hexadecimal for 1024. With its size line and line end a chunk takes 1031 bytes, so
    // one send carries 65,984. No final zero-size chunk is ever sent, so the body never ends by
    // itself.
    for (int i = 0; i < 64; ++i) chunks += "400\r\n" + std::string(1024, 'a') + "\r\n";
    while (!done && sent < kChunkedOffer) {
      if (!s.send(chunks)) return;
      sent += chunks.size();
    }
  });
  std::string response = s.read_until("\r\n\r\n", 10s);
  done = true;
  ::shutdown(s.fd(), SHUT_RDWR);
  // Joined before sent is returned, since the sender thread is the one that writes it.
  sender.join();
  return {std::move(response), sent};
}

TEST_F(HostileClient, AnEndlessChunkedBodyIsRefusedAsSoonAsItPassesTheLimit) {
  auto server = serve(test_config());
  Socket s(server->port());
  ASSERT_TRUE(
      s.send("POST /LoginCheck.php HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
             "Transfer-Encoding: chunked\r\n\r\n"));
  auto [response, sent] = flood_chunked(s);
  constexpr std::size_t kOffer = kChunkedOffer;
  EXPECT_EQ(response.rfind("HTTP/1.1 413", 0), 0u) << response;
  // sent also counts bytes that are still in socket buffers, so the check only asks that the
  // server stopped well before the offer ran out, not at an exact byte.
  EXPECT_LT(sent, kOffer) << "the body is refused while it is still arriving";
  EXPECT_TRUE(answered_yes(raw_exchange(server->port(), login_request("close"))));
}

TEST_F(HostileClient, AHalfClosedClientStillGetsItsAnswer) {
  auto server = serve(test_config());
  const std::string chunked =
      "POST /LoginCheck.php HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
      "Transfer-Encoding: chunked\r\n\r\n" +
      [] {
        char size[16];
        // The chunk size must be in hexadecimal: the login body has 24 bytes, which gives "18".
        std::snprintf(size, sizeof size, "%zx", kLoginBody.size());
        return std::string(size);
      }() +
      "\r\n" + kLoginBody + "\r\n0\r\n\r\n";
  // Neither request asks for the connection to be closed, so the close expected below has to
  // follow from the client having ended its sending side.
  for (const std::string& request : {login_request(), chunked}) {
    Socket s(server->port());
    ASSERT_TRUE(s.send(request));
    ::shutdown(s.fd(), SHUT_WR);
    bool closed = false;
    std::string response = s.read_until_closed(5s, &closed);
    EXPECT_TRUE(answered_yes(response)) << response;
    EXPECT_TRUE(closed) << "then the server ends the connection too";
  }
}

TEST_F(HostileClient, ConnectionsPastTheBoundsAreClosedAtOnce) {
  struct Case {
    const char* what;
    std::size_t total;
    std::size_t per_address;
  };
  for (const Case c : {Case{"per address", 10'000, 3}, Case{"in all", 3, 0}}) {
    SCOPED_TRACE(c.what);
    ServerConfig config = test_config();
    config.http.max_connections = c.total;
    config.http.max_connections_per_address = c.per_address;
    config.http.shed_idle_above = 1.0;  // the hard bound alone; shedding has its own test
    auto server = serve(config);
    std::vector<Socket> held;
    for (int i = 0; i < 3; ++i) {
      held.emplace_back(server->port());
      // Answered, so each is surely counted before the next one comes.
      ASSERT_TRUE(held.back().send(login_request()));
      ASSERT_TRUE(answered_yes(held.back().read_until("\r\n\r\n0", 5s)));
    }
    Socket extra(server->port());
    (void)extra.send(login_request());
    bool closed = false;
    std::string response = extra.read_until_closed(5s, &closed);
    EXPECT_TRUE(closed);
    EXPECT_EQ(response, "") << "closed without an answer";
    // Once one of them has gone, a newcomer is served again.
    held.pop_back();
    bool served = false;
    for (auto until = Clock::now() + 5s; !served && Clock::now() < until; std::this_thread::sleep_for(20ms))
      served = answered_yes(raw_exchange(server->port(), login_request("close")));
    EXPECT_TRUE(served);
  }
}

// A crowd of keep-alive connections, each under every bound, must not keep a newcomer out:
// past the shedding mark the oldest idle ones make room, and busy ones are never cut.
TEST_F(HostileClient, ACrowdOfIdleConnectionsMakesRoomForANewcomer) {
  ServerConfig config = test_config();
  // Shedding from the fourth connection on, far below the hard bound, which connections still
  // closing must not reach; one loop, so its idle list is the whole server's.
  config.http.max_connections = 20;
  config.http.max_connections_per_address = 0;
  config.http.shed_idle_above = 0.15;
  config.http.keep_alive_timeout_s = 60;
  config.http.io_threads = 1;
  auto server = serve(config);
  std::vector<Socket> crowd;
  for (int i = 0; i < 3; ++i) {
    crowd.emplace_back(server->port());
    ASSERT_TRUE(crowd.back().send(login_request()));
    ASSERT_TRUE(answered_yes(crowd.back().read_until("\r\n\r\n0", 5s)));
  }
  // A newcomer that has not sent its request yet is not idle: the next arrivals leave it be.
  Socket quiet(server->port());
  for (int i = 0; i < 3; ++i) {
    Socket newcomer(server->port());
    ASSERT_TRUE(newcomer.send(login_request("close")));
    EXPECT_TRUE(answered_yes(newcomer.read_until_closed(5s))) << "newcomer " << i;
  }
  bool closed = false;
  EXPECT_EQ(crowd.front().read_until_closed(2s, &closed), "");
  EXPECT_TRUE(closed) << "the oldest idle connection went first";
  ASSERT_TRUE(quiet.send(login_request()));
  EXPECT_TRUE(answered_yes(quiet.read_until("\r\n\r\n0", 5s))) << "the quiet newcomer was kept";
}

// One machine may hold many addresses of a network; the prefix bound counts them together.
TEST_F(HostileClient, ConnectionsPastThePrefixBoundAreClosedAtOnce) {
  ServerConfig config = test_config();
  config.http.max_connections_per_address = 0;
  config.http.max_connections_per_v4_prefix = 2;
  config.http.shed_idle_above = 1.0;
  auto server = serve(config);
  std::vector<Socket> held;
  for (const char* from : {"127.0.0.2", "127.0.0.3"}) {
    held.emplace_back(server->port(), from);
    ASSERT_TRUE(held.back().send(login_request()));
    ASSERT_TRUE(answered_yes(held.back().read_until("\r\n\r\n0", 5s))) << from;
  }
  Socket same_prefix(server->port(), "127.0.0.4");
  (void)same_prefix.send(login_request());
  bool closed = false;
  EXPECT_EQ(same_prefix.read_until_closed(5s, &closed), "");
  EXPECT_TRUE(closed) << "a third address of the same /24";
  Socket other_prefix(server->port(), "127.0.1.2");
  ASSERT_TRUE(other_prefix.send(login_request()));
  EXPECT_TRUE(answered_yes(other_prefix.read_until("\r\n\r\n0", 5s))) << "another /24";
}

// Slow large bodies wait in memory: together they get one budget, and past it a newcomer is
// told to come back instead of growing the server.
TEST_F(HostileClient, LargeBodiesShareOneBudget) {
  ServerConfig config = test_config();
  const std::size_t body = 300'000;
  config.http.body_budget_bytes = 2 * body + body / 2;
  config.http.body_timeout_s = 30;
  auto server = serve(config);
  const std::string head =
      "POST /ReplayUpload.php HTTP/1.1\r\nHost: x\r\nContent-Type: "
      "application/x-www-form-urlencoded\r\nContent-Length: " +
      std::to_string(body) + "\r\n\r\n";
  std::vector<Socket> slow;
  for (int i = 0; i < 2; ++i) {
    slow.emplace_back(server->port());
    ASSERT_TRUE(slow.back().send(head + "GameCode=1"));
  }
  std::this_thread::sleep_for(200ms);  // both heads read and their bytes taken
  Socket third(server->port());
  ASSERT_TRUE(third.send(head + "GameCode=1"));
  std::string refused = third.read_until_closed(5s);
  EXPECT_EQ(refused.rfind("HTTP/1.1 503", 0), 0u) << refused;
  EXPECT_NE(refused.find("\r\nRetry-After: 1\r\n"), std::string::npos) << refused;
  // One of them ends: its bytes come back and the next body is taken.
  slow.front().send(std::string(body - std::string("GameCode=1").size(), 'x'));
  std::string answered = slow.front().read_until("\r\n\r\n", 5s);
  EXPECT_EQ(answered.rfind("HTTP/1.1 400", 0), 0u) << "read whole and answered: " << answered;
  bool taken = false;
  for (auto until = Clock::now() + 5s; !taken && Clock::now() < until; std::this_thread::sleep_for(20ms)) {
    Socket next(server->port());
    (void)next.send(head + "GameCode=1");
    std::string r = next.read_until("\r\n\r\n", 500ms);
    taken = r.empty();  // no answer yet: it waits for the rest of its body
  }
  EXPECT_TRUE(taken);
}

TEST_F(HostileClient, AnIdleKeepAliveConnectionIsClosed) {
  ServerConfig config = test_config();
  config.http.keep_alive_timeout_s = 1;
  auto server = serve(config);
  Socket s(server->port());
  ASSERT_TRUE(s.send(login_request()));
  ASSERT_TRUE(answered_yes(s.read_until("\r\n\r\n0", 5s)));
  // A second request on the same connection is answered while it is fresh...
  ASSERT_TRUE(s.send(login_request()));
  ASSERT_TRUE(answered_yes(s.read_until("\r\n\r\n0", 5s)));
  // ...and then, sending nothing, the connection is closed by the server.
  bool closed = false;
  // The wait of 10 s is far longer than the 1 s idle timeout. The empty result shows that the
  // server closes without sending anything more.
  EXPECT_EQ(s.read_until_closed(10s, &closed), "");
  EXPECT_TRUE(closed);
}

TEST_F(HostileClient, ExpectContinueWithinTheLimitGetsContinueThenTheAnswer) {
  auto server = serve(test_config());
  Socket s(server->port());
  ASSERT_TRUE(
      s.send("POST /LoginCheck.php HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
             "Expect: 100-continue\r\nContent-Length: " +
             std::to_string(kLoginBody.size()) + "\r\n\r\n"));
  // The comparison is exact: before the body is sent, only the interim answer may have arrived.
  EXPECT_EQ(s.read_until("\r\n\r\n", 5s), "HTTP/1.1 100 Continue\r\n\r\n");
  ASSERT_TRUE(s.send(kLoginBody));
  EXPECT_TRUE(answered_yes(s.read_until("\r\n\r\n0", 5s)));
}

// ReplayUpload.php takes a body far larger than the other scripts, and is refused the same
// ways past its own bound: at once for a Content-Length (no 100 Continue), while arriving
// for a chunked body.
TEST_F(HostileClient, TheReplayRouteKeepsItsRefusalsAtItsLargerBound) {
  auto server = serve(test_config());
  // Taken from the same configuration as the server, so the test follows when the limits change.
  const std::size_t bound = replay_upload_body_limit(test_config().limits);
  const std::string head =
      "POST /ReplayUpload.php HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n";
  {
    Socket s(server->port());
    // One byte past the bound is the smallest length that must be refused, and no body is sent, so
    // the answer can rest on the header alone.
    ASSERT_TRUE(
        s.send(head + "Expect: 100-continue\r\nContent-Length: " + std::to_string(bound + 1) + "\r\n\r\n"));
    std::string response = s.read_until("\r\n\r\n", 5s);
    EXPECT_EQ(response.rfind("HTTP/1.1 413", 0), 0u) << response;
  }
  {
    Socket s(server->port());
    // The same 100,000 bytes are refused with 413 for LoginCheck.php in bad_input_test.cpp, which
    // shows that the bound belongs to the route.
    ASSERT_TRUE(s.send(head + "Expect: 100-continue\r\nContent-Length: 100000\r\n\r\n"));
    EXPECT_EQ(s.read_until("\r\n\r\n", 5s), "HTTP/1.1 100 Continue\r\n\r\n") << "within this route's bound";
  }
  Socket s(server->port());
  ASSERT_TRUE(s.send(head + "Transfer-Encoding: chunked\r\n\r\n"));
  auto [response, sent] = flood_chunked(s);
  constexpr std::size_t kOffer = kChunkedOffer;
  EXPECT_EQ(response.rfind("HTTP/1.1 413", 0), 0u) << response;
  // Half the bound leaves room for chunk framing and buffered bytes, while still showing that the
  // server took in far more than a small form.
  EXPECT_GT(sent, bound / 2) << "the route's own bound, not the other scripts'";
  EXPECT_LT(sent, kOffer) << "refused while it is still arriving";
}

// A store that throws instead of answering: the front logs what it caught, then 500.
class ThrowingStore final : public Store {
 public:
  Result<void> migrate() override { return {}; }
  Result<int> schema_version() override { return 3; }
  Result<std::optional<UserRecord>> find_user(std::string_view) override {
    throw std::runtime_error("disk on fire");
  }
  Result<Registration> register_user(std::string_view, std::string_view) override {
    throw std::runtime_error("disk on fire");
  }
  Result<bool> set_key_hash(std::string_view, std::string_view) override {
    throw std::runtime_error("disk on fire");
  }
  Result<bool> clear_key_hash(std::string_view) override { return false; }
  Result<bool> rename_user(std::string_view, std::string_view) override { return false; }
  Result<bool> set_banned(std::string_view, bool) override { return false; }
  Result<RunOutcome> record_run(std::string_view, std::int64_t, std::int64_t, std::string_view) override {
    return RunOutcome::UnknownUser;
  }
  Result<RunOutcome> submit_best(std::string_view, std::int64_t) override { return RunOutcome::UnknownUser; }
  Result<std::vector<UserRecord>> list_users() override { return std::vector<UserRecord>{}; }
  Result<std::vector<RankedScore>> top_scores(int) override { return std::vector<RankedScore>{}; }
  Result<std::optional<RankedScore>> board_entry_of(std::string_view) override {
    return std::optional<RankedScore>{};
  }
  Result<std::int64_t> run_count(std::string_view) override { return 0; }
  Result<std::vector<RankedScore>> top_verified(int) override { return std::vector<RankedScore>{}; }
  Result<std::optional<RankedScore>> verified_entry_of(std::string_view) override {
    return std::optional<RankedScore>{};
  }
  Result<BoardChanges> board_changes(std::int64_t horizon) override { return BoardChanges{{}, horizon}; }
  Result<DayChanges> day_changes(std::int64_t horizon) override { return DayChanges{{}, horizon}; }
  Result<std::vector<DayRow>> day_rows(std::int64_t) override { return std::vector<DayRow>{}; }
  Result<std::vector<RankedScore>> top_of_day(std::int64_t, int) override {
    return std::vector<RankedScore>{};
  }
  Result<std::optional<RankedScore>> day_entry_of(std::int64_t, std::string_view) override {
    return std::optional<RankedScore>{};
  }
  Result<KeptReplay> keep_replay(std::string_view, std::string_view, std::string_view,
                                 const ReplayBounds&) override {
    return KeptReplay{ReplayOutcome::UnknownUser, {}};
  }
  Result<bool> park_replay(std::int64_t, std::string_view) override { return false; }
  Result<void> unpark_replays() override { return {}; }
  Result<std::int64_t> drop_flagged_bytes(std::int64_t) override { return 0; }
  Result<std::int64_t> replay_bytes(std::string_view) override { return 0; }
  Result<std::vector<PendingReplay>> unchecked_replays(WaitingCursor, std::int64_t, int) override {
    return std::vector<PendingReplay>{};
  }
  Result<bool> set_verdict(std::int64_t, ReplayState, std::string_view, const CheckedPlay&) override {
    return false;
  }
  Result<std::string> run_secret(std::string_view fresh) override { return std::string(fresh); }
  Result<std::vector<FlaggedRun>> flagged_runs() override { return std::vector<FlaggedRun>{}; }
  Result<std::optional<ReplayState>> replay_state(std::string_view, std::string_view) override {
    return std::optional<ReplayState>{};
  }
  Result<std::optional<WatchableRun>> verified_replay(std::string_view) override {
    return std::optional<WatchableRun>{};
  }
  Result<std::optional<WatchableRun>> best_verified_run(std::optional<std::int64_t>) override {
    return std::optional<WatchableRun>{};
  }
  Result<std::vector<std::pair<std::string, std::string>>> verified_run_ids(
      const std::vector<std::string>&, std::optional<std::int64_t>) override {
    return std::vector<std::pair<std::string, std::string>>{};
  }
};

TEST(ExceptionHandler, LogsWhatItCaughtThenAnswers500) {
  ThrowingStore store;
  TestServer server(store);
  TempDir dir;
  std::string log_path = (dir.path() / "stderr.txt").string();
  // Text already buffered goes to the real stderr before descriptor 2 is pointed at the file.
  std::fflush(stderr);
  // Keeps a copy of the original stderr to put back later. The redirection catches the server's
  // log because the server runs in this same process.
  int saved = ::dup(2);
  int log = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(log, 0);
  ::dup2(log, 2);
  std::string response = raw_exchange(server.port(), login_request("close"));
  // Flushed before stderr is restored, or buffered log text would miss the file.
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  ::close(log);
  EXPECT_EQ(response.rfind("HTTP/1.1 500", 0), 0u) << response;
  // "internal error" is 14 characters long, so this compares the end of the answer with the fixed
  // text; the exception's own words are looked for in the log instead.
  EXPECT_EQ(response.substr(response.size() - 14), "internal error");
  FILE* f = std::fopen(log_path.c_str(), "r");
  ASSERT_TRUE(f);
  char line[512] = {};
  std::string logged;
  while (std::fgets(line, sizeof line, f)) logged += line;
  std::fclose(f);
  // The log has to name both the path asked for and the exception's message, so that a failure can
  // be traced to its request.
  EXPECT_NE(logged.find("/LoginCheck.php"), std::string::npos) << logged;
  EXPECT_NE(logged.find("disk on fire"), std::string::npos) << logged;
}

}  // namespace
}  // namespace ak::server::test
