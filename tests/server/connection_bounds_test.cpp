// The keys the connection bounds count by, and the processor count the thread defaults
// follow.
#include <gtest/gtest.h>
#include <sched.h>

#include <thread>

#include "address_prefix.hpp"
#include "connection_limits.hpp"
#include "usable_cpus.hpp"

namespace ak::server {
namespace {

TEST(AddressPrefix, NamesTheNetworkOfEachKindOfAddress) {
  struct Case {
    const char* address;
    PrefixBits bits;
    const char* prefix;
  };
  for (const Case& c : {
           Case{"203.0.113.77", {24, 64}, "203.0.113.0/24"},
           Case{"203.0.113.77", {16, 64}, "203.0.0.0/16"},
           Case{"203.0.113.77", {20, 64}, "203.0.112.0/20"},
           Case{"203.0.113.77", {32, 64}, "203.0.113.77/32"},
           Case{"2001:db8:1:2:aaaa:bbbb:cccc:dddd", {24, 64}, "2001:db8:1:2::/64"},
           Case{"2001:db8:1:2:aaaa:bbbb:cccc:dddd", {24, 48}, "2001:db8:1::/48"},
           Case{"2001:db8:1:2:aaaa:bbbb:cccc:dddd", {24, 60}, "2001:db8:1::/60"},
           Case{"::ffff:198.51.100.9", {24, 64}, "198.51.100.0/24"},  // mapped: counted as IPv4
           Case{"not an address", {24, 64}, "not an address"},
       }) {
    EXPECT_EQ(address_prefix(c.address, c.bits), c.prefix)
        << c.address << " /" << c.bits.v4 << " /" << c.bits.v6;
  }
}

TEST(ConnectionLimits, CountsEachAddressAndEachPrefix) {
  ConnectionBounds b;
  b.total = 100;
  b.per_address = 2;
  b.per_v4_prefix = 3;
  b.per_v6_prefix = 2;
  b.shed_above = 4;
  ConnectionLimits limits(b);
  auto a1 = limits.acquire("10.0.0.1");
  auto a2 = limits.acquire("10.0.0.1");
  EXPECT_TRUE(a1 && a2);
  EXPECT_FALSE(limits.acquire("10.0.0.1")) << "per address";
  auto b1 = limits.acquire("10.0.0.2");
  EXPECT_TRUE(b1);
  EXPECT_FALSE(limits.acquire("10.0.0.3")) << "per /24";
  auto other = limits.acquire("10.0.1.1");
  EXPECT_TRUE(other) << "another /24";
  // Two addresses of one IPv6 subscriber's /64.
  auto v1 = limits.acquire("2001:db8::1");
  auto v2 = limits.acquire("2001:db8::2");
  EXPECT_TRUE(v1 && v2);
  EXPECT_FALSE(limits.acquire("2001:db8::3")) << "per /64";
  EXPECT_TRUE(limits.crowded()) << "6 open, shedding past 4";
  a1.reset();
  auto again = limits.acquire("10.0.0.3");
  EXPECT_TRUE(again) << "a place given back is free again";
  EXPECT_EQ(limits.open(), 6u);
  again.reset();
  other.reset();
  EXPECT_FALSE(limits.crowded()) << "4 open";
}

TEST(UsableCpus, FollowsTheAffinityMask) {
  EXPECT_GE(usable_cpus(), 1u);
  std::size_t pinned = 0;
  // Affinity is set for the calling thread, so a thread of its own keeps the mask off the test
  // runner. A failed ASSERT leaves only the lambda; pinned then stays 0 and the last check fails.
  std::thread([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    pinned = usable_cpus();
  }).join();
  EXPECT_EQ(pinned, 1u);
}

}  // namespace
}  // namespace ak::server
