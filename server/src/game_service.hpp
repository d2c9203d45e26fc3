// The three scripts the game calls, and the leaderboard. Each takes the request's parts
// and returns a Reply; nothing here throws and nothing here knows about HTTP sockets.
#pragma once

#include <string_view>

#include "config.hpp"
#include "form.hpp"
#include "rate_limiter.hpp"
#include "reply.hpp"
#include "store.hpp"
#include "tables.hpp"

namespace ak::server {

struct FormRequest {
  std::string_view content_type;
  std::string_view body;
  std::string_view client;  // address used for the per-address limit
};

class GameService {
 public:
  GameService(Store& store, Tables tables, const ServerConfig& config);

  Reply login_check(const FormRequest& req);
  Reply data_response(const FormRequest& req);
  Reply score_update(const FormRequest& req);

  Reply leaderboard_page(std::string_view user);
  Reply leaderboard_json(std::string_view user);

 private:
  // The steps every script shares: rate, content type, form, GameCode.
  Result<Form> open_form(const FormRequest& req, Reply& refusal);
  Result<std::string> user_field(const Form& form, Reply& refusal);
  Reply store_failure(const Error& error);

  Store& store_;
  Tables tables_;
  ServerConfig config_;
  RateLimiter per_address_;
  RateLimiter per_user_;
};

}  // namespace ak::server
