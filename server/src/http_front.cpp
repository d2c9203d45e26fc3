#include "http_front.hpp"

#include <httplib.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

namespace ak::server {
namespace {

// cpp-httplib builds its listen backlog in (5 in Debian's build); a burst of 64 clients
// connecting at once would overflow it. listen() on a bound socket may be called again
// to set a larger backlog, which this subclass does through the protected socket.
class TunedServer : public httplib::Server {
 public:
  bool set_backlog(int backlog) { return ::listen(svr_sock_, backlog) == 0; }
};

std::string regex_escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::string reason_for(int status) {
  switch (status) {
    case 400:
      return "bad request";
    case 404:
      return "not found";
    case 405:
      return "method not allowed";
    case 413:
      return "request body too large";
    case 414:
      return "request line too long";
    case 415:
      return "unsupported content type";
    case 431:
      return "headers too large";
    default:
      return status >= 500 ? "internal error" : "refused";
  }
}

std::string client_of(const httplib::Request& req, bool trust_forwarded) {
  if (trust_forwarded && req.has_header("X-Forwarded-For")) {
    // The proxy appends the address it saw last; anything before it came from the client.
    std::string chain = req.get_header_value("X-Forwarded-For");
    auto comma = chain.rfind(',');
    std::string last = comma == std::string::npos ? chain : chain.substr(comma + 1);
    while (!last.empty() && last.front() == ' ') last.erase(0, 1);
    if (!last.empty()) return last;
  }
  return req.remote_addr;
}

}  // namespace

class HttpFront::Impl {
 public:
  Impl(GameService& service, const ServerConfig& config) : service_(service), config_(config) {}

  using FormCall = Reply (GameService::*)(const FormRequest&);
  using PageCall = Reply (GameService::*)(const PageRequest&);

  void install_routes(const std::string& base) {
    struct FormRoute {
      const char* script;
      FormCall call;
    };
    struct PageRoute {
      const char* name;
      PageCall call;
    };
    // The route table: the game's three scripts and the games-service report take form
    // POSTs; the board is read with GET.
    static constexpr FormRoute kForms[] = {
        {"LoginCheck.php", &GameService::login_check},
        {"DataResponse.php", &GameService::data_response},
        {"ScoreUpdate.php", &GameService::score_update},
        {"leaderboard/report", &GameService::leaderboard_report},
    };
    static constexpr PageRoute kPages[] = {
        {"leaderboard", &GameService::leaderboard_page},
        {"leaderboard.json", &GameService::leaderboard_json},
    };

    for (const auto& route : kForms) {
      std::string pattern = regex_escape(base + route.script);
      FormCall call = route.call;
      server_.Post(pattern, [this, call](const httplib::Request& req, httplib::Response& res) {
        // FormRequest only views these; they must outlive the call.
        std::string content_type = req.get_header_value("Content-Type");
        std::string client = client_of(req, config_.http.trust_forwarded_for);
        send(res, (service_.*call)(FormRequest{content_type, req.body, client}));
      });
      not_allowed(pattern, "POST", /*allow_get=*/true);
    }
    for (const auto& route : kPages) {
      std::string pattern = regex_escape(base + route.name);
      PageCall call = route.call;
      server_.Get(pattern, [this, call](const httplib::Request& req, httplib::Response& res) {
        std::string user = req.get_param_value("user");
        std::string client = client_of(req, config_.http.trust_forwarded_for);
        send(res, (service_.*call)(PageRequest{user, client}));
      });
      not_allowed(pattern, "GET, HEAD", /*allow_get=*/false);
    }
  }

  void not_allowed(const std::string& pattern, const char* allow, bool include_get) {
    auto refuse = [allow](const httplib::Request&, httplib::Response& res) {
      res.status = 405;
      res.set_header("Allow", allow);
      res.set_content("method not allowed", kPlainText);
    };
    if (include_get)
      server_.Get(pattern, refuse);
    else
      server_.Post(pattern, refuse);
    server_.Put(pattern, refuse);
    server_.Patch(pattern, refuse);
    server_.Delete(pattern, refuse);
  }

  static void send(httplib::Response& res, const Reply& reply) {
    res.status = reply.status;
    res.set_content(reply.body, reply.content_type);
  }

  void configure() {
    const auto& http = config_.http;
    std::size_t threads = http.worker_threads;
    // The library owns what this returns (it holds it in a unique_ptr); its API asks for a raw pointer.
    server_.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    server_.set_keep_alive_max_count(http.keep_alive_max_requests);
    server_.set_keep_alive_timeout(http.keep_alive_timeout_s);
    server_.set_read_timeout(http.read_timeout_s, 0);
    server_.set_write_timeout(http.write_timeout_s, 0);
    server_.set_payload_max_length(config_.limits.max_body_bytes);
    server_.set_tcp_nodelay(true);
    // cpp-httplib's default adds SO_REUSEPORT, which lets a second server bind the same
    // port and silently take half the traffic. Only SO_REUSEADDR, so that fails loudly.
    server_.set_socket_options([](int sock) {
      int yes = 1;
      ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server_.set_default_headers({{"X-Content-Type-Options", "nosniff"},
                                 {"Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'"},
                                 {"Cache-Control", "no-store"}});
    // Library-made refusals (unknown path, oversized body, broken request) get a reason too.
    server_.set_error_handler([](const httplib::Request&, httplib::Response& res) {
      if (res.body.empty()) res.set_content(reason_for(res.status), kPlainText);
    });
    server_.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
      res.status = 500;
      res.set_content("internal error", kPlainText);
    });
  }

  GameService& service_;
  ServerConfig config_;
  TunedServer server_;
  // cpp-httplib's stop() does nothing until its accept loop has started, so a stop that
  // comes early (a signal right after start) is remembered here and honoured by run().
  std::atomic<bool> stop_requested_{false};
  std::atomic<bool> running_{false};
};

HttpFront::HttpFront(GameService& service, const ServerConfig& config)
    : impl_(std::make_unique<Impl>(service, config)) {}

HttpFront::~HttpFront() = default;

Result<int> HttpFront::bind() {
  auto base = normalize_base_path(impl_->config_.base_path);
  if (!base) return base.error();
  impl_->configure();
  impl_->install_routes(*base);
  int port = impl_->config_.port;
  if (port == 0) {
    port = impl_->server_.bind_to_any_port(impl_->config_.host);
    if (port < 0) return Error{"cannot listen on " + impl_->config_.host};
  } else if (!impl_->server_.bind_to_port(impl_->config_.host, port)) {
    return Error{"cannot listen on " + impl_->config_.host + ":" + std::to_string(port)};
  }
  if (!impl_->server_.set_backlog(impl_->config_.http.listen_backlog))
    return Error{"cannot set listen backlog"};
  return port;
}

Status HttpFront::run() {
  impl_->running_ = true;
  if (impl_->stop_requested_) {
    impl_->running_ = false;
    return ok_status();
  }
  bool ok = impl_->server_.listen_after_bind();
  impl_->running_ = false;
  if (!ok) return Error{"the listening socket failed"};
  return ok_status();
}

void HttpFront::stop() {
  impl_->stop_requested_ = true;
  // run() has begun but the library's loop may not be up yet; wait for it so stop() lands.
  while (impl_->running_ && !impl_->server_.is_running())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  impl_->server_.stop();
}

Result<std::string> normalize_base_path(std::string_view path) {
  std::string p(path);
  if (p.empty() || p.front() != '/') p.insert(p.begin(), '/');
  if (p.back() != '/') p.push_back('/');
  if (p.find("//") != std::string::npos || p.find("/./") != std::string::npos ||
      p.find("/../") != std::string::npos)
    return Error{"base path must be /PREFIX/ without empty or dot segments"};
  for (unsigned char c : p)
    if (c <= 0x20 || c >= 0x7F || c == '?' || c == '#' || c == '%')
      return Error{"base path may hold only printable ASCII without ?, # or %"};
  return p;
}

}  // namespace ak::server
