// Run tickets: dealt by RunStart.php, sealed with HMAC-SHA256 under the server's secret, and
// checked wherever a run's RunId comes back (ScoreUpdate.php, ReplayUpload.php). The secret
// never leaves this object: not in a log line, not in an answer.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/result.h"
#include "protocol/run_ticket.h"
#include "store.hpp"

namespace ak::server {

using Mac = std::array<std::uint8_t, 32>;
Mac hmac_sha256(std::string_view key, std::string_view message);

// Bytes from the system's CSPRNG.
Result<std::string> random_bytes(std::size_t count);

inline constexpr std::size_t kRunSecretBytes = 32;

class RunTickets {
 public:
  // The secret kept in `secret_file` (or, when empty, by the store), made on first start.
  static Result<RunTickets> open(Store& store, const std::string& secret_file);
  explicit RunTickets(std::string secret);
  ~RunTickets();
  RunTickets(RunTickets&&) noexcept;
  RunTickets& operator=(RunTickets&&) noexcept;

  // A new ticket for the user: a fresh random seed, now's time, the MAC.
  Result<std::string> deal(std::string_view user_id, std::int64_t now_ms) const;
  // A ticket for the daily run of now's UTC day: that day's seed, now's time, the day, the MAC.
  std::string deal_daily(std::string_view user_id, std::int64_t now_ms) const;
  // The ticket the text spells when this server dealt it to this user; none otherwise. A daily
  // ticket also holds its day's seed and a day its time lies in.
  std::optional<protocol::RunTicket> check(std::string_view text, std::string_view user_id) const;
  Mac seal(std::uint64_t seed, std::int64_t issued_ms, std::string_view user_id, std::uint16_t day = 0) const;
  // The seed every player gets for the daily run of that UTC day: known only to the servers
  // that share the secret, and only once they deal that day's tickets.
  std::uint64_t daily_seed(std::uint16_t day) const;

 private:
  // The hash states after the key's inner and outer pads: each MAC starts from copies of them.
  struct Keyed;
  std::unique_ptr<Keyed> keyed_;
  Mac keyed_mac(std::string_view message) const;
};

}  // namespace ak::server
