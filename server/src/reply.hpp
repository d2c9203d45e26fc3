// What a handler answers: kept apart from the HTTP library so handlers are plain functions.
#pragma once

#include <string>

namespace ak::server {

inline constexpr const char* kPlainText = "text/plain; charset=utf-8";

struct Reply {
  int status = 200;
  std::string body;
  std::string content_type = kPlainText;
  // Sent as Retry-After when above 0 (rate limits), so clients know when to come back.
  int retry_after_s = 0;
  // A newly issued account key, sent in its header (protocol::kAccountKeyHeader); never logged.
  std::string account_key = {};
  // Most answers change with every request; a verified replay never does.
  const char* cache_control = "no-store";
  // Further head lines, each ending in "\r\n".
  std::string headers = {};
};

inline Reply text_reply(int status, std::string body) {
  return Reply{status, std::move(body), kPlainText, 0, {}};
}

}  // namespace ak::server
