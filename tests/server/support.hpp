// Test helpers: fresh stores of either kind, a server on an ephemeral loopback port, and
// a child server process for the tests that signal or kill it.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config.hpp"
#include "game_service.hpp"
#include "http_front.hpp"
#include "replay_checker.hpp"
#include "store.hpp"

namespace ak::server::test {

enum class StoreKind { Sqlite, Postgres };
std::string store_name(const testing::TestParamInfo<StoreKind>& info);

class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A store location of its own for one test: an SQLite file in a temp folder, or a new
// database on the test PostgreSQL server (dropped again at the end).
class FreshStore {
 public:
  explicit FreshStore(StoreKind kind);
  ~FreshStore();
  // Empty when PostgreSQL tests cannot run here; skip_reason() says why.
  const std::string& location() const { return location_; }
  const std::string& skip_reason() const { return skip_reason_; }
  std::unique_ptr<Store> open() const;

 private:
  StoreKind kind_;
  TempDir dir_;
  std::string location_;
  std::string admin_url_;
  std::string db_name_;
  std::string skip_reason_;
};

// Skips the test (or fails it when AGEKEEPER_REQUIRE_POSTGRES=1) if the store is missing.
#define AK_REQUIRE_STORE(fresh)                                                     \
  do {                                                                              \
    if ((fresh).location().empty()) {                                               \
      if (::ak::server::test::postgres_required()) FAIL() << (fresh).skip_reason(); \
      GTEST_SKIP() << (fresh).skip_reason();                                        \
    }                                                                               \
  } while (0)
bool postgres_required();

// A fresh store of the test's kind, opened (the test is skipped where that kind cannot run),
// and game services of the shipped tables on any store, as each process of a deployment has.
class StoreTest : public testing::TestWithParam<StoreKind> {
 protected:
  void SetUp() override;
  static std::unique_ptr<GameService> service_on(Store& store);

  std::unique_ptr<FreshStore> fresh_;
  std::unique_ptr<Store> store_;
};

ServerConfig test_config();

// GameService and HttpFront in this process, serving on 127.0.0.1 with a free port.
class TestServer {
 public:
  // `checker` (none: replays stay unchecked) must outlive the server.
  TestServer(Store& store, ServerConfig config = test_config(), ReplayChecker* checker = nullptr);
  ~TestServer();
  int port() const { return port_; }
  GameService& service() { return *service_; }
  httplib::Client client() const;
  // Sends the form with the account key this server holds for the user it names, as the game
  // sends its kept key (none held: none sent), and keeps a key that an answer carries.
  httplib::Result post(const std::string& path, const std::string& body,
                       const std::string& content_type = "application/x-www-form-urlencoded") const;
  // The form with exactly this key header (none when empty).
  httplib::Result post_with_key(const std::string& path, const std::string& body,
                                const std::string& key) const;
  // LoginCheck.php as the game sends it, keeping the key the answer carries; returns the key
  // this server holds for the user (empty: none was ever given).
  std::string sign_in(const std::string& user);
  std::string key_of(const std::string& user) const;
  // A key got otherwise (give_key), sent by post from now on.
  void keep_key(const std::string& user, const std::string& key) const;

 private:
  ServerConfig config_;
  mutable std::mutex keys_mutex_;
  mutable std::map<std::string, std::string> keys_;
  std::unique_ptr<GameService> service_;
  std::unique_ptr<HttpFront> front_;
  std::thread thread_;
  int port_ = 0;
};

// Gives the user (who must exist) a fresh account key straight in the store, for tests that
// call the service without a login; returns the key.
std::string give_key(Store& store, const std::string& user);

// URL-encodes a form the way the game's client does, fields in the given order.
std::string form(std::initializer_list<std::pair<std::string, std::string>> fields);

// A fresh connection to 127.0.0.1:port, or -1 when nothing answers; `from` picks the
// client's own address (any of 127.0.0.0/8 is this machine's).
int connect_to(int port, const char* from = nullptr);
// A loopback port that was free a moment ago: bound, then closed again.
int free_port();

// Sends bytes as they are on a fresh connection and returns everything read back.
std::string raw_exchange(int port, const std::string& bytes);

struct ProcessResult {
  int exit_code = -1;  // -1 when killed by a signal
  int signal = 0;
  std::string out;
  std::string err;
};

// Runs agekeeper-server to completion (admin commands, bad command lines).
ProcessResult run_server_command(const std::vector<std::string>& args);

// agekeeper-server running as a child; the port comes from its "listening on" line.
class ServerProcess {
 public:
  explicit ServerProcess(const std::vector<std::string>& args);
  ~ServerProcess();
  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  void signal(int sig);
  // Waits for the process to end; returns the result (exit code or signal).
  ProcessResult wait();

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  bool reaped_ = false;
  int err_fd_ = -1;
};

}  // namespace ak::server::test
