// Who is writing: every route that writes calls CheckWriter first, with the request as it
// came, and answers its refusal when there is one.
#pragma once

#include <optional>

#include "reply.hpp"

namespace ak::server {

struct FormRequest;

// Allows every writer until account keys check them; the one place that will refuse a write
// without the user's key.
std::optional<Reply> CheckWriter(const FormRequest& req);

}  // namespace ak::server
