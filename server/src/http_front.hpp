// The HTTP side: Boost.Beast on a few I/O threads holding every connection, the request
// limits, and the route table that maps each path under the base path to a GameService
// call. The calls run on a pool of workers, so a store that waits never stalls the I/O; on
// SQLite a known user's login check and an upload are handled on the I/O thread itself,
// since neither needs to wait there.
#pragma once

#include <memory>
#include <string>

#include "config.hpp"
#include "game_service.hpp"
#include "platform/core/result.h"

namespace ak::server {

class HttpFront {
 public:
  HttpFront(GameService& service, const ServerConfig& config);
  ~HttpFront();
  HttpFront(const HttpFront&) = delete;
  HttpFront& operator=(const HttpFront&) = delete;

  // Binds the listening socket; returns the port (useful when the config asks for 0).
  Result<int> bind();
  // Serves until stop(); requests in flight finish and are answered before it returns.
  Result<void> run();
  // Safe from any thread, also before run() has started.
  void stop();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// "/" or "/prefix/": leading and trailing slash, no doubled slashes, no dot segments.
Result<std::string> normalize_base_path(std::string_view path);

}  // namespace ak::server
