// What a handler answers: kept apart from the HTTP library so handlers are plain functions.
#pragma once

#include <string>

namespace ak::server {

inline constexpr const char* kPlainText = "text/plain; charset=utf-8";

struct Reply {
  int status = 200;
  std::string body;
  std::string content_type = kPlainText;
};

inline Reply text_reply(int status, std::string body) {
  return Reply{status, std::move(body), kPlainText};
}

}  // namespace ak::server
