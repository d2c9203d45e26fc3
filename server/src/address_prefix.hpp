// The network an address belongs to, as a text key: bounds per prefix catch one client that
// holds many addresses (an IPv6 /64 is one subscriber's).
#pragma once

#include <string>
#include <string_view>

namespace ak::server {

struct PrefixBits {
  int v4 = 24;
  int v6 = 64;
};

// "203.0.113.0/24", "2001:db8:1:2::/64"; an IPv4-mapped IPv6 address counts as IPv4. A text
// that is not an address is its own prefix.
std::string address_prefix(std::string_view address, PrefixBits bits);

}  // namespace ak::server
