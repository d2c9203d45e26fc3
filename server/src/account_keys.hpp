// Account keys: who may write as a user. The first login of an id is answered with a key,
// 256 random bits in hex, sent once in a header and kept by the store only as its SHA-256.
// Every write carries it back in the same header.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/core/result.h"
#include "reply.hpp"
#include "store.hpp"

namespace ak::server {

inline constexpr std::size_t kAccountKeyChars = 64;

// A fresh key from the kernel's random source.
Result<std::string> new_account_key();
// What the store keeps of a key: its SHA-256 in lower-case hex.
std::string account_key_hash(std::string_view key);
// True when `key` is the one whose hash is `stored_hash`; the comparison takes the same time
// wherever the two differ.
bool account_key_matches(std::string_view key, std::string_view stored_hash);

// What every write route asks before it writes: the user exists, is not banned and `key` (the
// request's key header, empty when absent) is that user's. Otherwise the refusal to answer
// with: 404 for an unknown user, 403 for a ban, a missing key or a wrong one, 503 when the
// store fails.
Result<void, Reply> check_writer(Store& store, std::string_view user_id, std::string_view key);

}  // namespace ak::server
