// Counts open connections in all, per address and per address prefix, so that one client (or
// a crowd, or one client with a whole IPv6 /64) cannot take every socket the process may hold.
// Thread-safe; a Slot gives its place back when it goes.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "address_prefix.hpp"

namespace ak::server {

struct ConnectionBounds {
  std::size_t total = 10'000;
  // 0: no bound of that kind.
  std::size_t per_address = 0;
  std::size_t per_v4_prefix = 0;
  std::size_t per_v6_prefix = 0;
  PrefixBits prefix_bits;
  // Open connections past which the oldest idle ones are closed for newcomers.
  std::size_t shed_above = 10'000;
};

class ConnectionLimits {
 public:
  explicit ConnectionLimits(ConnectionBounds bounds) : bounds_(bounds) {}

  class Slot {
   public:
    Slot(ConnectionLimits& limits, std::string address, std::string prefix)
        : limits_(&limits), address_(std::move(address)), prefix_(std::move(prefix)) {}
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    ~Slot() { limits_->release(address_, prefix_); }
    const std::string& address() const { return address_; }

   private:
    ConnectionLimits* limits_;
    std::string address_;
    std::string prefix_;
  };

  // A slot for a new connection from address, or nothing when a bound is reached.
  std::unique_ptr<Slot> acquire(const std::string& address) {
    std::string prefix = address_prefix(address, bounds_.prefix_bits);
    std::size_t prefix_bound =
        prefix.find(':') == std::string::npos ? bounds_.per_v4_prefix : bounds_.per_v6_prefix;
    std::lock_guard lock(mutex_);
    if (open_ >= bounds_.total) return nullptr;
    if (bounds_.per_address > 0 && count_of(by_address_, address) >= bounds_.per_address) return nullptr;
    if (prefix_bound > 0 && count_of(by_prefix_, prefix) >= prefix_bound) return nullptr;
    if (bounds_.per_address > 0) ++by_address_[address];
    ++by_prefix_[prefix];
    ++open_;
    return std::make_unique<Slot>(*this, address, std::move(prefix));
  }

  std::size_t open() {
    std::lock_guard lock(mutex_);
    return open_;
  }

  // Past the shedding mark: the caller closes an idle connection for each newcomer.
  bool crowded() {
    std::lock_guard lock(mutex_);
    return open_ > bounds_.shed_above;
  }

 private:
  using Counts = std::unordered_map<std::string, std::size_t>;

  static std::size_t count_of(const Counts& counts, const std::string& key) {
    auto it = counts.find(key);
    return it == counts.end() ? 0 : it->second;
  }
  static void drop(Counts& counts, const std::string& key) {
    auto it = counts.find(key);
    if (it != counts.end() && --it->second == 0) counts.erase(it);
  }

  void release(const std::string& address, const std::string& prefix) {
    std::lock_guard lock(mutex_);
    --open_;
    if (bounds_.per_address > 0) drop(by_address_, address);
    drop(by_prefix_, prefix);
  }

  ConnectionBounds bounds_;
  std::mutex mutex_;
  std::size_t open_ = 0;
  Counts by_address_;
  Counts by_prefix_;
};

}  // namespace ak::server
