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
    return Error{"the system's random source gave no bytes"};
  return bytes;
}

Result<RunTickets> RunTickets::open(Store& store, const std::string& secret_file) {
  AK_TRY(fresh, random_bytes(kRunSecretBytes));
  AK_TRY(secret, secret_file.empty() ? store.run_secret(fresh) : secret_in_file(secret_file, fresh));
  OPENSSL_cleanse(fresh.data(), fresh.size());
  if (secret.size() < kRunSecretBytes)
    return Error{"the run secret is shorter than " + std::to_string(kRunSecretBytes) + " bytes"};
  return RunTickets(std::move(secret));
}

Mac RunTickets::seal(std::uint64_t seed, std::int64_t issued_ms, std::string_view user_id) const {
  return hmac_sha256(secret_, protocol::RunTicketSealed(seed, issued_ms, user_id));
}

Result<std::string> RunTickets::deal(std::string_view user_id, std::int64_t now_ms) const {
  AK_TRY(seed_bytes, random_bytes(8));
  protocol::RunTicket ticket;
  for (unsigned char b : seed_bytes) ticket.seed = (ticket.seed << 8) | b;
  ticket.issuedMs = now_ms;
  ticket.mac = seal(ticket.seed, ticket.issuedMs, user_id);
  return protocol::EncodeRunTicket(ticket);
}

std::optional<protocol::RunTicket> RunTickets::check(std::string_view text, std::string_view user_id) const {
  auto ticket = protocol::DecodeRunTicket(text);
  if (!ticket) return std::nullopt;
  const Mac expected = seal(ticket->seed, ticket->issuedMs, user_id);
  if (CRYPTO_memcmp(expected.data(), ticket->mac.data(), expected.size()) != 0) return std::nullopt;
  return ticket;
}

}  // namespace ak::server
