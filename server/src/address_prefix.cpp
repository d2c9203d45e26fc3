/*
 * Reduces an IP address given as text to its network by zeroing the bits past the prefix, so that
 * addresses of one network share one key.
 */
#include "address_prefix.hpp"

#include <boost/asio/ip/address.hpp>
#include <boost/system/error_code.hpp>

#include <algorithm>
#include <array>
#include <cstddef>

namespace ak::server {
namespace {

template <std::size_t N>
void keep_bits(std::array<unsigned char, N>& bytes, int bits) {
  bits = std::clamp(bits, 0, static_cast<int>(N * 8));
  for (std::size_t i = 0; i < N; ++i) {
    // `left` is how many prefix bits reach into this byte. With 20 bits, byte 2 has 4 left and
    // keeps its high half, while byte 3 has -4 and becomes zero.
    int left = bits - static_cast<int>(i * 8);
    if (left >= 8) continue;
    bytes[i] = left <= 0 ? 0 : static_cast<unsigned char>(bytes[i] & (0xFF << (8 - left)));
  }
}

}  // namespace

std::string address_prefix(std::string_view address, PrefixBits bits) {
  namespace ip = boost::asio::ip;
  boost::system::error_code ec;
  ip::address parsed = ip::make_address(std::string(address), ec);
  if (ec) return std::string(address);
  if (parsed.is_v6() && parsed.to_v6().is_v4_mapped())
    parsed = ip::make_address_v4(ip::v4_mapped, parsed.to_v6());
  if (parsed.is_v4()) {
    auto bytes = parsed.to_v4().to_bytes();
    keep_bits(bytes, bits.v4);
    return ip::address_v4(bytes).to_string() + "/" + std::to_string(std::clamp(bits.v4, 0, 32));
  }
  auto bytes = parsed.to_v6().to_bytes();
  keep_bits(bytes, bits.v6);
  return ip::address_v6(bytes).to_string() + "/" + std::to_string(std::clamp(bits.v6, 0, 128));
}

}  // namespace ak::server
