/*
 * Gives the server tests their stores, servers and sockets, and cleans up after them. A FreshStore
 * makes an empty SQLite file or Postgres database and removes it when destroyed, so stores opened
 * on it should be closed first. TestServer runs the HTTP front on a thread inside the test and
 * remembers account keys by user, so that later posts carry them. ServerProcess and
 * run_server_command start the real binary instead and read its output through pipes or a file.
 * The socket helpers speak to a port directly, below the HTTP client.
 */
#include "support.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <random>
#include <stdexcept>

#include "account_keys.hpp"
#include "form.hpp"
#include "protocol/protocol.h"
#include "tables.hpp"

namespace ak::server::test {
namespace {

// The process id keeps parallel test programs apart, the counter keeps calls within one program
// apart, and the random part guards against leftovers of an earlier process with the same id. The
// result holds only digits and underscores, so it can stand unquoted in a database name.
std::string random_suffix() {
  static std::atomic<int> counter{0};
  std::random_device rd;
  return std::to_string(getpid()) + "_" + std::to_string(counter++) + "_" + std::to_string(rd() % 100000);
}

// Replaces the database name in a postgresql:// URL, keeping any ?parameters.
std::string with_database(const std::string& url, const std::string& db) {
  auto scheme = url.find("://");
  auto slash = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  auto query = url.find('?');
  std::string head = slash == std::string::npos ? url.substr(0, query) : url.substr(0, slash);
  std::string tail = query == std::string::npos ? "" : url.substr(query);
  return head + "/" + db + tail;
}

bool admin_exec(const std::string& url, const std::string& sql, std::string& error) {
  // libpq hands back a connection object even when connecting fails. It holds the error text and
  // must still be released with PQfinish, after that text has been copied.
  PGconn* conn = PQconnectdb(url.c_str());
  bool ok = PQstatus(conn) == CONNECTION_OK;
  if (ok) {
    PGresult* res = PQexec(conn, sql.c_str());
    // This status is for statements that return no rows; a SELECT would count as a failure here.
    ok = PQresultStatus(res) == PGRES_COMMAND_OK;
    if (!ok) error = PQerrorMessage(conn);
    PQclear(res);
  } else {
    error = PQerrorMessage(conn);
  }
  PQfinish(conn);
  return ok;
}

// Reads until the end or an error. On a pipe the end comes only when every copy of the writing
// side is closed.
std::string read_all(int fd) {
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  return out;
}

}  // namespace

std::string store_name(const testing::TestParamInfo<StoreKind>& info) {
  return info.param == StoreKind::Sqlite ? "sqlite" : "postgres";
}

bool postgres_required() {
  const char* v = std::getenv("AGEKEEPER_REQUIRE_POSTGRES");
  return v && std::string(v) == "1";
}

TempDir::TempDir() {
  auto base = std::filesystem::temp_directory_path();
  // create_directory returns false for a name that already exists, and then another name is tried.
  // The folder is thus always one this object made, which matters because the destructor deletes
  // it with all it holds.
  for (;;) {
    path_ = base / ("agekeeper-server-test-" + random_suffix());
    if (std::filesystem::create_directory(path_)) break;
  }
}

TempDir::~TempDir() {
  // With an error code remove_all reports a failure instead of throwing, which a destructor must
  // not do.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

FreshStore::FreshStore(StoreKind kind) : kind_(kind) {
  if (kind == StoreKind::Sqlite) {
    location_ = "sqlite:" + (dir_.path() / "store.sqlite3").string();
    return;
  }
  const char* url = std::getenv("AGEKEEPER_TEST_POSTGRES");
  if (!url || !*url) {
    // A skip reason goes with an empty location_; tests have to look at it before they call
    // open().
    skip_reason_ = "AGEKEEPER_TEST_POSTGRES is not set (eval \"$(scripts/test-postgres start)\")";
    return;
  }
  admin_url_ = url;
  db_name_ = "ak_test_" + random_suffix();
  std::string error;
  if (!admin_exec(admin_url_, "CREATE DATABASE " + db_name_, error)) {
    skip_reason_ = "cannot create a test database: " + error;
    // Nothing was created, so the name is cleared to keep the destructor from dropping a database.
    db_name_.clear();
    return;
  }
  location_ = with_database(admin_url_, db_name_);
}

FreshStore::~FreshStore() {
  // Empty for SQLite, whose file goes with the temporary folder, and for a Postgres store that was
  // never made.
  if (db_name_.empty()) return;
  std::string error;
  (void)admin_exec(admin_url_, "DROP DATABASE IF EXISTS " + db_name_ + " WITH (FORCE)", error);
}

// Each call opens a new store on the same location and migrates it, so migrate() also runs on a
// database that is already up to date. Returns null only if opening failed; a failed migration
// marks the test as failed but still returns the store.
std::unique_ptr<Store> FreshStore::open() const {
  auto store = open_store(location_);
  if (!store) ADD_FAILURE() << store.error().message;
  if (!store) return nullptr;
  auto st = (*store)->migrate();
  if (!st) ADD_FAILURE() << st.error().message;
  return std::move(*store);
}

void StoreTest::SetUp() {
  fresh_ = std::make_unique<FreshStore>(GetParam());
  AK_REQUIRE_STORE(*fresh_);
  store_ = fresh_->open();
  ASSERT_TRUE(store_);
}

// A service without an HTTP front, for calling it directly. The store stays the caller's.
std::unique_ptr<GameService> StoreTest::service_on(Store& store) {
  auto tables = load_tables(test_config().tables_dir);
  if (!tables) throw std::runtime_error(tables.error().message);
  return std::make_unique<GameService>(store, std::move(*tables), test_config());
}

ServerConfig test_config() {
  ServerConfig config;
  // Port 0 lets the system pick a free one, so servers can run side by side; TestServer learns the
  // number from bind().
  config.port = 0;
  config.tables_dir = AK_TEST_TABLES;
  config.rates.per_address_rate = 0;  // tests that need limits turn them on
  config.rates.per_user_rate = 0;
  config.rates.per_prefix_page_rate = 0;
  config.http.worker_threads = 16;
  return config;
}

TestServer::TestServer(Store& store, ServerConfig config, ReplayChecker* checker)
    : config_(std::move(config)) {
  auto tables = load_tables(config_.tables_dir);
  if (!tables) throw std::runtime_error(tables.error().message);
  service_ = std::make_unique<GameService>(store, std::move(*tables), config_, checker);
  front_ = std::make_unique<HttpFront>(*service_, config_);
  // Binding comes before the thread starts, so port_ is known once the constructor returns. The
  // throws all come earlier too, when there is no thread yet to join.
  auto port = front_->bind();
  if (!port) throw std::runtime_error(port.error().message);
  port_ = *port;
  thread_ = std::thread([this] { (void)front_->run(); });
}

TestServer::~TestServer() {
  // run() has to be told to end first, or the join would wait for ever.
  front_->stop();
  thread_.join();
}

httplib::Client TestServer::client() const {
  httplib::Client c("127.0.0.1", port_);
  c.set_read_timeout(10, 0);
  return c;
}

httplib::Result TestServer::post(const std::string& path, const std::string& body,
                                 const std::string& content_type) const {
  auto c = client();
  httplib::Headers headers;
  std::string user;
  // The body is parsed only to learn whose key to send. A body that does not parse, or has no
  // UserId, leaves the name empty.
  if (auto fields = parse_form(body); fields) {
    if (auto it = fields->find("UserId"); it != fields->end()) user = it->second;
  }
  if (std::string key = key_of(user); !key.empty())
    headers.emplace(std::string(protocol::kAccountKeyHeader), key);
  auto res = c.Post(path.c_str(), headers, body, content_type.c_str());
  // A login's answer may carry a key: kept as the game keeps it.
  if (res && res->has_header(std::string(protocol::kAccountKeyHeader)))
    keep_key(user, res->get_header_value(std::string(protocol::kAccountKeyHeader)));
  return res;
}

// Sends exactly the key given, or none if it is empty, and does not keep a key from the answer.
// This is the way to try a wrong or missing key without changing what post() will send.
httplib::Result TestServer::post_with_key(const std::string& path, const std::string& body,
                                          const std::string& key) const {
  auto c = client();
  httplib::Headers headers;
  if (!key.empty()) headers.emplace(std::string(protocol::kAccountKeyHeader), key);
  return c.Post(path.c_str(), headers, body, "application/x-www-form-urlencoded");
}

std::string TestServer::sign_in(const std::string& user) {
  auto res = post("/LoginCheck.php", form({{"GameCode", "1"}, {"UserId", user}}));
  EXPECT_TRUE(res) << "login of " << user;
  if (!res) return {};
  EXPECT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(res->body, "0") << "login of " << user;
  // post() has already kept the key if the answer carried one; otherwise this is the key from an
  // earlier sign-in, or empty.
  return key_of(user);
}

std::string TestServer::key_of(const std::string& user) const {
  // Posts may come from several threads. The lock covers only the map and is released before any
  // request is sent, and the key is returned as a copy.
  std::lock_guard lock(keys_mutex_);
  auto it = keys_.find(user);
  return it == keys_.end() ? std::string() : it->second;
}

void TestServer::keep_key(const std::string& user, const std::string& key) const {
  std::lock_guard lock(keys_mutex_);
  keys_[user] = key;
}

std::string give_key(Store& store, const std::string& user) {
  auto key = new_account_key();
  EXPECT_TRUE(key.ok());
  if (!key) return {};
  // Any key the user had stops working: its hash is cleared before the new one is set. The store
  // sees only the hash, so the returned text is the one copy of the key.
  EXPECT_TRUE(store.clear_key_hash(user).ok());
  auto kept = store.set_key_hash(user, account_key_hash(*key));
  EXPECT_TRUE(kept.ok() && *kept) << "no user " << user;
  return *key;
}

std::string form(std::initializer_list<std::pair<std::string, std::string>> fields) {
  std::string out;
  for (const auto& [name, value] : fields) {
    if (!out.empty()) out += '&';
    // Names and values are encoded, so a value such as "a&b" goes out as "a%26b" and does not
    // start a new field.
    out += httplib::detail::encode_query_param(name) + "=" + httplib::detail::encode_query_param(value);
  }
  return out;
}

int connect_to(int port, const char* from) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Binding first sets the address the server sees as the peer. The local port is left at 0, so
  // the system chooses it.
  if (from) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (::inet_pton(AF_INET, from, &local.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      ::close(fd);
      return -1;
    }
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  // The caller owns the socket and closes it; on the failures above it is already closed and -1 is
  // returned.
  return fd;
}

// Binds to port 0 and asks the system which port it chose. The socket is closed again before
// returning, so the number is free but not reserved. 0 means that it failed.
int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

std::string raw_exchange(int port, const std::string& bytes) {
  int fd = connect_to(port);
  if (fd < 0) return {};
  (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  // No half-close: the server treats a peer that has shut its side as gone and would not answer.
  std::string out;
  char buf[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // Ends the exchange after five seconds of silence. The limit holds for each wait, not for the
    // whole answer, so a server that keeps the connection open costs the test that long.
    if (::poll(&p, 1, 5000) <= 0) break;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

namespace {

pid_t spawn(const std::vector<std::string>& args, int out_fd, int err_fd) {
  std::vector<std::string> argv_store{AK_SERVER_BINARY};
  argv_store.insert(argv_store.end(), args.begin(), args.end());
  // These pointers reach into argv_store, which must not change from here on. All of it is built
  // before fork(), because in a program with threads the child may do little more than set up its
  // descriptors and call exec.
  std::vector<char*> argv;
  for (auto& a : argv_store) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    execv(argv[0], argv.data());
    // Reached only if execv failed. _exit skips the exit handlers and buffered output the child
    // copied from the test program; 127 is the shell's code for a command it could not run.
    _exit(127);
  }
  return pid;
}

// Either the exit code or the signal is filled in, and the other keeps its default: a server
// killed by SIGKILL has signal 9 and no exit code of its own.
ProcessResult decode_status(int status) {
  ProcessResult r;
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  return r;
}

}  // namespace

ProcessResult run_server_command(const std::vector<std::string>& args) {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return {};
  // The child has its own copies of the writing ends. The parent must close its two straight away,
  // or read_all would never see the end of the pipes.
  pid_t pid = spawn(args, out[1], err[1]);
  ::close(out[1]);
  ::close(err[1]);
  // Admin output is small; reading one pipe to the end and then the other cannot block.
  std::string o = read_all(out[0]);
  std::string e = read_all(err[0]);
  ::close(out[0]);
  ::close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ProcessResult r = decode_status(status);
  r.out = o;
  r.err = e;
  return r;
}

ServerProcess::ServerProcess(const std::vector<std::string>& args) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe");
  // stderr goes to a file so a chatty server can never block on a full pipe.
  std::string tmpl = (std::filesystem::temp_directory_path() / "agekeeper-server-stderr-XXXXXX").string();
  // mkstemp writes the final name into its argument, so it needs a buffer of its own that ends in
  // a zero.
  std::vector<char> path(tmpl.begin(), tmpl.end());
  path.push_back('\0');
  err_fd_ = mkstemp(path.data());
  // The file has no name from here on but lives as long as a descriptor is open, so nothing is
  // left behind even if the test crashes.
  unlink(path.data());
  pid_ = spawn(args, out[1], err_fd_);
  ::close(out[1]);
  // Read the first line: "agekeeper-server: listening on HOST:PORT".
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  char c;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    // Waits at most 200 ms at a time, so the deadline is looked at again even when the server
    // prints nothing.
    if (::poll(&p, 1, 200) <= 0) continue;
    // The end of the pipe here means that the server exited before it finished the line; the check
    // below then reports what there was.
    if (::read(out[0], &c, 1) != 1) break;
    if (c == '\n') break;
    line.push_back(c);
  }
  ::close(out[0]);
  // The last colon is the one before the port. The line has an earlier one after the program's
  // name, and the host may hold some too.
  auto colon = line.rfind(':');
  if (line.find("listening on") == std::string::npos || colon == std::string::npos)
    throw std::runtime_error("server did not start: " + line);
  port_ = std::stoi(line.substr(colon + 1));
}

ServerProcess::~ServerProcess() {
  // After wait() the process id is no longer ours and the system may give it to another process,
  // so it must not be signalled again.
  if (!reaped_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status;
    waitpid(pid_, &status, 0);
  }
  if (err_fd_ >= 0) ::close(err_fd_);
}

void ServerProcess::signal(int sig) {
  ::kill(pid_, sig);
}

// Blocks until the process ends by itself or by a signal sent before, and collects what it wrote
// to stderr. Output on stdout is not kept.
ProcessResult ServerProcess::wait() {
  int status = 0;
  waitpid(pid_, &status, 0);
  reaped_ = true;
  ProcessResult r = decode_status(status);
  // Parent and child share one file position, which stands behind the last byte the server wrote;
  // without going back to the start nothing would be read.
  lseek(err_fd_, 0, SEEK_SET);
  r.err = read_all(err_fd_);
  return r;
}

}  // namespace ak::server::test
