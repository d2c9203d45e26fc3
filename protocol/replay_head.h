#pragma once
// The uncompressed head of a replay file: what the server reads of an upload before it spends
// anything on it (the format, the play time it claims, the run ticket it carries). The reader
// of the whole file (replay/replay_format.h) writes and checks the same bytes.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/protocol.h"

namespace ak::protocol {

inline constexpr char kReplayMagic[4] = {'A', 'K', 'R', 'P'};
// Files before this carry no ticket and no head: the server cannot bind them to a run.
inline constexpr std::uint32_t kReplayHeadVersion = 2;

struct ReplayHead {
  std::uint32_t version = 0;
  double seconds = 0;    // the game time the frames claim to last
  std::string ticket;    // the run ticket's text, empty for a run without one
  std::size_t size = 0;  // bytes of the head, from the file's start
};

// Magic and version are always there; the rest from kReplayHeadVersion on. None when the
// bytes cannot be a replay's head.
inline std::optional<ReplayHead> ReadReplayHead(std::string_view file) {
  if (file.size() < 8 || file.substr(0, 4) != std::string_view(kReplayMagic, 4)) return std::nullopt;
  auto u8 = [&](std::size_t at) { return static_cast<std::uint32_t>(static_cast<unsigned char>(file[at])); };
  ReplayHead head;
  head.version = u8(4) | (u8(5) << 8) | (u8(6) << 16) | (u8(7) << 24);
  head.size = 8;
  if (head.version < kReplayHeadVersion) return head;
  if (file.size() < 8 + 8 + 1) return std::nullopt;
  std::uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | u8(8 + static_cast<std::size_t>(i));
  std::memcpy(&head.seconds, &bits, sizeof bits);
  const std::size_t length = u8(16);
  if (length > kRunIdLongest || file.size() < 17 + length) return std::nullopt;
  head.ticket = std::string(file.substr(17, length));
  head.size = 17 + length;
  return head;
}

inline std::string WriteReplayHead(std::uint32_t version, double seconds, std::string_view ticket) {
  std::string out(kReplayMagic, 4);
  for (int i = 0; i < 4; ++i) out += static_cast<char>((version >> (8 * i)) & 0xFF);
  std::uint64_t bits = 0;
  std::memcpy(&bits, &seconds, sizeof bits);
  for (int i = 0; i < 8; ++i) out += static_cast<char>((bits >> (8 * i)) & 0xFF);
  out += static_cast<char>(ticket.size());
  out += ticket;
  return out;
}

}  // namespace ak::protocol
