// ReplayUpload.php: the replay of a run already stored through ScoreUpdate.php.
#include <algorithm>
#include <chrono>

#include "form.hpp"
#include "game_service.hpp"
#include "protocol/base64.h"
#include "protocol/protocol.h"
#include "protocol/replay_head.h"
#include "replay_retention.hpp"
#include "replay_verdicts.hpp"

namespace ak::server {
namespace {

namespace field = protocol::field;

constexpr int kBadRequest = 400;
constexpr int kForbidden = 403;
constexpr int kNotFound = 404;
constexpr int kTooLarge = 413;

constexpr const char* kNoTicket = "no run ticket: played offline or with a seed of its own";

// Wall-clock time, because it is compared with the time of issue a ticket carries; a steady clock
// has no common origin with that.
std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

Reply too_large(const Limits& limits) {
  return text_reply(kTooLarge, "Replay is over " + std::to_string(limits.max_replay_bytes) + " bytes");
}

}  // namespace

// Room for the largest replay as base64 with an eighth to spare, plus the ordinary body limit for
// the other fields. A limit of 3,000,000 bytes is 4,000,000 characters of base64, so 4,500,000
// plus max_body_bytes.
std::size_t replay_upload_body_limit(const Limits& limits) {
  std::size_t text = protocol::Base64Length(limits.max_replay_bytes);
  return text + text / 8 + limits.max_body_bytes;
}

// Checks run from the form's fields through the decoded bytes and the replay's head to its ticket,
// and the first failure is the reply. Only then is the replay stored, and only a newly stored one
// with a ticket goes on to the checker.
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
  // The test on the text is coarse, since base64 comes in groups of four: a limit of 100 bytes
  // allows 136 characters, which can hold 102 bytes.
  if (bytes->size() > config_.limits.max_replay_bytes) return too_large(config_.limits);
  AK_TRY_VOID(checked_writer(req, id));

  // What the head claims is weighed before any checker time is spent on it.
  auto head = protocol::ReadReplayHead(*bytes);
  if (!head) return text_reply(kBadRequest, std::string(field::kReplay) + " is not a replay file");
  if (head->version < protocol::kReplayHeadVersion)
    return text_reply(kBadRequest, "older format: replay format " + std::to_string(head->version) +
                                       ", the server checks format " +
                                       std::to_string(protocol::kReplayHeadVersion) + " and later");
  // No ticket is not a refusal: the replay is still kept, but skips the checks below and is never
  // submitted for a verdict.
  const auto ticket = dealt(*run_id, id);
  if (ticket) {
    // The run id doubles as the ticket, so the head must name the very run this upload is for.
    if (head->ticket != *run_id) return text_reply(kBadRequest, "the replay carries another run's ticket");
    const double age_s = static_cast<double>(now_ms() - ticket->issuedMs) / 1000.0;
    if (age_s > config_.tickets.expiry_seconds) return text_reply(kBadRequest, "the run ticket has expired");
    // Play cannot have lasted longer than the ticket has existed, give or take the slack: dealt
    // 600 s ago with 30 s of slack, 630 s passes and 631 s does not. The negated test also refuses
    // NaN, which fails every comparison, and a ticket dated slightly ahead of this clock counts as
    // age 0.
    if (!(head->seconds >= 0) || head->seconds > std::max(age_s, 0.0) + config_.tickets.clock_slack_seconds) {
      return text_reply(kBadRequest, "the replay claims " +
                                         std::to_string(static_cast<std::int64_t>(head->seconds)) +
                                         " s of play, its run ticket was dealt " +
                                         std::to_string(static_cast<std::int64_t>(age_s)) + " s ago");
    }
  }

  // Storing comes before any verdict, so the two steps below have a stored run to refer to.
  auto kept = store_.keep_replay(id, *run_id, *bytes, upload_bounds(config_, verdicts_->checks()));
  if (!kept) return store_failure(kept.error());
  switch (kept->outcome) {
    case ReplayOutcome::Stored:
      if (!ticket) {
        // Kept, and shown unchecked for good: nothing binds its seed or its time to the server.
        if (auto set = store_.set_verdict(kept->replay.run, ReplayState::Unchecked, kNoTicket); !set)
          return store_failure(set.error());
        return text_reply(200, std::string(protocol::kYes));
      }
      // The bytes can be moved away only now that the store has had them; the checker needs them
      // and nothing below does.
      kept->replay.bytes = std::move(*bytes);
      verdicts_->submit(std::move(kept->replay));
      // Yes means the replay was kept; the reply does not depend on the verdict.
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
      // bound_refusal has a reply for exactly these two outcomes, so the dereference holds. A new
      // outcome added to these cases needs a reply there as well.
      return *bound_refusal(kept->outcome, config_);
  }
  // Reached only by an outcome the switch does not name. With no default case, the compiler can
  // warn when one is added.
  return text_reply(500, "internal error");
}

// Pending checks are tracked by verdicts_, so this and the two methods below only pass the call
// on.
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
