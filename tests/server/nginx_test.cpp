// deploy/nginx-agekeeper.conf in front of a real agekeeper-server: a real nginx on loopback
// (free ports, its own prefix folder, run as the current user) with the shipped file, only
// the addresses changed. Skips only where nginx is not installed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "protocol/base64.h"
#include "protocol/replay_head.h"
#include "support.hpp"

namespace ak::server::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Puts a real nginx, running the deploy configuration, in front of a live server process and
// checks what passes, what is refused and what is cut off. The test looks for a binary and skips
// when the search comes back empty, then starts the server and hands its port to Nginx, whose
// constructor writes the configuration files into a temporary folder. The test runs check() before
// start(), so a configuration error is reported in nginx's own words. Requests then go through
// nginx's port, while the store is opened directly to see what really arrived.
std::string find_nginx() {
  for (const char* dir : {"/usr/sbin", "/usr/local/sbin", "/usr/bin", "/usr/local/bin"}) {
    std::string path = std::string(dir) + "/nginx";
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

// The shipped file with our addresses: one upstream server, a loopback listen.
std::string localised_config(int server_port, int nginx_port) {
  std::ifstream in(std::string(AK_DEPLOY_DIR) + "/nginx-agekeeper.conf");
  std::string out, line;
  bool in_upstream = false, upstream_written = false;
  while (std::getline(in, line)) {
    // A blank line gives npos, which min turns into the line's length, so substr returns an empty
    // string instead of throwing.
    std::string trimmed = line.substr(std::min(line.find_first_not_of(' '), line.size()));
    if (trimmed.rfind("upstream ", 0) == 0) in_upstream = true;
    // The flag must drop at the closing brace: a virtual host's "server {" also starts with
    // "server " and would otherwise be swallowed as an upstream entry.
    if (in_upstream && trimmed == "}") in_upstream = false;
    if (in_upstream && trimmed.rfind("server ", 0) == 0) {
      // The first upstream entry is replaced and later ones are dropped, so all traffic reaches
      // the one process under test.
      if (!upstream_written) out += "    server 127.0.0.1:" + std::to_string(server_port) + ";\n";
      upstream_written = true;
      continue;
    }
    if (trimmed.rfind("listen ", 0) == 0) {
      out += "    listen 127.0.0.1:" + std::to_string(nginx_port) + ";\n";
      continue;
    }
    out += line + "\n";
  }
  return out;
}

// Owns one nginx process and the port it listens on. The prefix folder belongs to the caller and
// must outlive this object, because nginx keeps its log, pid and temporary files there.
class Nginx {
 public:
  Nginx(const std::string& binary, const std::filesystem::path& prefix, int server_port)
      : binary_(binary), prefix_(prefix) {
    // Picked before the configuration is written, since the listen line needs it.
    port_ = free_port();
    std::filesystem::create_directories(prefix / "tmp");
    // The temporary stream closes at the end of the statement, so the file is complete before
    // nginx reads it.
    std::ofstream(prefix / "agekeeper.conf") << localised_config(server_port, port_);
    std::string p = prefix.string();
    // With "daemon off" the forked child stays the nginx master, so pid_ is the process to signal
    // and reap. Pid, log and temporary paths are set under the prefix because the built-in ones
    // may not be writable for an ordinary user.
    std::ofstream(prefix / "nginx.conf") << "daemon off;\nworker_processes 2;\npid " << p << "/nginx.pid;\n"
                                         << "error_log " << p << "/error.log;\n"
                                         << "events { worker_connections 1024; }\n"
                                         << "http {\n  access_log off;\n"
                                         << "  client_body_temp_path " << p << "/tmp/body;\n"
                                         << "  proxy_temp_path " << p << "/tmp/proxy;\n"
                                         << "  fastcgi_temp_path " << p << "/tmp/fastcgi;\n"
                                         << "  uwsgi_temp_path " << p << "/tmp/uwsgi;\n"
                                         << "  scgi_temp_path " << p << "/tmp/scgi;\n"
                                         << "  include " << p << "/agekeeper.conf;\n}\n";
  }
  ~Nginx() {
    // pid_ stays -1 when start() was not called or fork failed, and kill(-1) would signal every
    // process this user may signal.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status;
      // Waiting reaps the child and makes sure nginx is done with the folder before its owner
      // removes it.
      waitpid(pid_, &status, 0);
    }
  }
  std::vector<std::string> args(bool test_only) const {
    std::string p = prefix_.string();
    // -e sets the error log from the command line, so messages from before the configuration is
    // read land in the prefix too.
    std::vector<std::string> a = {binary_, "-p", p, "-c", p + "/nginx.conf", "-e", p + "/error.log"};
    if (test_only) a.push_back("-t");
    return a;
  }
  // nginx -t; returns its exit code and fills what it said.
  int check(std::string& said) const {
    std::string cmd;
    for (const auto& a : args(true)) cmd += a + " ";
    // nginx -t reports on stderr and popen captures stdout, hence the redirect.
    FILE* out = ::popen((cmd + "2>&1").c_str(), "r");
    if (!out) return -1;
    char buf[512];
    while (std::fgets(buf, sizeof buf, out)) said += buf;
    // The output has been read to its end by now, so nginx cannot be stuck on a full pipe while
    // pclose waits for it.
    return WEXITSTATUS(::pclose(out));
  }
  bool start() {
    // The strings must stay alive and unchanged until execv, because argv only points into them.
    auto a = args(false);
    std::vector<char*> argv;
    for (auto& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    // argv is built before the fork, so the child allocates nothing between fork and exec.
    pid_ = fork();
    if (pid_ == 0) {
      execv(argv[0], argv.data());
      // Reached only if execv fails. _exit skips destructors and stream flushes that belong to the
      // parent.
      _exit(127);
    }
    // Ready means that the port accepts a connection. If nginx dies early, this still tries for
    // the full 10 seconds before returning false.
    for (auto until = Clock::now() + 10s; Clock::now() < until; std::this_thread::sleep_for(20ms)) {
      int fd = connect_to(port_);
      if (fd >= 0) {
        ::close(fd);
        return true;
      }
    }
    return false;
  }
  int port() const { return port_; }
  std::string error_log() const {
    std::ifstream in(prefix_ / "error.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  std::string binary_;
  std::filesystem::path prefix_;
  int port_ = 0;
  pid_t pid_ = -1;
};

TEST(NginxFront, TheShippedConfigProxiesLimitsFloodsAndCutsSlowClients) {
  std::string binary = find_nginx();
  if (binary.empty()) GTEST_SKIP() << "nginx is not installed (scripts/setup installs nginx-light)";
  FreshStore fresh(StoreKind::Sqlite);
  ServerProcess server({"--listen", "127.0.0.1:0", "--store", fresh.location(), "--tables", AK_TEST_TABLES,
                        "--rate-per-address", "0", "--rate-per-user", "0", "--trust-forwarded-for",
                        "--max-connections-per-address", "0", "--max-connections-per-v4-prefix", "0"});
  // Declared before nginx so that it is destroyed after it.
  TempDir dir;
  Nginx nginx(binary, dir.path(), server.port());
  std::string said;
  ASSERT_EQ(nginx.check(said), 0) << said;
  ASSERT_TRUE(nginx.start()) << nginx.error_log();

  // Proxied: the server answers and stores what came through nginx.
  httplib::Client client("127.0.0.1", nginx.port());
  client.set_read_timeout(10, 0);
  auto login = client.Post("/LoginCheck.php", form({{"GameCode", "1"}, {"UserId", "via-nginx"}}),
                           "application/x-www-form-urlencoded");
  ASSERT_TRUE(login);
  EXPECT_EQ(login->status, 200);
  EXPECT_EQ(login->body, "0");
  // The key comes through the proxy, and goes back through it with each write.
  const httplib::Headers key = {{std::string(protocol::kAccountKeyHeader),
                                 login->get_header_value(std::string(protocol::kAccountKeyHeader))}};
  // A missing header would read as an empty string, so the length also proves that the key got
  // through the proxy.
  EXPECT_EQ(key.begin()->second.size(), 64u);
  auto store = fresh.open();
  ASSERT_TRUE(store);
  EXPECT_TRUE(store->find_user("via-nginx")->has_value());

  // A body past nginx's small limit never reaches the server.
  auto big = client.Post("/LoginCheck.php", "GameCode=1&UserId=x&Pad=" + std::string(8000, 'p'),
                         "application/x-www-form-urlencoded");
  ASSERT_TRUE(big);
  EXPECT_EQ(big->status, 413);

  // The replay of a run, as large as the server takes, passes; twice that does not.
  const std::string run = "run-through-nginx-0123";
  auto scored = client.Post("/ScoreUpdate.php", key,
                            form({{"GameCode", "1"},
                                  {"UserId", "via-nginx"},
                                  {"GameScore", "10"},
                                  {"GameWave", "99"},
                                  {"RunId", run}}),
                            "application/x-www-form-urlencoded");
  ASSERT_TRUE(scored);
  ASSERT_EQ(scored->body, "0");
  // The fixed seed gives the same bytes on each run.
  std::mt19937 random(5);
  std::string replay(1 << 20, '\0');
  for (char& b : replay) b = static_cast<char>(random());
  const std::string head = protocol::WriteReplayHead(protocol::kReplayHeadVersion, 0, "");
  // Overwrites the first bytes without changing the length, so the replay stays at exactly
  // 1,048,576 bytes.
  replay.replace(0, head.size(), head);
  // Base64 makes these 2,796,204 and 1,398,104 characters, before any form escaping. The refused
  // one goes first, so the state checked afterwards comes from the accepted one.
  for (const auto& [bytes, status] : {std::pair{replay + replay, 413}, std::pair{replay, 200}}) {
    auto res = client.Post("/ReplayUpload.php", key,
                           form({{"GameCode", "1"},
                                 {"UserId", "via-nginx"},
                                 {"RunId", run},
                                 {"Replay", protocol::Base64Encode(bytes)}}),
                           "application/x-www-form-urlencoded");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, status) << res->body;
  }
  // A missing replay falls back to Verified, which fails the comparison.
  EXPECT_EQ(store->replay_state("via-nginx", run)->value_or(ReplayState::Verified), ReplayState::Unchecked);

  // A flood from one address: nginx refuses past the burst; the server's limits are off.
  int yes = 0, limited = 0, other = 0;
  bool retry_after = true;
  for (int i = 0; i < 200; ++i) {
    auto res = client.Post("/LoginCheck.php", form({{"GameCode", "1"}, {"UserId", "flood"}}),
                           "application/x-www-form-urlencoded");
    if (res && res->status == 200) {
      ++yes;
    } else if (res && (res->status == 429 || res->status == 503)) {
      ++limited;
      // One refusal without the header turns this false for good.
      retry_after = retry_after && res->has_header("Retry-After");
    } else {
      ++other;
    }
  }
  EXPECT_GT(yes, 0);
  // The requests go one after another, so the time they take matters: in 2 seconds about 40 + 2 *
  // 20 = 80 pass and 120 are refused. The check holds as long as the loop takes less than about 3
  // seconds.
  EXPECT_GT(limited, 100) << "a burst of 40 and 20 a second cannot pass 200 at once";
  EXPECT_EQ(other, 0);
  EXPECT_TRUE(retry_after);

  // A slow client, one header line a second, is cut by nginx's head timeout.
  int fd = connect_to(nginx.port());
  ASSERT_GE(fd, 0);
  // The blank line that ends a head is left out, so nginx keeps waiting for more.
  std::string start = "POST /LoginCheck.php HTTP/1.1\r\nHost: x\r\n";
  ASSERT_GT(::send(fd, start.data(), start.size(), MSG_NOSIGNAL), 0);
  bool cut = false;
  std::string answered;
  for (auto until = Clock::now() + 30s; !cut && Clock::now() < until;) {
    pollfd p{fd, POLLIN, 0};
    // The one-second timeout also sets the pace: a header line is sent only when nothing arrived
    // during that second.
    if (::poll(&p, 1, 1000) > 0) {
      char buf[512];
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      // Zero is an orderly close and a negative value a reset; both count as cut. Bytes that come
      // first are kept for the check below.
      if (n <= 0) cut = true;
      if (n > 0) answered.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    std::string line = "X-Slow: 1\r\n";
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // would end the test program.
    if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) < 0) cut = true;
  }
  ::close(fd);
  EXPECT_TRUE(cut) << "nginx closes a head that takes longer than client_header_timeout";
  EXPECT_EQ(answered.find("HTTP/1.1 200"), std::string::npos) << answered;
}

}  // namespace
}  // namespace ak::server::test
