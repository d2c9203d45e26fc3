#pragma once
// A run ticket: what the server deals before a stage run (RunStart.php). It names the run, the
// seed the stage plays with, when it was dealt and, for the daily run, its day, sealed with the
// server's HMAC-SHA256 over those and the user. It travels as one text that is also the run's
// RunId: 48 bytes (seed u64, time it was dealt u48, day u16, MAC) in base64url without padding,
// 64 characters of kRunIdAlphabet. Only the server can make or check the MAC; anyone can read
// the seed, the time and the day. An ordinary ticket's day is 0, so its bytes are the time's
// eight bytes as they were before days existed.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/protocol.h"

namespace ak::protocol {

inline constexpr std::size_t kRunTicketMacBytes = 32;
inline constexpr std::size_t kRunTicketBytes = 8 + 8 + kRunTicketMacBytes;
inline constexpr std::size_t kRunTicketLength = kRunTicketBytes / 3 * 4;
static_assert(kRunTicketBytes % 3 == 0, "no padding: every text of the length reads one way");
static_assert(kRunTicketLength >= kRunIdShortest && kRunTicketLength <= kRunIdLongest);

// Milliseconds fit in 48 bits until the year 10889.
inline constexpr std::int64_t kTicketTimeLimit = std::int64_t{1} << 48;
inline constexpr std::int64_t kDayMs = 86'400'000;

struct RunTicket {
  std::uint64_t seed = 0;
  std::int64_t issuedMs = 0;  // Unix milliseconds, the server's clock, below kTicketTimeLimit
  std::array<std::uint8_t, kRunTicketMacBytes> mac{};
  // The daily run's UTC day, counted from 1970-01-01 (day 0, which no daily run has): 0 for
  // an ordinary run. Up to 2149-06-06.
  std::uint16_t day = 0;
  friend bool operator==(const RunTicket&, const RunTicket&) = default;
};

namespace detail {
// kRunIdAlphabet is base64url's alphabet in base64url's order.
inline int TicketDigit(char c) {
  const std::size_t at = kRunIdAlphabet.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}
inline void PutLe(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
inline std::uint64_t GetLe(const std::string& in, std::size_t at) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i)
    v = (v << 8) | static_cast<unsigned char>(in[at + static_cast<std::size_t>(i)]);
  return v;
}
}  // namespace detail

// The bytes the MAC is taken over: a tag, the seed, the time it was dealt and the user id;
// a daily ticket has a tag of its own and its day after the time, so no ordinary ticket reads
// as a daily one.
inline std::string RunTicketSealed(std::uint64_t seed, std::int64_t issuedMs, std::string_view userId,
                                   std::uint16_t day = 0) {
  std::string bytes = day == 0 ? "AgeKeeper run ticket 1" : "AgeKeeper daily ticket 1";
  bytes += '\0';
  detail::PutLe(bytes, seed);
  detail::PutLe(bytes, static_cast<std::uint64_t>(issuedMs));
  if (day != 0) {
    bytes += static_cast<char>(day & 0xFF);
    bytes += static_cast<char>(day >> 8);
  }
  bytes += userId;
  return bytes;
}

// The UTC day of a Unix time in milliseconds (0 for one before 1970).
inline std::int64_t UtcDayOf(std::int64_t unixMs) {
  return unixMs < 0 ? 0 : unixMs / kDayMs;
}

inline std::string EncodeRunTicket(const RunTicket& ticket) {
  std::string raw;
  detail::PutLe(raw, ticket.seed);
  detail::PutLe(raw, (static_cast<std::uint64_t>(ticket.issuedMs) & (kTicketTimeLimit - 1)) |
                         (static_cast<std::uint64_t>(ticket.day) << 48));
  for (std::uint8_t b : ticket.mac) raw += static_cast<char>(b);
  std::string out;
  out.reserve(kRunTicketLength);
  for (std::size_t i = 0; i < raw.size(); i += 3) {
    const unsigned v = (static_cast<unsigned>(static_cast<unsigned char>(raw[i])) << 16) |
                       (static_cast<unsigned>(static_cast<unsigned char>(raw[i + 1])) << 8) |
                       static_cast<unsigned char>(raw[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) out += kRunIdAlphabet[(v >> shift) & 63];
  }
  return out;
}

// The ticket a text spells, or none when it is not one (another length, another character).
// Whether the server dealt it is for the server's MAC to say.
inline std::optional<RunTicket> DecodeRunTicket(std::string_view text) {
  if (text.size() != kRunTicketLength) return std::nullopt;
  std::string raw;
  raw.reserve(kRunTicketBytes);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    unsigned v = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      const int d = detail::TicketDigit(text[i + j]);
      if (d < 0) return std::nullopt;
      v = (v << 6) | static_cast<unsigned>(d);
    }
    raw += static_cast<char>((v >> 16) & 0xFF);
    raw += static_cast<char>((v >> 8) & 0xFF);
    raw += static_cast<char>(v & 0xFF);
  }
  RunTicket ticket;
  ticket.seed = detail::GetLe(raw, 0);
  const std::uint64_t timeAndDay = detail::GetLe(raw, 8);
  ticket.issuedMs = static_cast<std::int64_t>(timeAndDay & (kTicketTimeLimit - 1));
  ticket.day = static_cast<std::uint16_t>(timeAndDay >> 48);
  for (std::size_t i = 0; i < kRunTicketMacBytes; ++i) ticket.mac[i] = static_cast<std::uint8_t>(raw[16 + i]);
  return ticket;
}

}  // namespace ak::protocol
