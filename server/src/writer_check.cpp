#include "writer_check.hpp"

#include "game_service.hpp"

namespace ak::server {

// Replaced by the account keys' check of the writer.
std::optional<Reply> CheckWriter(const FormRequest&) {
  return std::nullopt;
}

}  // namespace ak::server
