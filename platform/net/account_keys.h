#pragma once
// The account keys a game server issued at a user's first login: one for each server and
// user, kept beside the kept settings in a file only the player may read
// ($XDG_DATA_HOME/agekeeper/account_keys.txt, or the "account_keys_file" setting), and sent
// in the protocol's key header with each request that writes as that user. A key is a
// secret: it never goes to the log.
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/core/settings.h"
#include "platform/net/web_response.h"

namespace ak::account_keys {

std::filesystem::path File(const Settings& settings);

// A key as servers make them: 64 lower-case hex digits.
bool IsKey(std::string_view text);

// The key kept for that server base URL and user id; empty when none.
std::string Find(const std::filesystem::path& file, std::string_view server, std::string_view user);

// Keeps the key (replacing one kept before for that server and user), durably and with mode
// 0600; an error whose message does not hold the key when it cannot (invalid: no key).
Result<void> Keep(const std::filesystem::path& file, std::string_view server, std::string_view user,
                  std::string_view key);

// The request header that carries the key; no field for an empty key.
HttpHeaders Header(std::string_view key);

// The header with the key kept for the server and user in the settings' file.
HttpHeaders HeaderFor(const Settings& settings, std::string_view server, std::string_view user);

}  // namespace ak::account_keys
