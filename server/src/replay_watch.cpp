// The replays of verified runs for watchers: GET replay/RUNID and replay/best.json.
#include <nlohmann/json.hpp>

#include "address_prefix.hpp"
#include "game_service.hpp"
#include "protocol/protocol.h"
#include "replay_cache.hpp"
#include "utc_days.hpp"

namespace ak::server {
namespace {

constexpr const char* kReplayType = "application/octet-stream";
// A verified replay's bytes never change: a client may keep them as long as it likes.
constexpr const char* kForever = "public, max-age=31536000, immutable";

// A user id is UTF-8: in a header it goes percent-encoded, printable ASCII but '%' as it is.
std::string header_text(std::string_view text) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (c > 0x20 && c < 0x7f && c != '%') {
      out.push_back(static_cast<char>(c));
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

Reply replay_reply(const CachedReplay& replay, std::string_view if_none_match) {
  Reply r;
  r.content_type = kReplayType;
  r.cache_control = kForever;
  auto line = [&r](std::string_view name, const std::string& value) {
    r.headers.append(name).append(": ").append(value).append("\r\n");
  };
  line("ETag", replay.etag);
  line(protocol::kReplayUserHeader, header_text(replay.run.user_id));
  line(protocol::kReplayScoreHeader, std::to_string(replay.run.score));
  line(protocol::kReplayWaveHeader, std::to_string(replay.run.wave));
  if (!if_none_match.empty() && if_none_match == replay.etag) {
    r.status = 304;
    return r;
  }
  r.body = replay.run.bytes;
  return r;
}

Reply not_found() {
  return text_reply(404, "no checked run with that RunId");
}

}  // namespace

std::optional<Reply> GameService::replay_without_store(const ReplayRequest& req) {
  // The same budget as the board's pages: a watcher's fetch costs about what a page does.
  if (!per_address_.allow(req.client)) {
    Reply r = text_reply(429, "too many requests from this address");
    r.retry_after_s = 1;
    return r;
  }
  if (!per_prefix_pages_.allow(
          address_prefix(req.client, PrefixBits{config_.http.v4_prefix_bits, config_.http.v6_prefix_bits}))) {
    Reply r = text_reply(429, "too many board requests from this network");
    r.retry_after_s = 1;
    return r;
  }
  if (!protocol::IsRunId(req.run_id)) return text_reply(400, "not a RunId");
  if (auto kept = replays_->find(req.run_id)) return replay_reply(*kept, req.if_none_match);
  return std::nullopt;
}

Reply GameService::replay_from_store(const ReplayRequest& req) {
  auto found = store_.verified_replay(req.run_id);
  if (!found) return store_failure(found.error());
  if (!*found) return not_found();
  auto kept = replays_->put(std::move(**found));
  return replay_reply(*kept, req.if_none_match);
}

Reply GameService::replay_file(const ReplayRequest& req) {
  if (auto answer = replay_without_store(req)) return std::move(*answer);
  return replay_from_store(req);
}

Reply GameService::best_replay(const PageRequest& req) {
  if (!per_prefix_pages_.allow(
          address_prefix(req.client, PrefixBits{config_.http.v4_prefix_bits, config_.http.v6_prefix_bits}))) {
    Reply r = text_reply(429, "too many board requests from this network");
    r.retry_after_s = 1;
    return r;
  }
  // All time, or a day's board: "today" or empty is today's (UTC), as on the board.
  std::optional<std::int64_t> day;
  if (req.day) {
    const std::int64_t today = protocol::UtcDayOf(unix_now_ms());
    day = today;
    if (!req.day->empty() && *req.day != "today") {
      day = parse_day(*req.day);
      if (!day || *day > today || !is_daily_day(*day))
        return text_reply(400, "day must be YYYY-MM-DD or today");
    }
  }
  const std::int64_t key = day.value_or(-1);
  const auto now = std::chrono::steady_clock::now();
  const auto fresh_for =
      std::chrono::milliseconds(static_cast<std::int64_t>(config_.watching.best_seconds * 1000));
  {
    std::lock_guard lock(best_mutex_);
    if (auto it = best_.find(key); it != best_.end() && now - it->second.second < fresh_for)
      return it->second.first;
  }
  auto best = store_.best_verified_run(day);
  if (!best) return store_failure(best.error());
  Reply answer;
  if (!*best) {
    answer = text_reply(404, day ? "no checked run that day" : "no checked run yet");
  } else {
    const WatchableRun& run = **best;
    nlohmann::json body = {{"run", run.run_id},
                           {"user", run.user_id},
                           {"score", run.score},
                           {"wave", run.wave},
                           {"replay", std::string(protocol::kReplayRoute) + run.run_id}};
    answer =
        Reply{200, body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "application/json"};
  }
  std::lock_guard lock(best_mutex_);
  // Any past day may be asked for: the answers kept stay few.
  if (best_.size() >= 16) best_.clear();
  best_[key] = {answer, now};
  return answer;
}

}  // namespace ak::server
