#pragma once
// How a web request ended.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/result.h"

namespace ak {

// Header fields, name and value, in the order sent or received.
using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct WebResponse {
  // Whether an answer arrived with a status below 400.
  bool ok = false;
  // The HTTP status, 0 when no answer arrived.
  long status = 0;
  // The answer's body, byte for byte (also kept on a failed status).
  std::string text;
  // Why the request failed, empty when ok: curl's wording of a network error, or the
  // answer's status line (for example "HTTP/1.1 500 Internal Server Error").
  std::string error;
  // Whether the request's time limit ended it before an answer was complete.
  bool timedOut = false;
  // The answer's Retry-After in seconds (delta-seconds form only), 0 when absent or unreadable.
  double retryAfterSeconds = 0;
  // The answer was cut short after it began: a time-out or a broken connection in the middle,
  // or a body over the size limit. Its status and text are then not the server's last word.
  bool incomplete = false;
  // The final answer's header fields (not an interim one's), values without the spaces
  // around them; at most kMaxHeaders of them are kept.
  HttpHeaders headers;
  static constexpr size_t kMaxHeaders = 64;

  // Why a request that is not ok failed, its kind what trying again may do: no answer, a
  // time-out, an answer cut short, a redirect, 408 or 5xx are unavailable; 429 is limit; any
  // other 4xx is refused.
  Error Failure() const {
    constexpr long kTimeout = 408, kTooMany = 429;
    ErrorKind kind = ErrorKind::kUnavailable;
    if (status == kTooMany && !incomplete) {
      kind = ErrorKind::kLimit;
    } else if (status >= 400 && status < 500 && status != kTimeout && !incomplete) {
      kind = ErrorKind::kRefused;
    }
    return {error.empty() ? "HTTP " + std::to_string(status) : error, kind};
  }

  // The value of the first field of that name (compared without case), empty when absent.
  std::string Header(std::string_view name) const {
    for (const auto& [n, v] : headers) {
      if (n.size() != name.size()) continue;
      bool same = true;
      for (size_t i = 0; i < n.size() && same; ++i) same = Lower(n[i]) == Lower(name[i]);
      if (same) return v;
    }
    return {};
  }

 private:
  static char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
};

}  // namespace ak
