#pragma once
// A real agekeeper-server inside the test process: its own SQLite store in a fresh temp
// folder, the shipped tables, a free loopback port.
#include <httplib.h>

#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

#include "config.hpp"
#include "game_service.hpp"
#include "http_front.hpp"
#include "platform/core/settings.h"
#include "platform/net/account_keys.h"
#include "protocol/protocol.h"
#include "store.hpp"
#include "tables.hpp"

namespace ak::test {

class GameServer {
 public:
  explicit GameServer(const std::filesystem::path& tablesDir) {
    std::random_device random;
    dir_ = std::filesystem::temp_directory_path() / ("ak-exchange-" + std::to_string(random()));
    std::filesystem::create_directories(dir_);
    auto store = server::open_store("sqlite:" + (dir_ / "store.sqlite3").string());
    if (!store) throw std::runtime_error(store.error().message);
    store_ = std::move(*store);
    if (auto st = store_->migrate(); !st) throw std::runtime_error(st.error().message);
    config_.port = 0;
    config_.tables_dir = tablesDir.string();
    config_.rates.per_address_rate = 0;
    config_.rates.per_user_rate = 0;
    config_.http.worker_threads = 8;
    // One request per connection, so stopping never waits out an idle keep-alive.
    config_.http.keep_alive_max_requests = 1;
    auto tables = server::load_tables(config_.tables_dir);
    if (!tables) throw std::runtime_error(tables.error().message);
    service_ = std::make_unique<server::GameService>(*store_, std::move(*tables), config_);
    front_ = std::make_unique<server::HttpFront>(*service_, config_);
    auto port = front_->bind();
    if (!port) throw std::runtime_error(port.error().message);
    port_ = *port;
    thread_ = std::thread([this] { (void)front_->run(); });
    // One answered request shows the loop runs; a stop before that would be lost.
    httplib::Client ping("127.0.0.1", port_);
    ping.set_read_timeout(10, 0);
    if (!ping.Get("/")) throw std::runtime_error("the game server does not answer");
  }
  ~GameServer() {
    front_->stop();
    thread_.join();
    front_.reset();
    service_.reset();
    store_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  GameServer(const GameServer&) = delete;
  GameServer& operator=(const GameServer&) = delete;

  std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  server::Store& store() { return *store_; }

  // Signs the user in with LoginCheck.php, as the title does before a run, and keeps the
  // account key its answer brings where the game keeps it: the state a login on this device
  // leaves. False when no key came (the user had one already) or it could not be kept.
  bool SignInOnDevice(const std::string& user, const Settings& settings) {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(10, 0);
    httplib::Params form{{"GameCode", "1"}, {"UserId", user}};
    auto res = c.Post("/LoginCheck.php", form);
    if (!res || res->body != protocol::kYes) return false;
    const std::string key = res->get_header_value(std::string(protocol::kAccountKeyHeader));
    return account_keys::IsKey(key) && account_keys::Keep(account_keys::File(settings), BaseUrl(), user, key);
  }

 private:
  std::filesystem::path dir_;
  server::ServerConfig config_;
  std::unique_ptr<server::Store> store_;
  std::unique_ptr<server::GameService> service_;
  std::unique_ptr<server::HttpFront> front_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace ak::test
