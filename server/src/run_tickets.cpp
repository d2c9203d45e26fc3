/*
 * Deals run tickets bound to a user and checks those that come back, by recomputing their seal
 * instead of looking them up. Opening takes one secret from a file or the store, and the
 * constructor folds it into two hash states that each later MAC starts from. Dealing seals the
 * seed, the issue time, the user id and, for a daily run, the day; checking seals the decoded
 * fields again and compares. Ordinary seeds come from a pool of random bytes kept per thread,
 * daily ones from the secret and the day alone.
 */
#include "run_tickets.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

namespace ak::server {

Mac hmac_sha256(std::string_view key, std::string_view message) {
  Mac mac{};
  unsigned int length = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac.data(), &length);
  return mac;
}

Result<std::string> random_bytes(std::size_t count) {
  std::string bytes(count, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1)
    return Error{"the system's random source gave no bytes", ErrorKind::kUnavailable};
  return bytes;
}

Result<RunTickets> RunTickets::open(Store& store, const std::string& secret_file) {
  AK_TRY(fresh, random_bytes(kRunSecretBytes));
  // An empty path means the store keeps the secret; either source is handed the fresh bytes.
  AK_TRY(secret, secret_file.empty() ? store.run_secret(fresh) : secret_in_file(secret_file, fresh));
  OPENSSL_cleanse(fresh.data(), fresh.size());
  if (secret.size() < kRunSecretBytes)
    return Error{"the run secret is shorter than " + std::to_string(kRunSecretBytes) + " bytes",
                 ErrorKind::kDamaged};
  return RunTickets(std::move(secret));
}

namespace {
constexpr std::size_t kBlock = 64;  // SHA-256's block
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;
}  // namespace

// HMAC as RFC 2104 spells it, with the two padded keys hashed once.
struct RunTickets::Keyed {
  // Only copied from once the constructor is done, so const calls can start from them again and
  // again.
  MdCtx inner{EVP_MD_CTX_new()}, outer{EVP_MD_CTX_new()};
  EVP_MD* sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  ~Keyed() { EVP_MD_free(sha256); }
};

RunTickets::RunTickets(std::string secret) : keyed_(std::make_unique<Keyed>()) {
  // A key longer than a block is its digest.
  std::string key = secret;
  if (key.size() > kBlock) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(secret.data(), secret.size(), out, &n, keyed_->sha256, nullptr);
    key.assign(reinterpret_cast<char*>(out), n);
  }
  // Each pad must fill one whole block: a 32-byte key gains 32 zero bytes here.
  key.resize(kBlock, '\0');
  std::string ipad = key, opad = key;
  for (char& c : ipad) c = static_cast<char>(c ^ 0x36);
  for (char& c : opad) c = static_cast<char>(c ^ 0x5c);
  EVP_DigestInit_ex(keyed_->inner.get(), keyed_->sha256, nullptr);
  EVP_DigestUpdate(keyed_->inner.get(), ipad.data(), ipad.size());
  EVP_DigestInit_ex(keyed_->outer.get(), keyed_->sha256, nullptr);
  EVP_DigestUpdate(keyed_->outer.get(), opad.data(), opad.size());
  for (std::string* s : {&secret, &key, &ipad, &opad}) OPENSSL_cleanse(s->data(), s->size());
}

RunTickets::~RunTickets() = default;
RunTickets::RunTickets(RunTickets&&) noexcept = default;
RunTickets& RunTickets::operator=(RunTickets&&) noexcept = default;

Mac RunTickets::seal(std::uint64_t seed, std::int64_t issued_ms, std::string_view user_id,
                     std::uint16_t day) const {
  return keyed_mac(protocol::RunTicketSealed(seed, issued_ms, user_id, day));
}

std::uint64_t RunTickets::daily_seed(std::uint16_t day) const {
  std::string message = "AgeKeeper daily seed 1";
  // Added on its own, since a zero inside the literal would end the text there.
  message += '\0';
  // Low byte first on any machine: day 20000 is 0x4E20 and adds 0x20, then 0x4E.
  message += static_cast<char>(day & 0xFF);
  message += static_cast<char>(day >> 8);
  const Mac mac = keyed_mac(message);
  std::uint64_t seed = 0;
  // The MAC's first eight bytes, highest first. Another order would change the daily seeds, and
  // check() would refuse daily tickets already dealt.
  for (int i = 0; i < 8; ++i) seed = (seed << 8) | mac[static_cast<std::size_t>(i)];
  return seed;
}

std::string RunTickets::deal_daily(std::string_view user_id, std::int64_t now_ms) const {
  protocol::RunTicket ticket;
  // Day and issue time come from the same now_ms, because check() refuses a daily ticket where
  // they disagree.
  ticket.day = static_cast<std::uint16_t>(protocol::UtcDayOf(now_ms));
  ticket.seed = daily_seed(ticket.day);
  ticket.issuedMs = now_ms;
  ticket.mac = seal(ticket.seed, ticket.issuedMs, user_id, ticket.day);
  return protocol::EncodeRunTicket(ticket);
}

Mac RunTickets::keyed_mac(std::string_view message) const {
  // Scratch space for each thread, overwritten by each copy, so concurrent calls share only the
  // two keyed states.
  thread_local MdCtx work{EVP_MD_CTX_new()};
  Mac mac{};
  unsigned int n = 0;
  EVP_MD_CTX_copy_ex(work.get(), keyed_->inner.get());
  EVP_DigestUpdate(work.get(), message.data(), message.size());
  EVP_DigestFinal_ex(work.get(), mac.data(), &n);
  EVP_MD_CTX_copy_ex(work.get(), keyed_->outer.get());
  // The inner digest is fed to the outer hash before the last call overwrites it in place.
  EVP_DigestUpdate(work.get(), mac.data(), mac.size());
  EVP_DigestFinal_ex(work.get(), mac.data(), &n);
  return mac;
}

namespace {

// The CSPRNG's bytes drawn a few kilobytes at a time for each thread: one call per ticket
// cost more than the rest of the ticket. What is left is wiped as the thread ends.
class SeedSource {
 public:
  ~SeedSource() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }
  Result<std::uint64_t> next() {
    // One refill of 4096 bytes serves 512 seeds. used_ starts at the end, so a thread's first call
    // fills the pool; after a failed draw it stays there and the next call tries again.
    if (used_ + 8 > bytes_.size()) {
      if (RAND_bytes(bytes_.data(), static_cast<int>(bytes_.size())) != 1)
        return Error{"the system's random source gave no bytes"};
      used_ = 0;
    }
    std::uint64_t seed = 0;
    for (int i = 0; i < 8; ++i) seed = (seed << 8) | bytes_[used_ + static_cast<std::size_t>(i)];
    OPENSSL_cleanse(bytes_.data() + used_, 8);
    used_ += 8;
    return seed;
  }

 private:
  std::array<unsigned char, 4096> bytes_{};
  std::size_t used_ = sizeof(bytes_);
};

}  // namespace

Result<std::string> RunTickets::deal(std::string_view user_id, std::int64_t now_ms) const {
  thread_local SeedSource seeds;
  AK_TRY(seed, seeds.next());
  protocol::RunTicket ticket;
  ticket.seed = seed;
  ticket.issuedMs = now_ms;
  ticket.mac = seal(ticket.seed, ticket.issuedMs, user_id);
  return protocol::EncodeRunTicket(ticket);
}

std::optional<protocol::RunTicket> RunTickets::check(std::string_view text, std::string_view user_id) const {
  auto ticket = protocol::DecodeRunTicket(text);
  if (!ticket) return std::nullopt;
  // The user id is the caller's, so a ticket dealt to someone else gets a different seal and is
  // refused.
  const Mac expected = seal(ticket->seed, ticket->issuedMs, user_id, ticket->day);
  // Takes the same time wherever the bytes differ, so timing does not tell how much of a forged
  // seal matched.
  if (CRYPTO_memcmp(expected.data(), ticket->mac.data(), expected.size()) != 0) return std::nullopt;
  // Sealed by this server, so these hold unless its own dealing went wrong.
  if (ticket->day != 0 &&
      (protocol::UtcDayOf(ticket->issuedMs) != ticket->day || ticket->seed != daily_seed(ticket->day)))
    return std::nullopt;
  return ticket;
}

}  // namespace ak::server
