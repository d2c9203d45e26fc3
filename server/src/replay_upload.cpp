// ReplayUpload.php: the replay of a run already stored through ScoreUpdate.php.
#include "form.hpp"
#include "game_service.hpp"
#include "protocol/base64.h"
#include "protocol/protocol.h"
#include "replay_retention.hpp"
#include "replay_verdicts.hpp"

namespace ak::server {
namespace {

namespace field = protocol::field;

constexpr int kBadRequest = 400;
constexpr int kForbidden = 403;
constexpr int kNotFound = 404;
constexpr int kTooLarge = 413;

Reply too_large(const Limits& limits) {
  return text_reply(kTooLarge, "Replay is over " + std::to_string(limits.max_replay_bytes) + " bytes");
}

}  // namespace

std::size_t replay_upload_body_limit(const Limits& limits) {
  std::size_t text = protocol::Base64Length(limits.max_replay_bytes);
  return text + text / 8 + limits.max_body_bytes;
}

Reply GameService::replay_upload(const FormRequest& req) {
  AK_TRY(form, open_form(req));
  AK_TRY(id, user_field(form));
  auto run_id = require_field(form, field::kRunId);
  if (!run_id) return text_reply(kBadRequest, run_id.error().message);
  if (auto st = check_run_id(*run_id); !st) return text_reply(kBadRequest, st.error().message);
  auto text = require_field(form, field::kReplay);
  if (!text) return text_reply(kBadRequest, text.error().message);
  // Longer text cannot decode to an allowed size: refused before it is decoded.
  if (text->size() > protocol::Base64Length(config_.limits.max_replay_bytes))
    return too_large(config_.limits);
  auto bytes = protocol::Base64Decode(*text);
  if (!bytes) return text_reply(kBadRequest, std::string(field::kReplay) + " is not base64");
  if (bytes->empty()) return text_reply(kBadRequest, std::string(field::kReplay) + " is empty");
  if (bytes->size() > config_.limits.max_replay_bytes) return too_large(config_.limits);
  AK_TRY_VOID(checked_writer(req, id));

  auto kept = store_.keep_replay(id, *run_id, *bytes, upload_bounds(config_, verdicts_->checks()));
  if (!kept) return store_failure(kept.error());
  switch (kept->outcome) {
    case ReplayOutcome::Stored:
      kept->replay.bytes = std::move(*bytes);
      verdicts_->submit(std::move(kept->replay));
      return text_reply(200, std::string(protocol::kYes));
    case ReplayOutcome::Repeated:  // the first replay stays; the client only missed the answer
      return text_reply(200, std::string(protocol::kYes));
    case ReplayOutcome::UnknownUser:
      return text_reply(kNotFound, "unknown user");
    case ReplayOutcome::Banned:
      return text_reply(kForbidden, "user is banned");
    case ReplayOutcome::UnknownRun:
      return text_reply(kNotFound, "unknown run");
    case ReplayOutcome::Busy:
    case ReplayOutcome::OverQuota:
      return *bound_refusal(kept->outcome, config_);
  }
  return text_reply(500, "internal error");
}

void GameService::check_left_over_replays() {
  verdicts_->check_left_over();
}

void GameService::settle_replays() {
  verdicts_->settle();
}

void GameService::drain_replays() {
  verdicts_->drain();
}

}  // namespace ak::server
