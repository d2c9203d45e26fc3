/*
 * Turns requests into replies through a chain of checks, where the first failure ends the chain
 * with its own Reply, carried as the error side of a Result. Form requests pass open_form first
 * (address limit, content type, parsing, game code), then their field checks and the per-user
 * limit; writes also pass checked_writer before they change the store. Login is cut into a lookup
 * and a registration, so lookups can run alone or as a group. The board pages and daily_rank build
 * on the same Board, whose ranks come from ranks_.
 */
#include "game_service.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <type_traits>

#include "account_keys.hpp"
#include "address_prefix.hpp"
#include "form.hpp"
#include "leaderboard.hpp"
#include "protocol/daily_rank.h"
#include "protocol/protocol.h"
#include "replay_cache.hpp"
#include "replay_verdicts.hpp"
#include "run_start_form.hpp"
#include "user_ids.hpp"
#include "utc_days.hpp"

namespace ak::server {
namespace {

constexpr int kBadRequest = 400;
constexpr int kForbidden = 403;
constexpr int kNotFound = 404;
constexpr int kUnsupportedMedia = 415;
constexpr int kTooMany = 429;
constexpr int kUnavailable = 503;

namespace field = protocol::field;

// The protocol's yes; any other text is a no that the game logs and moves past.
const std::string kYes(protocol::kYes);
const std::string kRefused(protocol::kNo);

// Retry-After: the time one token takes to come back at that rate.
Reply too_many(const char* why, double rate) {
  Reply r = text_reply(kTooMany, why);
  // A rate of 20 per second gives 0.05 s, rounded up to 1; a rate of 0.01 gives 100 s. The clamp
  // keeps very small rates from asking for more than an hour.
  r.retry_after_s = static_cast<int>(std::clamp(std::ceil(1.0 / rate), 1.0, 3600.0));
  return r;
}

// A field's own reason, as the client's 400.
template <class T>
Result<T, Reply> or_bad_request(Result<T> checked) {
  // Changing the error type from Error to Reply lets a handler pass the failure straight out as
  // its answer.
  if (!checked) return text_reply(kBadRequest, checked.error().message);
  // A Result<void> has no value to move out, so the branch must be chosen at compile time.
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(checked).value();
  }
}

}  // namespace

namespace {
// A failure here does not stop the server. Without tickets run_start answers 503, and
// checked_upload refuses a RunId of ticket length because dealt() then has nothing to check it
// with; uploads with other run ids still work.
std::optional<RunTickets> open_tickets(Store& store, const RunTicketRules& rules) {
  auto tickets = RunTickets::open(store, rules.secret_file);
  if (!tickets) {
    std::fprintf(stderr, "agekeeper-server: no run tickets can be dealt: %s\n",
                 tickets.error().message.c_str());
    return std::nullopt;
  }
  return std::move(*tickets);
}
}  // namespace

// Seconds are multiplied by 1000 before the cast, so fractions survive: 0.5 becomes 500 ms. If the
// first read of the ranks fails it is only logged, since board() refreshes them again and answers
// 503 itself if that fails too.
GameService::GameService(Store& store, Tables tables, const ServerConfig& config, ReplayChecker* checker)
    : store_(store),
      tickets_(open_tickets(store, config.tickets)),
      verdicts_(std::make_unique<ReplayVerdicts>(
          store, checker,
          std::chrono::milliseconds(static_cast<std::int64_t>(config.checking.recheck_seconds * 1000)),
          std::chrono::milliseconds(static_cast<std::int64_t>(config.checking.claim_seconds * 1000)))),
      tables_(std::move(tables)),
      config_(config),
      per_address_(config.rates.per_address_rate, config.rates.per_address_burst),
      per_user_(config.rates.per_user_rate, config.rates.per_user_burst),
      per_prefix_pages_(config.rates.per_prefix_page_rate, config.rates.per_prefix_page_burst),
      ranks_(store, config.limits.max_score),
      replays_(std::make_unique<ReplayCache>(
          config.watching.cache_bytes,
          std::chrono::milliseconds(static_cast<std::int64_t>(config.watching.cache_seconds * 1000)))) {
  // Every player is read once now, so the first page asked for does not wait for it.
  if (auto built = ranks_.refresh(); !built)
    std::fprintf(stderr, "agekeeper-server: ranks not read yet: %s\n", built.error().message.c_str());
}

// Defined here because deleting through the unique_ptr members needs ReplayVerdicts and
// ReplayCache to be complete types.
GameService::~GameService() = default;

Result<Form, Reply> GameService::open_form(const FormRequest& req) {
  // The address limit comes before any parsing, so a refused request costs little, and a malformed
  // one still uses up allowance.
  if (!per_address_.allow(req.client))
    return too_many("too many requests from this address", config_.rates.per_address_rate);
  if (!is_form_content_type(req.content_type))
    return text_reply(kUnsupportedMedia, "expected application/x-www-form-urlencoded");
  AK_TRY(form, or_bad_request(parse_form(req.body)));
  AK_TRY(code, or_bad_request(require_field(form, field::kGameCode)));
  if (code != protocol::kGameCodeText)
    return text_reply(kBadRequest,
                      std::string(field::kGameCode) + " must be " + std::string(protocol::kGameCodeText));
  return form;
}

// The limit is counted on the id that checked_user returns, after normalization, so different
// Unicode spellings of one id share a bucket. An invalid id is refused before it can take a token.
Result<std::string, Reply> GameService::user_field(const Form& form) {
  AK_TRY(id, checked_user(form));
  if (!per_user_.allow(id)) return too_many("too many requests for this user", config_.rates.per_user_rate);
  return id;
}

Reply GameService::store_failure(const Error& error) {
  // The reason stays in the server's log; the client only learns to try later.
  const std::string_view kind = ErrorKindName(error.kind);
  // The kind's name is a string_view, which need not end in a zero byte, so its length is passed
  // to printf.
  std::fprintf(stderr, "agekeeper-server: store error (%.*s): %s\n", static_cast<int>(kind.size()),
               kind.data(), error.message.c_str());
  return text_reply(kUnavailable, "store unavailable");
}

// A lookup without a reply means that registration is still needed, and only then does new_user
// hold the id.
Reply GameService::login_check(const FormRequest& req) {
  auto step = login_lookup(req);
  return step.reply ? std::move(*step.reply) : login_register(step.new_user);
}

GameService::LoginLookup GameService::login_lookup(const FormRequest& req) {
  auto form = open_form(req);
  if (!form) return {std::move(form).error(), {}};
  auto id = user_field(*form);
  if (!id) return {std::move(id).error(), {}};

  auto found = store_.find_user(*id);
  if (!found) return {store_failure(found.error()), {}};
  return login_step(std::move(*id), *found);
}

// Decides from one store read whether the login is finished. A banned user is refused and one with
// a key hash is accepted. An existing user without a hash goes on to login_register even when
// auto_register is off; an unknown one does so only when it is on.
GameService::LoginLookup GameService::login_step(std::string id, const std::optional<UserRecord>& found) {
  // A known user with a key costs one read, as before keys; a key is made only for a user
  // who has none yet.
  if (found && (found->banned || !found->key_hash.empty()))
    return {text_reply(200, found->banned ? kRefused : kYes), {}};
  if (!found && !config_.auto_register) return {text_reply(200, kRefused), {}};
  return {std::nullopt, std::move(id)};
}

std::vector<GameService::LoginLookup> GameService::login_lookups(const std::vector<FormRequest>& reqs) {
  auto work = login_group_begin(reqs);
  // When no request got as far as a valid id, each step already has its reply and the store is not
  // read.
  if (work.ids.empty()) return std::move(work.steps);
  auto found = store_.find_users(work.ids);
  return login_group_end(std::move(work), found);
}

// First half of a grouped login, which reads nothing from the store. steps has one entry per
// request, while ids and asked grow together only for requests that need a lookup. If the second
// of three requests is malformed, asked becomes {0, 2} and steps[1] already holds its reply.
GameService::LoginGroupWork GameService::login_group_begin(const std::vector<FormRequest>& reqs) {
  LoginGroupWork work;
  work.steps.resize(reqs.size());
  for (std::size_t i = 0; i < reqs.size(); ++i) {
    auto form = open_form(reqs[i]);
    if (!form) {
      work.steps[i].reply = std::move(form).error();
      continue;
    }
    auto id = user_field(*form);
    if (!id) {
      work.steps[i].reply = std::move(id).error();
      continue;
    }
    work.ids.push_back(std::move(*id));
    work.asked.push_back(i);
  }
  return work;
}

// Second half: found must hold one entry per id, in the order of work.ids, because k indexes both.
// asked[k] leads back to the request's own step, so replies keep the order of the requests. A
// failed read turns each step that waited for it into a 503 and leaves earlier replies alone.
std::vector<GameService::LoginLookup> GameService::login_group_end(
    LoginGroupWork work, const Result<std::vector<std::optional<UserRecord>>>& found) {
  for (std::size_t k = 0; k < work.asked.size(); ++k) {
    LoginLookup& step = work.steps[work.asked[k]];
    step = found ? login_step(std::move(work.ids[k]), (*found)[k])
                 : LoginLookup{store_failure(found.error()), {}};
  }
  return std::move(work.steps);
}

Reply GameService::login_register(const std::string& id) {
  auto key = new_account_key();
  if (!key) return store_failure(key.error());
  // The store is given only the hash; the key itself leaves this method in the reply or not at
  // all.
  std::string hash = account_key_hash(*key);
  // A user who is not there yet is made with the key; one who is there (kept before keys, or
  // made meanwhile by another login) gets it only while none is kept, so one key is ever live.
  auto reg = config_.auto_register ? store_.register_user(id, hash) : Result<Registration>(Registration{});
  if (!reg) return store_failure(reg.error());
  bool issued = reg->created;
  if (!issued) {
    auto kept = store_.set_key_hash(id, hash);
    if (!kept) return store_failure(kept.error());
    issued = *kept;
    // The user is read again because reg may not describe the stored record when nothing was
    // created. This picks up the current ban and also finds the case where no such user exists,
    // which is refused.
    auto found = store_.find_user(id);
    if (!found) return store_failure(found.error());
    if (!found->has_value()) return text_reply(200, kRefused);
    reg->user = **found;
  }
  Reply reply = text_reply(200, reg->user.banned ? kRefused : kYes);
  // The key goes out only with the login that stored its hash. A login that lost the race gets a
  // plain yes without a key, since its own key was never kept.
  if (issued && !reg->user.banned) reply.account_key = std::move(*key);
  return reply;
}

Result<void, Reply> GameService::checked_writer(const FormRequest& req, const std::string& id) {
  return check_writer(store_, id, req.account_key);
}

Reply GameService::data_response(const FormRequest& req) {
  AK_TRY(form, open_form(req));
  AK_TRY(what, or_bad_request(require_field(form, field::kReqData)));

  // The tables are answered from memory, without a user id, a per-user token or a store read; only
  // the user's own data goes on to the code below.
  if (what != protocol::request::kUserData) {
    auto table = tables_.by_request.find(what);
    if (table == tables_.by_request.end()) return text_reply(kBadRequest, "unknown ReqData");
    return Reply{200, table->second, "application/json"};
  }

  AK_TRY(id, user_field(form));
  auto found = store_.find_user(id);
  if (!found) return store_failure(found.error());
  if (!found->has_value()) return text_reply(kNotFound, "unknown user");
  const UserRecord& user = **found;
  if (user.banned) return text_reply(kForbidden, "user is banned");
  nlohmann::json row = {{"uCode", std::to_string(user.code)},
                        {"uID", user.id},
                        {"uGameScore", user.best_score},
                        {"uGameWave", user.best_wave}};
  // The answer is an array even for its single row. With the replace handler, bytes that are not
  // valid UTF-8 become U+FFFD, where the library's default would throw.
  return Reply{200,
               nlohmann::json::array({row}).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
               "application/json"};
}

// Empty both when no tickets could be opened and when this run id does not check out for this
// user, so callers cannot tell the two apart.
std::optional<protocol::RunTicket> GameService::dealt(std::string_view run_id,
                                                      std::string_view user_id) const {
  if (!tickets_) return std::nullopt;
  return tickets_->check(run_id, user_id);
}

Reply GameService::run_start(const FormRequest& req) {
  AK_TRY(form, open_form(req));
  AK_TRY(run, or_bad_request(read_run_start(form, config_.limits)));
  // The replay names the character and platform it played; the ticket binds the user.
  AK_TRY(id, or_bad_request(user_id_in_nfc(run.user_id, config_.limits)));
  if (!per_user_.allow(id)) return too_many("too many requests for this user", config_.rates.per_user_rate);
  // Tested before checked_writer, so the store is not asked about a user who could not be dealt a
  // ticket anyway.
  if (!tickets_) return text_reply(kUnavailable, "no run tickets are dealt");
  // A write like the others: unknown users 404, banned ones and a wrong key 403.
  AK_TRY_VOID(checked_writer(req, id));
  // The clock is read once for both the day check and the ticket, so a request at midnight cannot
  // be checked against one day and dealt a ticket for the next.
  const std::int64_t now = unix_now_ms();
  // Every player gets the same seed for the day; the ticket still names this run alone.
  if (run.daily) {
    if (!is_daily_day(protocol::UtcDayOf(now))) return text_reply(kUnavailable, "no daily run today");
    return text_reply(200, tickets_->deal_daily(id, now));
  }
  auto ticket = tickets_->deal(id, now);
  if (!ticket) return store_failure(ticket.error());
  return text_reply(200, *ticket);
}

// Shared by both upload paths, so they accept exactly the same requests. It only checks; recording
// the run is left to the caller.
Result<GameService::Upload, Reply> GameService::checked_upload(const FormRequest& req) {
  AK_TRY(form, open_form(req));
  // Every field is checked before the store is touched, so a bad upload changes nothing.
  AK_TRY(id, checked_user(form));
  // The bound itself is allowed: with the default max_score, 10000000 passes and 10000001 is
  // answered 400.
  AK_TRY(score, checked_number(form, field::kGameScore, config_.limits.max_score));
  AK_TRY(wave, checked_number(form, field::kGameWave, config_.limits.max_wave));
  AK_TRY(run_id, checked_run_id(form));
  // A RunId of a ticket's shape is taken only as the ticket dealt to this user: one rewritten,
  // forged or dealt to another is refused, not kept as a run of its own.
  if (run_id.size() == protocol::kRunTicketLength && !dealt(run_id, id))
    return text_reply(kBadRequest, "RunId is not a run ticket dealt to this user");
  // The token is taken only after the fields have passed, so malformed uploads do not use up the
  // user's allowance.
  if (!per_user_.allow(id)) return too_many("too many requests for this user", config_.rates.per_user_rate);
  AK_TRY_VOID(checked_writer(req, id));
  return Upload{std::move(id), score, wave, std::move(run_id)};
}

Reply GameService::score_update(const FormRequest& req) {
  AK_TRY(upload, checked_upload(req));
  auto outcome = store_.record_run(upload.id, upload.score, upload.wave, upload.run_id);
  if (!outcome) return store_failure(outcome.error());
  return run_reply(*outcome);
}

// When a check fails, done runs before this call returns; otherwise it runs from the store's
// callback. That callback captures this, so the service must outlive the writes still waiting for
// their answer.
void GameService::score_update_then(const FormRequest& req, std::function<void(Reply)> done) {
  auto upload = checked_upload(req);
  if (!upload) return done(std::move(upload).error());
  store_.record_run_then(upload->id, upload->score, upload->wave, upload->run_id,
                         [this, done = std::move(done)](Result<RunOutcome> outcome) {
                           done(outcome ? run_reply(*outcome) : store_failure(outcome.error()));
                         });
}

// Handlers must use the id returned here, not the raw field, or two spellings of one name could
// reach the store as different users.
Result<std::string, Reply> GameService::checked_user(const Form& form) {
  AK_TRY(id, or_bad_request(require_field(form, field::kUserId)));
  return or_bad_request(user_id_in_nfc(id, config_.limits));
}

// A missing field is allowed and gives an empty string. A field that is present but empty is
// refused, because it is shorter than the shortest run id.
Result<std::string, Reply> GameService::checked_run_id(const Form& form) {
  auto it = form.find(field::kRunId);
  if (it == form.end()) return std::string();
  AK_TRY_VOID(or_bad_request(check_run_id(it->second)));
  return it->second;
}

// The lower bound of 0 is what refuses negative numbers: "-5" parses and then fails the range
// test. The field's name is put in front of the reason, since the parser does not know it.
Result<std::int64_t, Reply> GameService::checked_number(const Form& form, std::string_view name,
                                                        std::int64_t max) {
  AK_TRY(text, or_bad_request(require_field(form, name)));
  auto number = parse_whole_number(text, 0, max);
  if (!number) return text_reply(kBadRequest, std::string(name) + " " + number.error().message);
  return *number;
}

Reply GameService::run_reply(RunOutcome outcome) {
  switch (outcome) {
    case RunOutcome::Stored:
    case RunOutcome::Repeated:  // stored before: the client only missed the answer
      return text_reply(200, kYes);
    case RunOutcome::UnknownUser:
      return text_reply(kNotFound, "unknown user");
    case RunOutcome::Banned:
      return text_reply(kForbidden, "user is banned");
  }
  // Reached only if outcome holds a value that none of the cases names. Leaving out a default lets
  // compilers warn when an enumerator is added without a case.
  return text_reply(500, "internal error");
}

// Takes a score without wave or run id and hands it to submit_best instead of record_run. The
// checks otherwise run in the order of an upload: fields, user limit, writer, store.
Reply GameService::leaderboard_report(const FormRequest& req) {
  AK_TRY(form, open_form(req));
  AK_TRY(id, checked_user(form));
  AK_TRY(score, checked_number(form, field::kScore, config_.limits.max_score));
  if (!per_user_.allow(id)) return too_many("too many requests for this user", config_.rates.per_user_rate);
  AK_TRY_VOID(checked_writer(req, id));

  auto outcome = store_.submit_best(id, score);
  if (!outcome) return store_failure(outcome.error());
  return run_reply(*outcome);
}

Result<GameService::Board, Reply> GameService::board(const PageRequest& req) {
  // The address token is spent even when the prefix limit then refuses. With the default 24 and 64
  // bits, all addresses of one IPv4 /24 or IPv6 /64 draw on one bucket.
  if (!per_address_.allow(req.client))
    return too_many("too many requests from this address", config_.rates.per_address_rate);
  if (!per_prefix_pages_.allow(
          address_prefix(req.client, PrefixBits{config_.http.v4_prefix_bits, config_.http.v6_prefix_bits})))
    return too_many("too many board requests from this network", config_.rates.per_prefix_page_rate);
  std::string user;
  if (!req.user.empty()) {
    AK_TRY(checked, or_bad_request(user_id_in_nfc(req.user, config_.limits)));
    user = std::move(checked);
  }
  bool verified_only = false;
  if (req.verified) {
    // An absent parameter means all scores. A bad value is refused even when a day is asked for as
    // well.
    if (*req.verified != "0" && *req.verified != "1")
      return text_reply(kBadRequest, "verified must be 0 or 1");
    verified_only = *req.verified == "1";
  }
  if (req.day) return day_board(*req.day, user);
  // The refresh comes before both the top rows and the rank below, so the two are taken from ranks
  // that were just brought up to date.
  if (auto fresh = ranks_.refresh(); !fresh) return store_failure(fresh.error());
  // The store query is passed as a callable, so ranks_.top controls whether and when it runs.
  auto top = ranks_.top(verified_only, [&] {
    return verified_only ? store_.top_verified(kLeaderboardSize) : store_.top_scores(kLeaderboardSize);
  });
  if (!top) return store_failure(top.error());
  std::optional<RankedScore> mine;
  if (!user.empty()) {
    auto entry = verified_only ? store_.verified_entry_of(user) : store_.board_entry_of(user);
    if (!entry) return store_failure(entry.error());
    // The store's entry gives the score and ranks_ gives its place. A user without an entry is no
    // error: mine stays empty and the board is still shown.
    if (*entry) (*entry)->rank = ranks_.rank((*entry)->score, verified_only);
    mine = *entry;
  }
  return Board{std::move(*top), std::move(mine), std::nullopt};
}

Result<GameService::Board, Reply> GameService::day_board(std::string_view day_asked,
                                                         const std::string& user) {
  // One reading of the clock serves both today and the seconds left, so the two agree even at
  // midnight.
  const std::int64_t now = unix_now_ms();
  const std::int64_t today = protocol::UtcDayOf(now);
  std::int64_t day = today;
  // An empty day means today, which daily_rank relies on when it passes "".
  if (!day_asked.empty() && day_asked != "today") {
    auto named = parse_day(day_asked);
    if (!named) return text_reply(kBadRequest, "day must be YYYY-MM-DD or today");
    // No board, and no seed, of a day to come.
    if (*named > today) return text_reply(kBadRequest, "day is after today (UTC)");
    if (!is_daily_day(*named)) return text_reply(kBadRequest, "no daily run on that day");
    day = *named;
  }
  if (auto fresh = ranks_.refresh_days(); !fresh) return store_failure(fresh.error());
  auto top = ranks_.day_top(day, [&] { return store_.top_of_day(day, kLeaderboardSize); });
  if (!top) return store_failure(top.error());
  auto players = ranks_.day_players(day);
  if (!players) return store_failure(players.error());
  std::optional<RankedScore> mine;
  if (!user.empty()) {
    auto entry = store_.day_entry_of(day, user);
    if (!entry) return store_failure(entry.error());
    // A rank is worked out only for a user who has an entry on that day.
    if (*entry) {
      auto rank = ranks_.day_rank(day, (*entry)->score);
      if (!rank) return store_failure(rank.error());
      (*entry)->rank = *rank;
    }
    mine = *entry;
  }
  return Board{std::move(*top), std::move(mine), DayView{day, today, *players, seconds_left_in(day, now)}};
}

Reply GameService::leaderboard_page(const PageRequest& req) {
  AK_TRY(b, board(req));
  // Each checked row links to its replay, for a browser or the game's --watch: on a day's board,
  // the run of that day.
  std::map<std::string, std::string> replays;
  // The ids are collected first so that one store query covers all rows, and a board without
  // verified rows makes none. On a day's board the day goes along with the query; otherwise it
  // gets nullopt.
  std::vector<std::string> checked;
  for (const auto& row : b.first)
    if (row.verified) checked.push_back(row.id);
  if (!checked.empty()) {
    auto ids =
        store_.verified_run_ids(checked, b.day ? std::optional<std::int64_t>(b.day->day) : std::nullopt);
    if (!ids) return store_failure(ids.error());
    replays.insert(ids->begin(), ids->end());
  }
  return Reply{200, render_leaderboard_html(b.first, req.user, b.second, req.verified == "1", b.day, replays),
               "text/html; charset=utf-8"};
}

// Leaves out the replay lookup that the page makes, so it costs one store query less when there
// are verified rows.
Reply GameService::leaderboard_json(const PageRequest& req) {
  AK_TRY(b, board(req));
  return Reply{200, render_leaderboard_json(b.first, b.second, b.day), "application/json"};
}

Reply GameService::daily_rank(const FormRequest& req) {
  AK_TRY(form, open_form(req));
  AK_TRY(id, user_field(form));
  if (!per_prefix_pages_.allow(
          address_prefix(req.client, PrefixBits{config_.http.v4_prefix_bits, config_.http.v6_prefix_bits})))
    return too_many("too many board requests from this network", config_.rates.per_prefix_page_rate);
  // Calls day_board directly because board() would take a second token from the address, which
  // open_form has already charged. day_board fills in the day on success, so b.day can be read
  // below without a test.
  AK_TRY(b, day_board("", id));
  // A user with no entry today still gets an answer: rank and score stay 0, while the day, the
  // number of players and the seconds left are filled in.
  protocol::DailyRank rank{day_text(b.day->day), 0, b.day->players, b.day->seconds_left, 0};
  if (b.second) {
    rank.rank = b.second->rank;
    rank.score = b.second->score;
  }
  return text_reply(200, protocol::WriteDailyRank(rank));
}

}  // namespace ak::server
