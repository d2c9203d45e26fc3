// The three scripts the game calls, and the leaderboard. Each takes the request's parts
// and returns a Reply; nothing here throws and nothing here knows about HTTP sockets.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "board_ranks.hpp"
#include "config.hpp"
#include "form.hpp"
#include "leaderboard.hpp"
#include "rate_limiter.hpp"
#include "replay_checker.hpp"
#include "reply.hpp"
#include "run_tickets.hpp"
#include "store.hpp"
#include "tables.hpp"

namespace ak::server {

struct FormRequest {
  std::string_view content_type;
  std::string_view body;
  std::string_view client;       // address used for the per-address limit
  std::string_view account_key;  // the key header's value, empty when absent
};

struct PageRequest {
  std::string_view user;  // ?user=, empty when absent
  std::string_view client;
  std::optional<std::string> verified;  // ?verified=, as given
  std::optional<std::string> day;       // ?day=, as given
};

// GET replay/RUNID: the run asked for, and the ETag the client holds (If-None-Match).
struct ReplayRequest {
  std::string_view run_id;
  std::string_view client;
  std::string_view if_none_match;
};

class ReplayVerdicts;
class ReplayCache;

// The body ReplayUpload.php may send: the base64 of the largest replay, room for the
// percent-encoding of its '+', '/' and '=' (1 in 32 of a compressed file's characters,
// room left for four times that), and the other fields.
std::size_t replay_upload_body_limit(const Limits& limits);

class GameService {
 public:
  // `checker` (none: replays stay unchecked) must outlive the service.
  GameService(Store& store, Tables tables, const ServerConfig& config, ReplayChecker* checker = nullptr);
  ~GameService();

  Reply login_check(const FormRequest& req);
  // login_check split at its only write, so a front can answer the known users from a read
  // and send only a registration (which waits for a commit) where waiting does no harm.
  struct LoginLookup {
    std::optional<Reply> reply;  // the answer: a refusal or a known user
    std::string new_user;        // otherwise the checked id to register or to give a key
  };
  LoginLookup login_lookup(const FormRequest& req);
  // What a login of this checked id comes to, once its row (or none) is read.
  LoginLookup login_step(std::string id, const std::optional<UserRecord>& found);
  // login_lookup for a batch, with the store read once for all of them.
  std::vector<LoginLookup> login_lookups(const std::vector<FormRequest>& reqs);
  // login_lookups in halves, for a front that has the rows read itself (LoopReads): the
  // forms' checks and the ids to read, then the answers once the rows are in.
  struct LoginGroupWork {
    std::vector<LoginLookup> steps;
    std::vector<std::string> ids;
    std::vector<std::size_t> asked;  // the request each id came from
  };
  LoginGroupWork login_group_begin(const std::vector<FormRequest>& reqs);
  std::vector<LoginLookup> login_group_end(LoginGroupWork work,
                                           const Result<std::vector<std::optional<UserRecord>>>& found);
  // The rows read on the pool, for a group whose loop could not read them.
  Result<std::vector<std::optional<UserRecord>>> find_users(const std::vector<std::string>& ids) {
    return store_.find_users(ids);
  }
  // See Store::loop_reads.
  std::unique_ptr<LoopReads> loop_reads(boost::asio::io_context& loop) { return store_.loop_reads(loop); }
  Reply login_register(const std::string& id);
  // The store answers reads from local files without waiting for a pool or a network.
  bool reads_are_local() const { return store_.reads_are_local(); }
  // See Store::share_reads.
  std::shared_ptr<void> share_reads() { return store_.share_reads(); }
  Reply data_response(const FormRequest& req);
  // RunStart.php: deals a run ticket to a known user.
  Reply run_start(const FormRequest& req);
  // False when no secret for run tickets could be had (the server must not start).
  bool deals_tickets() const { return tickets_.has_value(); }
  Reply score_update(const FormRequest& req);
  // score_update that does not wait for the commit: `done` gets the answer once the run is
  // durable (on the store's writer thread), or at once for a refusal. Copies what it needs
  // of req before it returns.
  void score_update_then(const FormRequest& req, std::function<void(Reply)> done);
  // The store's uploads queue for its writer: score_update_then never blocks.
  bool uploads_queue() const { return store_.writes_queue(); }

  // The games-service layer's score report (the phone build's leaderboard): raises the
  // player's best on the same board without counting as a run, since the game uploads the
  // run itself through score_update.
  Reply leaderboard_report(const FormRequest& req);

  // ReplayUpload.php: keeps the replay of a stored run, answers once it is durable, and has
  // it checked afterwards.
  Reply replay_upload(const FormRequest& req);
  // At start: the replays still waiting for a verdict go to the checker again.
  void check_left_over_replays();
  // Returns once every replay handed to the checker has its verdict stored.
  void settle_replays();
  // settle_replays, and no replay is handed over after it (shutdown, before the store closes).
  void drain_replays();

  Reply leaderboard_page(const PageRequest& req);
  Reply leaderboard_json(const PageRequest& req);
  // DailyRank.php: the player's place on today's board of the daily run and the time left.
  Reply daily_rank(const FormRequest& req);

  // GET replay/RUNID in two steps, so a front answers what it can on its I/O thread: the
  // rates, the RunId's form and the cache (an answer), or nothing when the store must be read.
  std::optional<Reply> replay_without_store(const ReplayRequest& req);
  // The rest: the verified run read from the store, kept in the cache, answered.
  Reply replay_from_store(const ReplayRequest& req);
  // Both steps at once.
  Reply replay_file(const ReplayRequest& req);
  // GET replay/best.json: which verified run is the best, to fetch its replay.
  Reply best_replay(const PageRequest& req);

 private:
  // Each step returns its value or the refusal to answer with.
  // The steps every script shares: rate, content type, form, GameCode.
  Result<Form, Reply> open_form(const FormRequest& req);
  // "UserId" present and well formed, in the form the store keeps it.
  Result<std::string, Reply> checked_user(const Form& form);
  // A whole number in 0..max under `name`.
  Result<std::int64_t, Reply> checked_number(const Form& form, std::string_view name, std::int64_t max);
  // The optional "RunId": empty when absent.
  Result<std::string, Reply> checked_run_id(const Form& form);
  static Reply run_reply(RunOutcome outcome);
  struct Upload {
    std::string id;
    std::int64_t score = 0;
    std::int64_t wave = 0;
    std::string run_id;  // empty: none
  };
  // Every check of an upload, rates included.
  Result<Upload, Reply> checked_upload(const FormRequest& req);
  // The user may write as that user (check_writer).
  Result<void, Reply> checked_writer(const FormRequest& req, const std::string& id);
  // checked_user, then the user's rate.
  Result<std::string, Reply> user_field(const Form& form);
  Reply store_failure(const Error& error);
  // The ticket a RunId is, when this server dealt it to this user.
  std::optional<protocol::RunTicket> dealt(std::string_view run_id, std::string_view user_id) const;
  // Shared by the page and its JSON: the board and, when asked, the player's own rank.
  struct Board {
    std::vector<RankedScore> first;     // the top
    std::optional<RankedScore> second;  // the player asked for
    std::optional<DayView> day;         // the board of a day's daily run
  };
  Result<Board, Reply> board(const PageRequest& req);
  // The day board's rows for the day asked for (empty or "today": today's).
  Result<Board, Reply> day_board(std::string_view day_asked, const std::string& user);

  Store& store_;
  std::optional<RunTickets> tickets_;
  std::unique_ptr<ReplayVerdicts> verdicts_;
  Tables tables_;
  ServerConfig config_;
  RateLimiter per_address_;
  RateLimiter per_user_;
  // The board and page requests of one network (address prefix): cheaper than a login, not free.
  RateLimiter per_prefix_pages_;
  BoardRanks ranks_;
  std::unique_ptr<ReplayCache> replays_;
  // The best run as last looked up, and when.
  std::mutex best_mutex_;
  // The best run's answer and when it was made, all time under -1 and each day asked under
  // its number.
  std::map<std::int64_t, std::pair<Reply, std::chrono::steady_clock::time_point>> best_;
};

}  // namespace ak::server
