#include "http_front.hpp"

#include <array>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdio>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "body_budget.hpp"
#include "connection_limits.hpp"
#include "form.hpp"
#include "memory_return.hpp"
#include "protocol/protocol.h"
#include "turn_batch.hpp"
#include "usable_cpus.hpp"

namespace ak::server {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using Request = http::request<http::string_body>;

constexpr std::size_t kReadChunk = 1024;
// After a refusal the rest of what the client sends is read and dropped for a moment, so
// closing does not reset the connection before the client has read the answer.
constexpr std::size_t kDrainBytes = 64 * 1024;
constexpr auto kDrainTime = std::chrono::seconds(1);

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
    case 415:
      return "unsupported content type";
    case 431:
      return "headers too large";
    case 503:
      return "busy, try again later";
    default:
      return status >= 500 ? "internal error" : "refused";
  }
}

bool iequals(std::string_view a, std::string_view b) {
  return beast::iequals(a, b);
}

std::size_t or_per_cpu(std::size_t configured, std::size_t per_cpu) {
  return configured > 0 ? configured : per_cpu * usable_cpus();
}

ConnectionBounds bounds_of(const HttpTuning& http) {
  ConnectionBounds b;
  b.total = http.max_connections;
  b.per_address = http.max_connections_per_address;
  b.per_v4_prefix = http.max_connections_per_v4_prefix;
  b.per_v6_prefix = http.max_connections_per_v6_prefix;
  b.prefix_bits = PrefixBits{http.v4_prefix_bits, http.v6_prefix_bits};
  b.shed_above = static_cast<std::size_t>(static_cast<double>(http.max_connections) * http.shed_idle_above);
  return b;
}

}  // namespace

class HttpFront::Impl {
 public:
  Impl(GameService& service, const ServerConfig& config)
      : service_(service),
        config_(config),
        workers_(or_per_cpu(config.http.worker_threads, kWorkersPerCpu)),
        limits_(bounds_of(config.http)),
        body_budget_(config.http.body_budget_bytes) {
    // One loop per I/O thread, each with its own connections: no lock is shared between
    // them on the way of a request, which one loop run by many threads would need.
    for (std::size_t i = 0; i < or_per_cpu(config.http.io_threads, 1); ++i) {
      loops_.push_back(std::make_unique<asio::io_context>(1));
      idle_.push_back(std::make_unique<IdleList>());
    }
    // Reads from local files (SQLite's) are answered on the loops themselves, a turn's worth
    // at a time; a store that reads through a pool or a network has every call on the pool.
    if (service_.reads_are_local() && config.http.answer_on_io_threads)
      for (auto& loop : loops_)
        batches_.push_back(std::make_unique<TurnBatch>(*loop, [this] { return service_.share_reads(); }));
    // A store across a network (PostgreSQL) is read on the pool, but the login checks of one
    // turn of a loop go there together: one hand-over and one round trip for the lot.
    if (!service_.reads_are_local() && config.http.answer_on_io_threads)
      for (auto& loop : loops_) {
        login_groups_.push_back(std::make_unique<LoginGroup>(*loop));
        // Where the store can, the loop reads the rows itself without blocking: no thread
        // is woken for a login check at all.
        login_groups_.back()->reads = service_.loop_reads(*loop);
      }
    acceptor_.emplace(*loops_.front());
  }

  ~Impl() {
    workers_.join();
    batches_.clear();  // before the loops their jobs' connections live on
    login_groups_.clear();
    // Loops before the session table: a connection still queued in one unregisters itself.
    acceptor_.reset();
    memory_timer_.reset();
    keep_running_.clear();
    loops_.clear();
  }

  using FormCall = Reply (GameService::*)(const FormRequest&);
  using PageCall = Reply (GameService::*)(const PageRequest&);
  struct Route {
    std::string path;
    FormCall form = nullptr;     // a POST script
    PageCall page = nullptr;     // a GET page
    bool login = false;          // answered on the loop by login_lookup where reads are local
    bool upload = false;         // queued by score_update_then where uploads queue
    std::size_t body_limit = 0;  // 0: --max-body-bytes
    bool reads_only = false;     // answered on the loop where reads are local: it never writes
    bool replay = false;         // replay/RUNID: the cache on the loop, the store only when it misses
  };

  void install_routes(const std::string& base) {
    // The route table: the game's three scripts and the games-service report take form
    // POSTs; the board is read with GET.
    routes_ = {
        {base + std::string(protocol::kLoginScript), &GameService::login_check, nullptr, true},
        {base + std::string(protocol::kDataScript), &GameService::data_response, nullptr, false, false, 0,
         true},
        {base + std::string(protocol::kRunStartScript), &GameService::run_start, nullptr, false, false, 0,
         true},
        {base + std::string(protocol::kScoreScript), &GameService::score_update, nullptr, false, true},
        {base + std::string(protocol::kLeaderboardReportRoute), &GameService::leaderboard_report, nullptr},
        {base + std::string(protocol::kLeaderboardPageRoute), nullptr, &GameService::leaderboard_page},
        {base + std::string(protocol::kLeaderboardJsonRoute), nullptr, &GameService::leaderboard_json},
        {base + std::string(protocol::kDailyRankScript), &GameService::daily_rank, nullptr},
        {base + std::string(protocol::kReplayScript), &GameService::replay_upload, nullptr, false, false,
         replay_upload_body_limit(config_.limits)},
        {base + std::string(protocol::kBestReplayRoute), nullptr, &GameService::best_replay, false, false, 0,
         true},
    };
    // Every other path under it names a run.
    replay_route_ = {base + std::string(protocol::kReplayRoute)};
    replay_route_.replay = true;
    for (const auto& r : routes_) largest_body_ = std::max(largest_body_, body_limit_of(&r));
  }

  std::size_t body_limit_of(const Route* route) const {
    return route && route->body_limit ? route->body_limit : config_.limits.max_body_bytes;
  }

  const Route* route_for(std::string_view path) const {
    for (const auto& r : routes_)
      if (r.path == path) return &r;
    if (path.size() > replay_route_.path.size() && path.starts_with(replay_route_.path))
      return &replay_route_;
    return nullptr;
  }

  class Session;

  void accept() {
    std::size_t index = next_loop_++ % loops_.size();
    asio::io_context& loop = *loops_[index];
    acceptor_->async_accept(loop, [this, &loop, index](beast::error_code ec, tcp::socket socket) {
      if (ec == asio::error::operation_aborted || !acceptor_->is_open()) return;
      if (ec) {
        // Out of descriptors, most likely: wait a moment instead of spinning on the error.
        std::fprintf(stderr, "agekeeper-server: accept failed: %s\n", ec.message().c_str());
        auto timer =
            std::make_shared<asio::steady_timer>(acceptor_->get_executor(), std::chrono::milliseconds(50));
        timer->async_wait([this, timer](beast::error_code) { accept(); });
        return;
      }
      on_accepted(loop, index, std::move(socket));
      accept();
    });
  }

  void on_accepted(asio::io_context& loop, std::size_t index, tcp::socket socket);

  // Keep-alive connections waiting for their next request, oldest first; each loop's list is
  // touched by that loop's thread only.
  using IdleList = std::list<std::weak_ptr<Session>>;

  // Closes the oldest idle connection of loop `index`, or of the next loop that has one.
  void shed_idle(std::size_t index, std::size_t loops_left);

  // The loop's batch of reads, or none when every call goes to the pool.
  TurnBatch* batch_for(const asio::io_context& loop) {
    for (std::size_t i = 0; i < batches_.size(); ++i)
      if (loops_[i].get() == &loop) return batches_[i].get();
    return nullptr;
  }

  // The login checks gathered during one turn of a loop; touched by that loop's thread only.
  struct LoginGroup {
    // Lookups out at once per loop: enough to keep the store busy, few enough that checks
    // arriving under load gather into groups.
    static constexpr std::size_t kMostInFlight = 2;
    explicit LoginGroup(asio::io_context& l) : loop(l) {}
    asio::io_context& loop;
    std::vector<std::shared_ptr<Session>> waiting;
    std::size_t in_flight = 0;
    std::unique_ptr<LoopReads> reads;  // none: the lookups go to the pool
  };
  LoginGroup* login_group_for(const asio::io_context& loop) {
    for (std::size_t i = 0; i < login_groups_.size(); ++i)
      if (loops_[i].get() == &loop) return login_groups_[i].get();
    return nullptr;
  }
  void join_login_group(LoginGroup& group, std::shared_ptr<Session> session);
  void send_login_group(LoginGroup& group);
  // False when the loop's reads cannot take the group now: it goes to the pool instead.
  void read_login_group_on_loop(LoginGroup& group, std::vector<std::shared_ptr<Session>> sessions);
  void look_up_login_group_on_pool(LoginGroup& group, std::vector<std::shared_ptr<Session>> sessions);

  // No new connections; each loop ends once its last connection has gone.
  void close_acceptor() {
    asio::post(acceptor_->get_executor(), [this] {
      beast::error_code ignored;
      acceptor_->close(ignored);
      if (memory_timer_) memory_timer_->cancel();
      keep_running_.clear();
    });
  }

  // Now and then, what the allocator holds free goes back to the system: a flood of
  // connections or bodies leaves its memory behind otherwise.
  static constexpr std::chrono::seconds kMemoryReturnEvery{5};
  static constexpr std::size_t kKeepFreeBytes = 4 << 20;
  void return_memory_later() {
    memory_timer_->expires_after(kMemoryReturnEvery);
    memory_timer_->async_wait([this](beast::error_code ec) {
      if (ec || stopping_) return;
      asio::post(workers_, [] { return_free_memory(kKeepFreeBytes); });
      return_memory_later();
    });
  }

  void stop_sessions();

  GameService& service_;
  ServerConfig config_;
  std::vector<std::unique_ptr<asio::io_context>> loops_;
  std::optional<tcp::acceptor> acceptor_;
  std::size_t next_loop_ = 0;  // only the acceptor's loop touches it
  using LoopGuard = asio::executor_work_guard<asio::io_context::executor_type>;
  std::vector<LoopGuard> keep_running_;  // loops without connections wait for some
  asio::thread_pool workers_;
  std::vector<std::unique_ptr<TurnBatch>> batches_;        // one per loop, or none
  std::vector<std::unique_ptr<LoginGroup>> login_groups_;  // one per loop, or none
  std::vector<std::unique_ptr<IdleList>> idle_;            // one per loop
  ConnectionLimits limits_;
  BodyBudget body_budget_;
  std::vector<Route> routes_;
  Route replay_route_;
  std::size_t largest_body_ = 0;  // of any route: the bound while the head is read
  std::atomic<bool> stopping_{false};
  std::optional<asio::steady_timer> memory_timer_;  // on the acceptor's loop

  std::mutex sessions_mutex_;
  std::uint64_t next_session_ = 0;
  std::unordered_map<std::uint64_t, std::weak_ptr<Session>> sessions_;
};

// One connection: reads a request within the limits, has a worker answer it, writes the
// answer, and waits for the next one. Every step runs on the connection's loop (one thread).
class HttpFront::Impl::Session : public std::enable_shared_from_this<Session> {
 public:
  Session(Impl& front, asio::io_context& loop, IdleList& idle, tcp::socket socket,
          std::unique_ptr<ConnectionLimits::Slot> slot, std::uint64_t id)
      : front_(front),
        loop_(loop),
        idle_list_(idle),
        http_(front.config_.http),
        stream_(std::move(socket)),
        buffer_(http_.max_head_bytes + 16 * 1024),
        slot_(std::move(slot)),
        batch_(front.batch_for(loop)),
        login_group_(front.login_group_for(loop)),
        id_(id),
        head_started_(Clock::now()) {}

  ~Session() {
    std::lock_guard lock(front_.sessions_mutex_);
    front_.sessions_.erase(id_);
  }

  void start() { wait_for_request(); }

  // On SIGTERM: a connection between requests goes now; one in a request finishes it.
  void stop_if_idle() {
    closing_ = true;
    if (idle_) stream_.cancel();
  }

  // Shedding: only a connection between two requests goes, never one with a request in
  // hand or a newcomer that has not sent its first yet.
  void forget_idle_entry() { idle_entry_.reset(); }

  bool close_if_kept_alive() {
    if (!idle_ || requests_ == 0) return false;
    closing_ = true;
    stream_.cancel();
    return true;
  }

  asio::any_io_executor executor() { return stream_.get_executor(); }

 private:
  friend class HttpFront::Impl;  // its login groups read and answer their sessions

  // Waits for the first byte of the next request: the head's clock starts there (at the
  // accept for a new connection), and an idle keep-alive connection is closed in time.
  void wait_for_request() {
    if (buffer_.size() > 0) return read_head();
    if (closing_ || front_.stopping_) return close_now();
    buffer_.shrink_to_fit();  // an idle connection keeps no buffer
    idle_ = true;
    if (requests_ == 0) {
      stream_.expires_at(head_started_ + std::chrono::seconds(http_.head_timeout_s));
    } else {
      stream_.expires_after(std::chrono::seconds(http_.keep_alive_timeout_s));
      idle_entry_ = idle_list_.insert(idle_list_.end(), weak_from_this());
    }
    // The handler holds the session, so the entry is always taken out here, on this loop.
    stream_.async_read_some(buffer_.prepare(kReadChunk),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              self->idle_ = false;
                              if (self->idle_entry_) {
                                self->idle_list_.erase(*self->idle_entry_);
                                self->idle_entry_.reset();
                              }
                              if (ec) return self->close_now();
                              self->buffer_.commit(n);
                              if (self->requests_ > 0) self->head_started_ = Clock::now();
                              self->read_head();
                            });
  }

  void read_head() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(http_.max_head_bytes));
    parser_->body_limit(front_.largest_body_);
    stream_.expires_at(head_started_ + std::chrono::seconds(http_.head_timeout_s));
    http::async_read_header(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_head(ec); });
  }

  void on_head(beast::error_code ec) {
    if (ec) return on_read_error(ec);
    const auto& req = parser_->get();
    if (static_cast<std::size_t>(std::distance(req.begin(), req.end())) > http_.max_header_lines)
      return refuse(431);
    // Each route's own bound from here on, before a byte of the body or a 100 Continue.
    std::string_view target = req.target();
    std::size_t limit = front_.body_limit_of(front_.route_for(target.substr(0, target.find('?'))));
    if (auto length = parser_->content_length(); length && *length > limit) return refuse(413);
    parser_->body_limit(limit);
    if (parser_->is_done()) return handle();
    // A large body (a replay) waits in memory as it arrives: it takes its bytes from the
    // shared budget first (a chunked one all its route allows), or is told to come back.
    std::size_t small = front_.config_.limits.max_body_bytes;
    std::size_t need = parser_->content_length().value_or(limit);
    if (limit > small && need > small) {
      body_share_ = front_.body_budget_.take(need);
      if (!body_share_) return refuse(503, 1);
    }
    // A too-large Content-Length has been refused above (413, and no 100 Continue).
    if (iequals(req[http::field::expect], "100-continue")) {
      static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      stream_.expires_after(std::chrono::seconds(http_.write_timeout_s));
      asio::async_write(stream_, asio::buffer(kContinue),
                        [self = shared_from_this()](beast::error_code ec, std::size_t) {
                          if (ec) return self->close_now();
                          self->read_body();
                        });
      return;
    }
    read_body();
  }

  void read_body() {
    stream_.expires_after(std::chrono::seconds(http_.body_timeout_s));
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                       if (ec) return self->on_read_error(ec);
                       self->handle();
                     });
  }

  void on_read_error(beast::error_code ec) {
    if (ec == http::error::header_limit) return refuse(431);
    // Counted as it arrives: a chunked body is refused the moment it passes the limit.
    if (ec == http::error::body_limit) return refuse(413);
    if (ec == http::error::end_of_stream || ec == http::error::partial_message) return close_now();
    if (ec.category() == http::make_error_code(http::error::bad_target).category()) return refuse(400);
    close_now();  // timed out, reset or cancelled: nobody to answer
  }

  void handle() {
    req_ = parser_->release();
    parser_.reset();
    std::string_view target = req_.target();
    std::string_view path = target.substr(0, target.find('?'));
    const Route* route = front_.route_for(path);
    if (!route) return respond(text_reply(404, reason_for(404)));
    auto method = req_.method();
    if (route->form) {
      if (method != http::verb::post) return respond(text_reply(405, reason_for(405)), "POST");
    } else if (method != http::verb::get && method != http::verb::head) {
      return respond(text_reply(405, reason_for(405)), "GET, HEAD");
    }
    if (route->replay) return serve_replay(*route);
    if (route->login && batch_) return look_up_login(*route);
    if (route->login && login_group_) return front_.join_login_group(*login_group_, shared_from_this());
    if (route->reads_only && batch_) return read_on_loop(*route);
    if (route->upload && http_.answer_on_io_threads && front_.service_.uploads_queue())
      return upload_without_waiting();
    run_on_pool([self = shared_from_this(), route] { return self->call(*route); });
  }

  // The store may wait (a commit, a pool connection): off the I/O threads. The guard
  // keeps the connection's loop running until the answer is back on it.
  template <class Call>
  void run_on_pool(Call call) {
    asio::post(front_.workers_, [self = shared_from_this(), call = std::move(call),
                                 guard = asio::make_work_guard(loop_)]() mutable {
      Reply reply = call();
      asio::post(self->executor(),
                 [self, reply = std::move(reply)]() mutable { self->respond(std::move(reply)); });
    });
  }

  // A known user is answered on the loop from the turn's shared read. A registration (a
  // write, which waits for its commit) goes on to the pool, and so does the whole check when
  // the store could not begin the read without waiting.
  void look_up_login(const Route& route) {
    batch_->submit([self = shared_from_this(), &route](bool shared) {
      if (!shared) return self->run_on_pool([self, &route] { return self->call(route); });
      GameService::LoginLookup step;
      try {
        step = self->front_.service_.login_lookup(self->form_request());
      } catch (...) {
        step.reply = self->answer_to_exception();
      }
      if (step.reply) return self->respond(std::move(*step.reply));
      self->run_on_pool([self, id = std::move(step.new_user)] {
        try {
          return self->front_.service_.login_register(id);
        } catch (...) {
          return self->answer_to_exception();
        }
      });
    });
  }

  // The rest of a login check looked up with its group: the answer, or the registration.
  void finish_login(GameService::LoginLookup step) {
    if (step.reply) return respond(std::move(*step.reply));
    run_on_pool([self = shared_from_this(), id = std::move(step.new_user)] {
      try {
        return self->front_.service_.login_register(id);
      } catch (...) {
        return self->answer_to_exception();
      }
    });
  }

  // A script that only reads (the user's record, a known user's run ticket): answered from the
  // turn's shared read like a known user's login.
  void read_on_loop(const Route& route) {
    batch_->submit([self = shared_from_this(), &route](bool shared) {
      if (!shared) return self->run_on_pool([self, &route] { return self->call(route); });
      self->respond(self->call(route));
    });
  }

  // A cached replay is answered here on the loop; a miss reads the store like a page, from
  // the turn's shared read where reads are local.
  void serve_replay(const Route& route) {
    client_ = client_address();
    std::string_view target = req_.target();
    std::string_view path = target.substr(0, target.find('?'));
    replay_ = ReplayRequest{path.substr(route.path.size()), client_, req_[http::field::if_none_match]};
    std::optional<Reply> answer;
    try {
      answer = front_.service_.replay_without_store(replay_);
    } catch (...) {
      answer = answer_to_exception();
    }
    if (answer) return respond(std::move(*answer));
    auto read = [self = shared_from_this()] {
      try {
        return self->front_.service_.replay_from_store(self->replay_);
      } catch (...) {
        return self->answer_to_exception();
      }
    };
    if (!batch_) return run_on_pool(read);
    batch_->submit([self = shared_from_this(), read](bool shared) {
      if (!shared) return self->run_on_pool(read);
      self->respond(read());
    });
  }

  // An upload waits for its commit, but no thread need wait with it: checked here and queued
  // for the store's writer, which sends the answer back to the loop once the batch is durable.
  void upload_without_waiting() {
    auto answered = std::make_shared<std::atomic<bool>>(false);
    try {
      front_.service_.score_update_then(
          form_request(),
          [self = shared_from_this(), answered, guard = asio::make_work_guard(loop_)](Reply reply) mutable {
            answered->store(true);
            asio::post(self->executor(),
                       [self, reply = std::move(reply)]() mutable { self->respond(std::move(reply)); });
            guard.reset();
          });
    } catch (...) {
      Reply failed = answer_to_exception();
      if (!answered->load()) respond(std::move(failed));
    }
  }

  // Runs off the connection's loop, which does nothing with req_ meanwhile.
  Reply call(const Route& route) {
    try {
      if (route.form) return (front_.service_.*route.form)(form_request());
      std::string client = client_address();
      std::string_view target = req_.target();
      auto q = target.find('?');
      std::string user;
      std::optional<std::string> verified;
      std::optional<std::string> day;
      if (q != std::string_view::npos) {
        auto query = parse_form(target.substr(q + 1));
        if (!query) return text_reply(400, query.error().message);
        if (auto it = query->find(protocol::kLeaderboardUserParam); it != query->end()) user = it->second;
        if (auto it = query->find(protocol::kLeaderboardVerifiedParam); it != query->end())
          verified = it->second;
        if (auto it = query->find(protocol::kLeaderboardDayParam); it != query->end()) day = it->second;
      }
      return (front_.service_.*route.page)(PageRequest{user, client, verified, day});
    } catch (...) {
      return answer_to_exception();
    }
  }

  FormRequest form_request() {
    client_ = client_address();
    return FormRequest{req_[http::field::content_type], req_.body(), client_,
                       req_[protocol::kAccountKeyHeader]};
  }

  // In a catch block: says what was caught, then answers 500.
  Reply answer_to_exception() const {
    try {
      throw;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "agekeeper-server: exception answering %s: %s\n",
                   std::string(req_.target()).c_str(), e.what());
    } catch (...) {
      std::fprintf(stderr, "agekeeper-server: unknown exception answering %s\n",
                   std::string(req_.target()).c_str());
    }
    return text_reply(500, reason_for(500));
  }

  std::string client_address() const {
    if (http_.trust_forwarded_for) {
      // The proxy appends the address it saw last; anything before it came from the client.
      std::string_view chain;
      for (const auto& field : req_)
        if (iequals(field.name_string(), "X-Forwarded-For")) chain = field.value();
      auto comma = chain.rfind(',');
      std::string_view last = comma == std::string_view::npos ? chain : chain.substr(comma + 1);
      while (!last.empty() && last.front() == ' ') last.remove_prefix(1);
      if (!last.empty()) return std::string(last);
    }
    return slot_->address();
  }

  // Every answer has the same few fields, so its head is written out here: building it as a
  // Beast message cost an allocation a field and a serializer walking the buffers, which
  // together took longer than the rest of a login check.
  static std::string answer_head(const Reply& reply, const char* allow, bool keep_alive) {
    std::string head;
    head.reserve(320);
    head += "HTTP/1.1 ";
    head += std::to_string(reply.status);
    head += ' ';
    head += http::obsolete_reason(static_cast<http::status>(reply.status));
    head += "\r\nContent-Type: ";
    head += reply.content_type;
    head +=
        "\r\nX-Content-Type-Options: nosniff"
        "\r\nContent-Security-Policy: default-src 'none'; style-src 'unsafe-inline'"
        "\r\nCache-Control: ";
    head += reply.cache_control;
    head += "\r\n";
    head += reply.headers;
    if (allow) {
      head += "Allow: ";
      head += allow;
      head += "\r\n";
    }
    if (!reply.account_key.empty()) {
      head += protocol::kAccountKeyHeader;
      head += ": ";
      head += reply.account_key;
      head += "\r\n";
    }
    if (reply.retry_after_s > 0) {
      head += "Retry-After: ";
      head += std::to_string(reply.retry_after_s);
      head += "\r\n";
    }
    head += "Content-Length: ";
    head += std::to_string(reply.body.size());
    head += keep_alive ? "\r\n\r\n" : "\r\nConnection: close\r\n\r\n";
    return head;
  }

  void respond(Reply reply, const char* allow = nullptr) {
    ++requests_;
    bool keep =
        req_.keep_alive() && !closing_ && !front_.stopping_ && requests_ < http_.keep_alive_max_requests;
    head_ = answer_head(reply, allow, keep);
    // A HEAD answer keeps the page's Content-Length but carries no body.
    if (req_.method() != http::verb::head) body_ = std::move(reply.body);
    write(!keep);
  }

  void refuse(int status, int retry_after_s = 0) {
    // Whatever is still coming cannot be framed any more: answer, then end the connection.
    Reply reply = text_reply(status, reason_for(status));
    reply.retry_after_s = retry_after_s;
    head_ = answer_head(reply, nullptr, false);
    body_ = std::move(reply.body);
    write(true);
  }

  // Head and body in one gathered write: one send per answer.
  void write(bool then_close) {
    stream_.expires_after(std::chrono::seconds(http_.write_timeout_s));
    std::array<asio::const_buffer, 2> answer{asio::buffer(head_), asio::buffer(body_)};
    asio::async_write(stream_, answer,
                      [self = shared_from_this(), then_close](beast::error_code ec, std::size_t) {
                        self->head_ = {};
                        self->body_ = {};
                        self->req_ = {};
                        self->body_share_ = {};
                        if (ec) return self->close_now();
                        if (then_close) return self->close_gracefully();
                        self->wait_for_request();
                      });
  }

  // Our side is done; read and drop what the client still sends for a moment, so the
  // answer is not lost to a reset.
  void close_gracefully() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    buffer_.consume(buffer_.size());
    drained_ = 0;
    stream_.expires_after(kDrainTime);
    drain();
  }

  void drain() {
    stream_.async_read_some(buffer_.prepare(kReadChunk),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              self->drained_ += n;
                              if (ec || self->drained_ >= kDrainBytes) return self->close_now();
                              self->drain();
                            });
  }

  void close_now() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.close();
  }

  Impl& front_;
  asio::io_context& loop_;
  IdleList& idle_list_;
  std::optional<IdleList::iterator> idle_entry_;  // while waiting for the next request
  const HttpTuning& http_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::unique_ptr<ConnectionLimits::Slot> slot_;
  TurnBatch* batch_;         // the loop's batch of reads, or none
  LoginGroup* login_group_;  // the loop's group of login checks, or none
  std::uint64_t id_;
  Clock::time_point head_started_;
  std::optional<http::request_parser<http::string_body>> parser_;
  Request req_;
  std::string client_;    // the address a FormRequest of req_ points to
  ReplayRequest replay_;  // points into req_ and client_
  std::string head_;      // the answer being written
  std::string body_;
  BodyBudget::Share body_share_;  // the request's large body, until its answer is written
  std::size_t requests_ = 0;
  std::size_t drained_ = 0;
  bool idle_ = false;
  bool closing_ = false;
};

void HttpFront::Impl::on_accepted(asio::io_context& loop, std::size_t index, tcp::socket socket) {
  beast::error_code ec;
  auto endpoint = socket.remote_endpoint(ec);
  if (ec || stopping_) return;  // the socket closes as it goes out of scope
  // Past the bounds a connection is closed at once, before it costs anything more.
  auto slot = limits_.acquire(endpoint.address().to_string());
  if (!slot) return;
  if (limits_.crowded()) shed_idle(index, loops_.size());
  socket.set_option(tcp::no_delay(true), ec);
  // Made on its own loop's thread, so its memory comes from that thread's arena: blocks the
  // acceptor's thread keeps for good (the loops' descriptor states) are not strewn among
  // the freed sessions of a flood, where they would keep whole pages from going back.
  asio::dispatch(loop, [this, &loop, index, socket = std::move(socket), slot = std::move(slot)]() mutable {
    std::shared_ptr<Session> session;
    {
      std::lock_guard lock(sessions_mutex_);
      if (stopping_) return;
      std::uint64_t id = ++next_session_;
      session = std::make_shared<Session>(*this, loop, *idle_[index], std::move(socket), std::move(slot), id);
      sessions_.emplace(id, session);
    }
    session->start();
  });
}

void HttpFront::Impl::join_login_group(LoginGroup& group, std::shared_ptr<Session> session) {
  group.waiting.push_back(std::move(session));
  // Behind the handlers the loop has ready, so the logins of this turn join the group; and
  // while lookups are out, the ones arriving meanwhile wait to go together.
  if (group.waiting.size() == 1 && group.in_flight < LoginGroup::kMostInFlight)
    asio::post(group.loop, [this, &group] { send_login_group(group); });
}

void HttpFront::Impl::send_login_group(LoginGroup& group) {
  if (group.waiting.empty() || group.in_flight >= LoginGroup::kMostInFlight) return;
  ++group.in_flight;
  auto sessions = std::move(group.waiting);
  group.waiting.clear();
  if (group.reads && group.reads->ready()) return read_login_group_on_loop(group, std::move(sessions));
  look_up_login_group_on_pool(group, std::move(sessions));
}

void HttpFront::Impl::look_up_login_group_on_pool(LoginGroup& group,
                                                  std::vector<std::shared_ptr<Session>> sessions) {
  asio::post(workers_, [this, sessions = std::move(sessions), &group,
                        guard = asio::make_work_guard(group.loop)]() mutable {
    std::vector<GameService::LoginLookup> steps;
    try {
      std::vector<FormRequest> reqs;
      reqs.reserve(sessions.size());
      for (auto& s : sessions) reqs.push_back(s->form_request());
      steps = service_.login_lookups(reqs);
    } catch (...) {
      Reply failed = sessions.front()->answer_to_exception();
      steps.assign(sessions.size(), GameService::LoginLookup{failed, {}});
    }
    asio::post(group.loop,
               [this, &group, sessions = std::move(sessions), steps = std::move(steps)]() mutable {
                 for (std::size_t i = 0; i < sessions.size(); ++i)
                   sessions[i]->finish_login(std::move(steps[i]));
                 --group.in_flight;
                 send_login_group(group);
               });
  });
}

void HttpFront::Impl::read_login_group_on_loop(LoginGroup& group,
                                               std::vector<std::shared_ptr<Session>> sessions) {
  auto finish = [this, &group](const std::vector<std::shared_ptr<Session>>& done,
                               std::vector<GameService::LoginLookup> steps) {
    for (std::size_t i = 0; i < done.size(); ++i) done[i]->finish_login(std::move(steps[i]));
    --group.in_flight;
    send_login_group(group);
  };
  GameService::LoginGroupWork work;
  try {
    std::vector<FormRequest> reqs;
    reqs.reserve(sessions.size());
    for (auto& s : sessions) reqs.push_back(s->form_request());
    work = service_.login_group_begin(reqs);
  } catch (...) {
    Reply failed = sessions.front()->answer_to_exception();
    finish(sessions,
           std::vector<GameService::LoginLookup>(sessions.size(), GameService::LoginLookup{failed, {}}));
    return;
  }
  if (work.ids.empty()) return finish(sessions, std::move(work.steps));
  auto ids = work.ids;
  auto held = std::make_shared<std::vector<std::shared_ptr<Session>>>(std::move(sessions));
  auto pending = std::make_shared<GameService::LoginGroupWork>(std::move(work));
  group.reads->find_users(std::move(ids), [this, &group, held, pending, finish](auto found) {
    if (found) return finish(*held, service_.login_group_end(std::move(*pending), found));
    // A lost connection costs no answer: the rows are read on the pool instead.
    asio::post(workers_, [this, &group, held, pending, finish, guard = asio::make_work_guard(group.loop)] {
      auto again = service_.find_users(pending->ids);
      asio::post(group.loop, [this, held, pending, finish, again = std::move(again)]() mutable {
        finish(*held, service_.login_group_end(std::move(*pending), again));
      });
    });
  });
}

void HttpFront::Impl::shed_idle(std::size_t index, std::size_t loops_left) {
  if (loops_left == 0) return;
  asio::post(*loops_[index], [this, index, loops_left] {
    IdleList& idle = *idle_[index];
    while (!idle.empty()) {
      auto oldest = idle.front().lock();
      idle.pop_front();
      if (!oldest) continue;
      // Its read handler will find no entry to take out.
      oldest->forget_idle_entry();
      if (oldest->close_if_kept_alive()) return;
    }
    shed_idle((index + 1) % loops_.size(), loops_left - 1);
  });
}

void HttpFront::Impl::stop_sessions() {
  std::vector<std::shared_ptr<Session>> live;
  {
    std::lock_guard lock(sessions_mutex_);
    for (auto& [id, weak] : sessions_)
      if (auto s = weak.lock()) live.push_back(std::move(s));
  }
  for (auto& s : live) asio::post(s->executor(), [s] { s->stop_if_idle(); });
}

HttpFront::HttpFront(GameService& service, const ServerConfig& config)
    : impl_(std::make_unique<Impl>(service, config)) {}

HttpFront::~HttpFront() = default;

Result<int> HttpFront::bind() {
  AK_TRY(base, normalize_base_path(impl_->config_.base_path));
  impl_->install_routes(base);
  beast::error_code ec;
  std::string where = impl_->config_.host + ":" + std::to_string(impl_->config_.port);
  tcp::endpoint endpoint;
  if (auto address = asio::ip::make_address(impl_->config_.host, ec); !ec) {
    endpoint = tcp::endpoint(address, static_cast<unsigned short>(impl_->config_.port));
  } else {
    // A host name such as localhost: its first address.
    tcp::resolver resolver(*impl_->loops_.front());
    auto found = resolver.resolve(impl_->config_.host, std::to_string(impl_->config_.port), ec);
    if (ec || found.empty())
      return Error{"cannot listen on " + where + ": " + (ec ? ec.message() : "no address"),
                   ErrorKind::kUnavailable};
    endpoint = found.begin()->endpoint();
  }
  auto& acceptor = *impl_->acceptor_;
  if (acceptor.open(endpoint.protocol(), ec); ec)
    return Error{"cannot listen on " + where + ": " + ec.message(), ErrorKind::kUnavailable};
  // SO_REUSEPORT only when asked: by default a second server on the same port must fail
  // loudly instead of silently taking half the traffic.
  acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (impl_->config_.http.reuse_port) {
    using ReusePort = asio::detail::socket_option::boolean<SOL_SOCKET, SO_REUSEPORT>;
    if (acceptor.set_option(ReusePort(true), ec); ec)
      return Error{"cannot share " + where + " (SO_REUSEPORT): " + ec.message(), ErrorKind::kUnavailable};
  }
  if (acceptor.bind(endpoint, ec); ec)
    return Error{"cannot listen on " + where + ": " + ec.message(), ErrorKind::kUnavailable};
  if (acceptor.listen(impl_->config_.http.listen_backlog, ec); ec)
    return Error{"cannot listen on " + where + ": " + ec.message(), ErrorKind::kUnavailable};
  return static_cast<int>(acceptor.local_endpoint().port());
}

Result<void> HttpFront::run() {
  auto& impl = *impl_;
  if (impl.stopping_) return {};
  // Made before any loop runs, so the stop that clears them (on the first loop) finds them.
  for (auto& loop : impl.loops_) impl.keep_running_.push_back(asio::make_work_guard(*loop));
  impl.accept();
  impl.memory_timer_.emplace(*impl.loops_.front());
  impl.return_memory_later();
  std::vector<std::thread> threads;
  for (std::size_t i = 1; i < impl.loops_.size(); ++i)
    threads.emplace_back([&impl, i] { impl.loops_[i]->run(); });
  impl.loops_.front()->run();
  for (auto& t : threads) t.join();
  // Everything has been answered: no connection, no accept, no worker task is left.
  return {};
}

void HttpFront::stop() {
  impl_->stopping_ = true;
  impl_->close_acceptor();
  impl_->stop_sessions();
}

Result<std::string> normalize_base_path(std::string_view path) {
  std::string p(path);
  if (p.empty() || p.front() != '/') p.insert(p.begin(), '/');
  if (p.back() != '/') p.push_back('/');
  if (p.find("//") != std::string::npos || p.find("/./") != std::string::npos ||
      p.find("/../") != std::string::npos)
    return Error{"base path must be /PREFIX/ without empty or dot segments", ErrorKind::kInvalid};
  for (unsigned char c : p)
    if (c <= 0x20 || c >= 0x7F || c == '?' || c == '#' || c == '%')
      return Error{"base path may hold only printable ASCII without ?, # or %", ErrorKind::kInvalid};
  return p;
}

}  // namespace ak::server
