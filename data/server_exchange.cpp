#include "data/server_exchange.h"

#include "app/game_config.h"
#include "platform/net/http_client.h"

namespace ak {

std::string ServerScriptUrl(std::string_view script) {
  return ServerBaseUrl(Engine::Current().settings()) + std::string(script);
}

Async<WebResponse> PostToServer(std::string_view script, const WebForm& form) {
  return PostForm(Engine::Current(), ServerScriptUrl(script), form);
}

}  // namespace ak
