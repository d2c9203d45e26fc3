#include "game_service.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "form.hpp"
#include "leaderboard.hpp"
#include "replay_verdicts.hpp"

namespace ak::server {
namespace {

constexpr int kBadRequest = 400;
constexpr int kForbidden = 403;
constexpr int kNotFound = 404;
constexpr int kUnsupportedMedia = 415;
constexpr int kTooMany = 429;
constexpr int kUnavailable = 503;

// "0" is the protocol's yes; any other text is a no that the game logs and moves past.
const char* const kYes = "0";
const char* const kRefused = "1";

// Retry-After: the time one token takes to come back at that rate.
Reply too_many(const char* why, double rate) {
  Reply r = text_reply(kTooMany, why);
  r.retry_after_s = static_cast<int>(std::clamp(std::ceil(1.0 / rate), 1.0, 3600.0));
  return r;
}

}  // namespace

GameService::GameService(Store& store, Tables tables, const ServerConfig& config, ReplayChecker* checker)
    : store_(store),
      verdicts_(std::make_unique<ReplayVerdicts>(store, checker)),
      tables_(std::move(tables)),
      config_(config),
      per_address_(config.rates.per_address_rate, config.rates.per_address_burst),
      per_user_(config.rates.per_user_rate, config.rates.per_user_burst) {}

GameService::~GameService() = default;

Result<Form> GameService::open_form(const FormRequest& req, Reply& refusal) {
  if (!per_address_.allow(req.client)) {
    refusal = too_many("too many requests from this address", config_.rates.per_address_rate);
    return Error{};
  }
  if (!is_form_content_type(req.content_type)) {
    refusal = text_reply(kUnsupportedMedia, "expected application/x-www-form-urlencoded");
    return Error{};
  }
  auto form = parse_form(req.body);
  if (!form) {
    refusal = text_reply(kBadRequest, form.error().message);
    return Error{};
  }
  auto code = require_field(*form, "GameCode");
  if (!code) {
    refusal = text_reply(kBadRequest, code.error().message);
    return Error{};
  }
  if (*code != "1") {
    refusal = text_reply(kBadRequest, "GameCode must be 1");
    return Error{};
  }
  return form;
}

Result<std::string> GameService::user_field(const Form& form, Reply& refusal) {
  auto id = checked_user(form, refusal);
  if (!id) return id;
  if (!per_user_.allow(*id)) {
    refusal = too_many("too many requests for this user", config_.rates.per_user_rate);
    return Error{};
  }
  return id;
}

Reply GameService::store_failure(const Error& error) {
  // The reason stays in the server's log; the client only learns to try later.
  std::fprintf(stderr, "agekeeper-server: store error: %s\n", error.message.c_str());
  return text_reply(kUnavailable, "store unavailable");
}

Reply GameService::login_check(const FormRequest& req) {
  auto step = login_lookup(req);
  return step.reply ? std::move(*step.reply) : login_register(step.new_user);
}

GameService::LoginLookup GameService::login_lookup(const FormRequest& req) {
  Reply refusal;
  auto form = open_form(req, refusal);
  if (!form) return {std::move(refusal), {}};
  auto id = user_field(*form, refusal);
  if (!id) return {std::move(refusal), {}};

  auto found = store_.find_user(*id);
  if (!found) return {store_failure(found.error()), {}};
  if (found->has_value()) return {text_reply(200, (*found)->banned ? kRefused : kYes), {}};
  if (!config_.auto_register) return {text_reply(200, kRefused), {}};
  return {std::nullopt, std::move(*id)};
}

Reply GameService::login_register(const std::string& id) {
  auto reg = store_.register_user(id);
  if (!reg) return store_failure(reg.error());
  return text_reply(200, reg->user.banned ? kRefused : kYes);
}

Reply GameService::data_response(const FormRequest& req) {
  Reply refusal;
  auto form = open_form(req, refusal);
  if (!form) return refusal;
  auto what = require_field(*form, "ReqData");
  if (!what) return text_reply(kBadRequest, what.error().message);

  if (*what != "UserData") {
    auto table = tables_.by_request.find(*what);
    if (table == tables_.by_request.end()) return text_reply(kBadRequest, "unknown ReqData");
    return Reply{200, table->second, "application/json"};
  }

  auto id = user_field(*form, refusal);
  if (!id) return refusal;
  auto found = store_.find_user(*id);
  if (!found) return store_failure(found.error());
  if (!found->has_value()) return text_reply(kNotFound, "unknown user");
  const UserRecord& user = **found;
  if (user.banned) return text_reply(kForbidden, "user is banned");
  nlohmann::json row = {{"uCode", std::to_string(user.code)},
                        {"uID", user.id},
                        {"uGameScore", user.best_score},
                        {"uGameWave", user.best_wave}};
  return Reply{200,
               nlohmann::json::array({row}).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
               "application/json"};
}

Result<GameService::Upload> GameService::checked_upload(const FormRequest& req, Reply& refusal) {
  auto form = open_form(req, refusal);
  if (!form) return Error{};
  // Every field is checked before the store is touched, so a bad upload changes nothing.
  auto id_text = checked_user(*form, refusal);
  if (!id_text) return Error{};
  auto score = checked_number(*form, "GameScore", config_.limits.max_score, refusal);
  if (!score) return Error{};
  auto wave = checked_number(*form, "GameWave", config_.limits.max_wave, refusal);
  if (!wave) return Error{};
  auto run_id = checked_run_id(*form, refusal);
  if (!run_id) return Error{};
  if (!per_user_.allow(*id_text)) {
    refusal = too_many("too many requests for this user", config_.rates.per_user_rate);
    return Error{};
  }
  return Upload{std::move(*id_text), *score, *wave, std::move(*run_id)};
}

Reply GameService::score_update(const FormRequest& req) {
  Reply refusal;
  auto upload = checked_upload(req, refusal);
  if (!upload) return refusal;
  auto outcome = store_.record_run(upload->id, upload->score, upload->wave, upload->run_id);
  if (!outcome) return store_failure(outcome.error());
  return run_reply(*outcome);
}

void GameService::score_update_then(const FormRequest& req, std::function<void(Reply)> done) {
  Reply refusal;
  auto upload = checked_upload(req, refusal);
  if (!upload) return done(std::move(refusal));
  store_.record_run_then(upload->id, upload->score, upload->wave, upload->run_id,
                         [this, done = std::move(done)](Result<RunOutcome> outcome) {
                           done(outcome ? run_reply(*outcome) : store_failure(outcome.error()));
                         });
}

Result<std::string> GameService::checked_user(const Form& form, Reply& refusal) {
  auto id_text = require_field(form, "UserId");
  if (!id_text) {
    refusal = text_reply(kBadRequest, id_text.error().message);
    return Error{};
  }
  if (auto st = check_user_id(*id_text, config_.limits); !st) {
    refusal = text_reply(kBadRequest, st.error().message);
    return Error{};
  }
  return id_text;
}

Result<std::string> GameService::checked_run_id(const Form& form, Reply& refusal) {
  auto it = form.find("RunId");
  if (it == form.end()) return std::string();
  if (auto st = check_run_id(it->second); !st) {
    refusal = text_reply(kBadRequest, st.error().message);
    return Error{};
  }
  return it->second;
}

Result<std::int64_t> GameService::checked_number(const Form& form, const char* name, std::int64_t max,
                                                 Reply& refusal) {
  auto text = require_field(form, name);
  if (!text) {
    refusal = text_reply(kBadRequest, text.error().message);
    return Error{};
  }
  auto number = parse_whole_number(*text, 0, max);
  if (!number) {
    refusal = text_reply(kBadRequest, std::string(name) + " " + number.error().message);
    return Error{};
  }
  return number;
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
  return text_reply(500, "internal error");
}

Reply GameService::leaderboard_report(const FormRequest& req) {
  Reply refusal;
  auto form = open_form(req, refusal);
  if (!form) return refusal;
  auto id_text = checked_user(*form, refusal);
  if (!id_text) return refusal;
  auto score = checked_number(*form, "Score", config_.limits.max_score, refusal);
  if (!score) return refusal;
  if (!per_user_.allow(*id_text))
    return too_many("too many requests for this user", config_.rates.per_user_rate);

  auto outcome = store_.submit_best(*id_text, *score);
  if (!outcome) return store_failure(outcome.error());
  return run_reply(*outcome);
}

Result<std::pair<std::vector<RankedScore>, std::optional<RankedScore>>> GameService::board(
    const PageRequest& req, Reply& refusal) {
  if (!per_address_.allow(req.client)) {
    refusal = too_many("too many requests from this address", config_.rates.per_address_rate);
    return Error{};
  }
  if (!req.user.empty()) {
    if (auto st = check_user_id(req.user, config_.limits); !st) {
      refusal = text_reply(kBadRequest, st.error().message);
      return Error{};
    }
  }
  bool verified_only = false;
  if (req.verified) {
    if (*req.verified != "0" && *req.verified != "1") {
      refusal = text_reply(kBadRequest, "verified must be 0 or 1");
      return Error{};
    }
    verified_only = *req.verified == "1";
  }
  auto top = verified_only ? store_.top_verified(kLeaderboardSize) : store_.top_scores(kLeaderboardSize);
  if (!top) {
    refusal = store_failure(top.error());
    return Error{};
  }
  std::optional<RankedScore> mine;
  if (!req.user.empty()) {
    auto rank = verified_only ? store_.verified_rank_of(req.user) : store_.rank_of(req.user);
    if (!rank) {
      refusal = store_failure(rank.error());
      return Error{};
    }
    mine = *rank;
  }
  return std::pair{std::move(*top), std::move(mine)};
}

Reply GameService::leaderboard_page(const PageRequest& req) {
  Reply refusal;
  auto b = board(req, refusal);
  if (!b) return refusal;
  return Reply{200, render_leaderboard_html(b->first, req.user, b->second, req.verified == "1"),
               "text/html; charset=utf-8"};
}

Reply GameService::leaderboard_json(const PageRequest& req) {
  Reply refusal;
  auto b = board(req, refusal);
  if (!b) return refusal;
  return Reply{200, render_leaderboard_json(b->first, b->second), "application/json"};
}

}  // namespace ak::server
