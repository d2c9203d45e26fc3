/*
 * Makes account keys, hashes them and decides whether a request may write as a given user.
 * account_key_hash and account_key_matches go through the same digest step, so a presented key is
 * hashed and compared with the stored text and the key itself need not be kept. check_writer looks
 * the user up, applies the ban and the key check, and turns each failure into a ready reply.
 */
#include "account_keys.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>

#include "protocol/protocol.h"

namespace ak::server {
namespace {

constexpr char kHex[] = "0123456789abcdef";

std::string to_hex(const unsigned char* bytes, std::size_t n) {
  std::string out;
  out.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    // High half first: the byte 0x3A becomes "3a".
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 0xF];
  }
  return out;
}

}  // namespace

Result<std::string> new_account_key() {
  std::array<unsigned char, kAccountKeyChars / 2> bytes{};
  std::size_t got = 0;
  // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop resumes
  // at `got` until all 32 bytes are filled.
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

namespace {

struct MdFree {
  void operator()(EVP_MD* md) const { EVP_MD_free(md); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// SHA-256 of the key into `out`. Fetched once and with a context of each thread's own: every
// write hashes its key, and OpenSSL's implicit fetch costs more than the hash itself.
bool key_digest(std::string_view key, std::array<unsigned char, EVP_MAX_MD_SIZE>& out, unsigned int& len) {
  // Initialised once for all threads. If the fetch fails the pointer stays null, and every later
  // digest in this process reports failure.
  static const std::unique_ptr<EVP_MD, MdFree> sha256(EVP_MD_fetch(nullptr, "SHA256", nullptr));
  thread_local const std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  // EVP_DigestInit_ex starts the context afresh, which is what lets one thread reuse it from key
  // to key.
  return sha256 && ctx && EVP_DigestInit_ex(ctx.get(), sha256.get(), nullptr) == 1 &&
         EVP_DigestUpdate(ctx.get(), key.data(), key.size()) == 1 &&
         EVP_DigestFinal_ex(ctx.get(), out.data(), &len) == 1;
}

}  // namespace

std::string account_key_hash(std::string_view key) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int len = 0;
  // An empty string means the digest failed, so a caller has to check for it before storing the
  // result.
  if (!key_digest(key, digest, len)) return {};
  return to_hex(digest.data(), len);
}

bool account_key_matches(std::string_view key, std::string_view stored_hash) {
  // One length serves both texts: a key is 32 random bytes in hex, and a SHA-256 is 32 bytes in
  // hex. An empty stored hash therefore matches no key.
  if (key.size() != kAccountKeyChars || stored_hash.size() != kAccountKeyChars) return false;
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int len = 0;
  if (!key_digest(key, digest, len) || len * 2 != stored_hash.size()) return false;
  std::array<char, EVP_MAX_MD_SIZE * 2> hex{};
  for (unsigned int i = 0; i < len; ++i) {
    hex[2 * i] = kHex[digest[i] >> 4];
    hex[2 * i + 1] = kHex[digest[i] & 0xF];
  }
  // The length check after the digest ensures that `hex` holds as many written characters as are
  // compared here.
  return CRYPTO_memcmp(hex.data(), stored_hash.data(), stored_hash.size()) == 0;
}

Result<void, Reply> check_writer(Store& store, std::string_view user_id, std::string_view key) {
  auto found = store.find_user(user_id);
  if (!found) {
    std::fprintf(stderr, "agekeeper-server: store error: %s\n", found.error().message.c_str());
    return text_reply(503, "store unavailable");
  }
  if (!found->has_value()) return text_reply(404, "unknown user");
  const UserRecord& user = **found;
  // Tested before the key, so a banned user gets the ban reply whatever key came with the request.
  if (user.banned) return text_reply(403, "user is banned");
  if (key.empty()) return text_reply(403, std::string(protocol::kKeyMissing));
  if (!account_key_matches(key, user.key_hash)) return text_reply(403, std::string(protocol::kKeyRefused));
  return {};
}

}  // namespace ak::server
