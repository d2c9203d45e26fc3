// The binary itself: command line, admin commands, SIGTERM, SIGKILL, two processes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <random>

#include "support.hpp"

namespace ak::server::test {
namespace {

// Runs the server binary as a child process and checks its exit codes, its messages, how it reacts
// to signals and what it leaves in the store. Short commands go through run_server_command, while
// long-running servers are ServerProcess objects, mostly started with serve_args. Results are read
// back through a separate store handle rather than taken from the HTTP answers alone. The load
// tests share an Acked tally: hammer's threads fill it with the uploads the server confirmed, and
// it is compared with the store after they have joined. Both rates are set to 0 here so that the
// load is not throttled.
const std::vector<std::string> kNoLimits = {"--rate-per-address", "0", "--rate-per-user", "0"};

// Port 0 lets the system choose a free port, which callers read from port(). That is what allows
// two servers to run side by side.
std::vector<std::string> serve_args(const std::string& store) {
  std::vector<std::string> args = {"--listen", "127.0.0.1:0", "--store", store, "--tables", AK_TEST_TABLES};
  args.insert(args.end(), kNoLimits.begin(), kNoLimits.end());
  return args;
}

// Exit code 2 stands for a command line that cannot be understood; the next test covers code 1,
// for one that is understood but fails when carried out.
TEST(CommandLine, BadOptionsExitWith2AndSayWhy) {
  struct Case {
    std::vector<std::string> args;
    // Text that must appear somewhere in stderr.
    const char* says;
  };
  // 99999 has the right form but lies above the highest port, 65535, so it gets the same message
  // as an address with no port.
  const Case cases[] = {
      {{"--no-such-option"}, "--no-such-option"},
      {{"--listen", "localhost"}, "HOST:PORT"},
      {{"--listen", "127.0.0.1:99999"}, "HOST:PORT"},
      {{"--max-score", "lots"}, "max-score"},
      {{"users"}, "subcommand"},
      {{"users", "ban"}, "ID"},
      {{"scores", "top", "zero"}, "N"},
      {{"frobnicate"}, "frobnicate"},
  };
  for (const auto& c : cases) {
    auto r = run_server_command(c.args);
    EXPECT_EQ(r.exit_code, 2) << c.args[0] << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  auto help = run_server_command({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  // Help that was asked for goes to stdout, whereas the errors above are looked for in stderr.
  EXPECT_NE(help.out.find("--base-path"), std::string::npos);
}

TEST(CommandLine, StartFailuresExitWith1AndSayWhy) {
  TempDir dir;
  const std::string store = "sqlite:" + (dir.path() / "s.sqlite3").string();
  // Stays alive to the end of the test, so its port is still taken when the last case tries to
  // listen on it.
  ServerProcess holder({"--listen", "127.0.0.1:0", "--store", store, "--tables", AK_TEST_TABLES});
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  const Case cases[] = {
      {{"--store", store, "--tables", (dir.path() / "none").string()}, "cannot read table"},
      {{"--store", "mysql://db/x", "--tables", AK_TEST_TABLES}, "unknown store"},
      {{"--store", store, "--tables", AK_TEST_TABLES, "--base-path", "/a/../b/"}, "base path"},
      {{"--store", store, "--tables", AK_TEST_TABLES, "--listen",
        "127.0.0.1:" + std::to_string(holder.port())},
       "cannot listen"},
  };
  for (const auto& c : cases) {
    auto r = run_server_command(c.args);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

class Admin : public testing::TestWithParam<StoreKind> {};

TEST_P(Admin, ManagesUsersAndReadsScores) {
  FreshStore fresh(GetParam());
  AK_REQUIRE_STORE(fresh);
  const std::string s = fresh.location();
  auto migrate = run_server_command({"--store", s, "migrate"});
  EXPECT_EQ(migrate.exit_code, 0) << migrate.err;
  // The number is written out, so adding a migration means changing it here and in the next check.
  EXPECT_EQ(migrate.out, "schema at version 6\n");
  EXPECT_EQ(run_server_command({"--store", s, "migrate"}).out, "schema at version 6\n")
      << "a second run is a no-op";

  EXPECT_EQ(run_server_command({"--store", s, "users", "add", "ann"}).exit_code, 0);
  EXPECT_EQ(run_server_command({"--store", s, "users", "add", "bob"}).exit_code, 0);
  // The command is well formed and fails on the data, hence 1 and not 2.
  auto again = run_server_command({"--store", s, "users", "add", "ann"});
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_NE(again.err.find("already exists"), std::string::npos);
  // The escape ends before the "i", which is no hex digit, so the id holds a single control byte.
  EXPECT_EQ(run_server_command({"--store", s, "users", "add", "bad\x01id"}).exit_code, 1);
  EXPECT_EQ(run_server_command({"--store", s, "users", "ban", "bob"}).exit_code, 0);
  EXPECT_EQ(run_server_command({"--store", s, "users", "ban", "nobody"}).exit_code, 1);

  auto store = fresh.open();
  ASSERT_TRUE(store);
  // Written through this handle and read by a separate process in the next command.
  ASSERT_TRUE(store->record_run("ann", 700, 99).ok());
  auto list = run_server_command({"--store", s, "users", "list"});
  EXPECT_EQ(list.exit_code, 0);
  EXPECT_EQ(list.out, "1\tann\t700\t99\tactive\n2\tbob\t0\t0\tbanned\n");
  EXPECT_EQ(run_server_command({"--store", s, "users", "unban", "bob"}).exit_code, 0);
  // Bob is unbanned first, so the result does not depend on how banned users are ranked. His 800
  // beats Ann's 700, and a limit of 1 leaves her out.
  ASSERT_TRUE(store->record_run("bob", 800, 12).ok());
  auto top = run_server_command({"--store", s, "scores", "top", "1"});
  EXPECT_EQ(top.exit_code, 0);
  EXPECT_EQ(top.out, "1\tbob\t800\t12\n");
}

INSTANTIATE_TEST_SUITE_P(Stores, Admin, testing::Values(StoreKind::Sqlite, StoreKind::Postgres), store_name);

// A login that registers (handed on to the pool) and an upload (queued for the writer and
// answered from it): each is finished, answered and kept.
TEST(Signals, SigtermFinishesTheRequestInFlightThenExitsCleanly) {
  struct Case {
    const char* path;
    std::string body;
  };
  const Case cases[] = {
      {"/LoginCheck.php", form({{"GameCode", "1"}, {"UserId", "late"}})},
      {"/ScoreUpdate.php",
       form({{"GameCode", "1"}, {"UserId", "late"}, {"GameScore", "77"}, {"GameWave", "3"}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    FreshStore fresh(StoreKind::Sqlite);
    // An upload needs an existing user, while the login case must create it through the request
    // itself. The handle closes with this block, before the server starts.
    if (std::string(c.path) == "/ScoreUpdate.php") {
      auto store = fresh.open();
      ASSERT_TRUE(store);
      ASSERT_TRUE(store->register_user("late").ok());
    }
    ServerProcess server(serve_args(fresh.location()));
    // A request whose body is still arriving when the signal comes.
    const std::string& body = c.body;
    int fd = connect_to(server.port());
    ASSERT_GE(fd, 0);
    std::string head = std::string("POST ") + c.path +
                       " HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                       "Content-Length: " +
                       std::to_string(body.size()) + "\r\n\r\n";
    // The head promises the whole body but only five bytes of it follow, so the request cannot be
    // answered yet.
    std::string first = head + body.substr(0, 5);
    ASSERT_EQ(::send(fd, first.data(), first.size(), MSG_NOSIGNAL), static_cast<ssize_t>(first.size()));
    // Gives the server time to accept and read the first part; otherwise the signal could arrive
    // before any request is in flight.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    server.signal(SIGTERM);
    // Gives the server time to act on the signal, so the rest of the body arrives during the
    // shutdown.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::string rest = body.substr(5);
    ASSERT_EQ(::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL), static_cast<ssize_t>(rest.size()));
    std::string response;
    char buf[1024];
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) break;
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      response.append(buf, static_cast<std::size_t>(n));
      // The body "0" after the blank line completes the answer, so the loop need not wait for the
      // connection to close.
      if (response.find("\r\n\r\n0") != std::string::npos) break;
    }
    ::close(fd);
    EXPECT_EQ(response.rfind("HTTP/1.1 200", 0), 0u) << response;
    // With fewer than five bytes the subtraction below would wrap around and substr would throw.
    ASSERT_GE(response.size(), 5u);
    EXPECT_EQ(response.substr(response.size() - 5), "\r\n\r\n0");
    auto result = server.wait();
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // Zero means that the process ended by itself and was not killed by the signal's default
    // action.
    EXPECT_EQ(result.signal, 0);
    EXPECT_NE(result.err.find("stopped"), std::string::npos);
    // New connections are refused once it has gone.
    EXPECT_LT(connect_to(server.port()), 0);
    // Opened after the process has gone, so whatever is found had been saved by then.
    auto store = fresh.open();
    ASSERT_TRUE(store);
    EXPECT_TRUE(store->find_user("late")->has_value());
    if (std::string(c.path) == "/ScoreUpdate.php") {
      // Exactly one: the run was neither lost nor recorded twice.
      EXPECT_EQ(*store->run_count("late"), 1);
    }
  }
}

TEST(Signals, SigtermClosesIdleConnectionsInsteadOfWaitingForThem) {
  FreshStore fresh(StoreKind::Sqlite);
  auto args = serve_args(fresh.location());
  // At 600 seconds neither timeout can fire during the test, so a close must come from the signal.
  args.insert(args.end(), {"--keep-alive-timeout", "600", "--head-timeout", "600"});
  ServerProcess server(args);
  // One connection between two requests, one that never sent a byte.
  int used = connect_to(server.port());
  int silent = connect_to(server.port());
  ASSERT_GE(used, 0);
  ASSERT_GE(silent, 0);
  const std::string body = form({{"GameCode", "1"}, {"UserId", "idle"}});
  std::string request =
      "POST /LoginCheck.php HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
      "Content-Length: " +
      std::to_string(body.size()) + "\r\n\r\n" + body;
  ASSERT_EQ(::send(used, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  char buf[1024];
  pollfd p{used, POLLIN, 0};
  // The answer is awaited and read before the signal, so this connection really is idle between
  // two requests.
  ASSERT_GT(::poll(&p, 1, 5000), 0);
  ASSERT_GT(::recv(used, buf, sizeof buf, 0), 0);
  server.signal(SIGTERM);
  // Both are closed and the process ends, long before their ten minutes are up.
  for (int fd : {used, silent}) {
    pollfd q{fd, POLLIN, 0};
    EXPECT_GT(::poll(&q, 1, 20'000), 0);
    // 0 is an orderly close; a reset would give -1 and further data a positive count.
    EXPECT_EQ(::recv(fd, buf, sizeof buf, 0), 0) << "closed without another answer";
    ::close(fd);
  }
  auto result = server.wait();
  EXPECT_EQ(result.exit_code, 0) << result.err;
}

// Uploads from several clients until told to stop; remembers what was acknowledged.
struct Acked {
  // Guards the two maps. total is atomic so that a test can poll it during the load without the
  // lock.
  std::mutex mutex;
  std::map<std::string, std::int64_t> best;
  std::map<std::string, std::int64_t> count;
  std::atomic<int> total{0};
  void add(const std::string& user, std::int64_t score) {
    // Raised before the maps, so it can briefly run ahead of them. Exact comparisons wait until
    // the threads have joined.
    ++total;
    std::lock_guard lock(mutex);
    // A new user starts at 0, which works as a floor because the scores are never negative.
    best[user] = std::max(best[user], score);
    ++count[user];
  }
};

// Blocks until every thread is done. A per_thread_limit of 0 means to run until stop is set, and a
// null refused means that failures are ignored. Threads are dealt out over the ports in turn: 12
// threads on 2 ports make 6 each.
void hammer(const std::vector<int>& ports, const std::vector<std::string>& users, int threads,
            std::atomic<bool>& stop, Acked& acked, std::atomic<int>* refused, int per_thread_limit) {
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    // t is copied because the loop goes on changing it; the rest can be captured by reference
    // since the threads are joined before this function returns.
    pool.emplace_back([&, t] {
      // Each thread has its own fixed seed, so its users and scores come in the same order on each
      // run.
      std::mt19937 rng(static_cast<unsigned>(t * 7919));
      httplib::Client client("127.0.0.1", ports[static_cast<std::size_t>(t) % ports.size()]);
      client.set_read_timeout(5, 0);
      for (int i = 0; !stop && (per_thread_limit == 0 || i < per_thread_limit); ++i) {
        const std::string& user = users[rng() % users.size()];
        std::int64_t score = rng() % 1'000'000;
        auto res = client.Post("/ScoreUpdate.php",
                               form({{"GameCode", "1"},
                                     {"UserId", user},
                                     {"GameScore", std::to_string(score)},
                                     {"GameWave", "99"}}),
                               "application/x-www-form-urlencoded");
        // A run that was saved but whose answer got lost is not counted, so the store may hold
        // more than the tally, never less.
        if (res && res->status == 200 && res->body == "0")
          acked.add(user, score);
        else if (refused)
          ++*refused;
      }
    });
  }
  for (auto& th : pool) th.join();
}

class Durability : public testing::TestWithParam<StoreKind> {};

TEST_P(Durability, NoAcknowledgedRunIsLostWhenKilledUnderLoad) {
  FreshStore fresh(GetParam());
  AK_REQUIRE_STORE(fresh);
  const std::vector<std::string> users = {"k1", "k2", "k3", "k4", "k5", "k6"};
  {
    auto store = fresh.open();
    ASSERT_TRUE(store);
    for (const auto& u : users) ASSERT_TRUE(store->register_user(u).ok());
  }
  ServerProcess server(serve_args(fresh.location()));
  std::atomic<bool> stop{false};
  Acked acked;
  // Runs on its own thread so that this one can watch the tally and kill the server in the middle.
  // Failures are not counted, because they are expected after the kill.
  std::thread load([&] { hammer({server.port()}, users, 16, stop, acked, nullptr, 0); });
  // Kill once plenty has been acknowledged, while the clients are still sending.
  constexpr int kAckedBeforeKill = 300;
  // Keeps the test from hanging if too few uploads are confirmed; the last check then fails.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (acked.total < kAckedBeforeKill && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // SIGKILL cannot be caught, so the server has no chance to flush anything on its way out.
  server.signal(SIGKILL);
  auto result = server.wait();
  // Set only after the process is dead, so the clients are still sending when it dies.
  stop = true;
  load.join();
  EXPECT_EQ(result.signal, SIGKILL);

  auto store = fresh.open();
  ASSERT_TRUE(store);
  std::int64_t total = 0;
  for (const auto& u : users) {
    auto found = store->find_user(u);
    ASSERT_TRUE(found.ok() && found->has_value());
    EXPECT_GE((*found)->best_score, acked.best[u]) << u;
    auto runs = store->run_count(u);
    ASSERT_TRUE(runs.ok());
    // At least, not exactly: a run may be saved just before its answer is lost. With 50 confirmed,
    // 51 stored is fine and 49 is a loss.
    EXPECT_GE(*runs, acked.count[u]) << u;
    total += acked.count[u];
  }
  EXPECT_GE(total, kAckedBeforeKill) << "the load must have been running when the process was killed";
}

INSTANTIATE_TEST_SUITE_P(Stores, Durability, testing::Values(StoreKind::Sqlite, StoreKind::Postgres),
                         store_name);

TEST(SharedPostgres, TwoProcessesKeepEveryBestScoreRight) {
  FreshStore fresh(StoreKind::Postgres);
  AK_REQUIRE_STORE(fresh);
  const std::vector<std::string> users = {"s1", "s2", "s3", "s4"};
  ServerProcess a(serve_args(fresh.location()));
  ServerProcess b(serve_args(fresh.location()));
  // Both register the same users at once: neither may fail or duplicate.
  for (const auto& u : users) {
    // The second server meets a user that the first has just registered and must still answer "0".
    for (int port : {a.port(), b.port()}) {
      httplib::Client c("127.0.0.1", port);
      auto res = c.Post("/LoginCheck.php", form({{"GameCode", "1"}, {"UserId", u}}),
                        "application/x-www-form-urlencoded");
      ASSERT_TRUE(res);
      EXPECT_EQ(res->body, "0");
    }
  }
  std::atomic<bool> stop{false};
  std::atomic<int> refused{0};
  Acked acked;
  // 12 threads with 60 uploads each make 720. stop stays false, so the limit alone ends the load.
  hammer({a.port(), b.port()}, users, 12, stop, acked, &refused, 60);
  EXPECT_EQ(refused, 0);
  auto store = fresh.open();
  ASSERT_TRUE(store);
  auto list = store->list_users();
  ASSERT_TRUE(list.ok());
  // The count matches only if no user was registered twice.
  EXPECT_EQ(list->size(), users.size());
  for (const auto& u : users) {
    auto found = store->find_user(u);
    ASSERT_TRUE(found.ok() && found->has_value());
    // Equality holds here because no upload was refused, so the tally is complete. If one process
    // overwrote a best of 900 from the other with its own 500, this would show it.
    EXPECT_EQ((*found)->best_score, acked.best[u]) << u;
    EXPECT_EQ(*store->run_count(u), acked.count[u]) << u;
  }
}

}  // namespace
}  // namespace ak::server::test
