#pragma once
// How a web request ended.
#include <string>

namespace ak {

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
};

}  // namespace ak
