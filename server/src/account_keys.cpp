#include "account_keys.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdio>

#include "protocol/protocol.h"

namespace ak::server {
namespace {

constexpr char kHex[] = "0123456789abcdef";

std::string to_hex(const unsigned char* bytes, std::size_t n) {
  std::string out;
  out.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 0xF];
  }
  return out;
}

}  // namespace

Result<std::string> new_account_key() {
  std::array<unsigned char, kAccountKeyChars / 2> bytes{};
  std::size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error{"no random bytes for an account key", ErrorKind::kUnavailable};
    }
    got += static_cast<std::size_t>(n);
  }
  return to_hex(bytes.data(), bytes.size());
}

std::string account_key_hash(std::string_view key) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int len = 0;
  if (EVP_Digest(key.data(), key.size(), digest.data(), &len, EVP_sha256(), nullptr) != 1) return {};
  return to_hex(digest.data(), len);
}

bool account_key_matches(std::string_view key, std::string_view stored_hash) {
  if (key.size() != kAccountKeyChars || stored_hash.size() != kAccountKeyChars) return false;
  std::string hash = account_key_hash(key);
  return hash.size() == stored_hash.size() &&
         CRYPTO_memcmp(hash.data(), stored_hash.data(), hash.size()) == 0;
}

Result<void, Reply> check_writer(Store& store, std::string_view user_id, std::string_view key) {
  auto found = store.find_user(user_id);
  if (!found) {
    std::fprintf(stderr, "agekeeper-server: store error: %s\n", found.error().message.c_str());
    return text_reply(503, "store unavailable");
  }
  if (!found->has_value()) return text_reply(404, "unknown user");
  const UserRecord& user = **found;
  if (user.banned) return text_reply(403, "user is banned");
  if (key.empty()) return text_reply(403, std::string(protocol::kKeyMissing));
  if (!account_key_matches(key, user.key_hash)) return text_reply(403, std::string(protocol::kKeyRefused));
  return {};
}

}  // namespace ak::server
