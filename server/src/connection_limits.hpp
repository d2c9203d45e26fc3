// Counts open connections in all and per address, so that one client (or a crowd) cannot
// take every socket the process may hold. Thread-safe; a Slot gives its place back when it goes.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace ak::server {

class ConnectionLimits {
 public:
  // per_address 0: no bound per address.
  ConnectionLimits(std::size_t total, std::size_t per_address) : total_(total), per_address_(per_address) {}

  class Slot {
   public:
    Slot(ConnectionLimits& limits, std::string address) : limits_(&limits), address_(std::move(address)) {}
    Slot(Slot&& other) noexcept : limits_(other.limits_), address_(std::move(other.address_)) {
      other.limits_ = nullptr;
    }
    Slot& operator=(Slot&&) = delete;
    ~Slot() {
      if (limits_) limits_->release(address_);
    }
    const std::string& address() const { return address_; }

   private:
    ConnectionLimits* limits_;
    std::string address_;
  };

  // A slot for a new connection from address, or nothing when a bound is reached.
  std::unique_ptr<Slot> acquire(const std::string& address) {
    std::lock_guard lock(mutex_);
    if (open_ >= total_) return nullptr;
    if (per_address_ > 0) {
      auto& n = by_address_[address];
      if (n >= per_address_) return nullptr;
      ++n;
    }
    ++open_;
    return std::make_unique<Slot>(*this, address);
  }

  std::size_t open() {
    std::lock_guard lock(mutex_);
    return open_;
  }

 private:
  void release(const std::string& address) {
    std::lock_guard lock(mutex_);
    --open_;
    if (per_address_ == 0) return;
    auto it = by_address_.find(address);
    if (it != by_address_.end() && --it->second == 0) by_address_.erase(it);
  }

  std::size_t total_;
  std::size_t per_address_;
  std::mutex mutex_;
  std::size_t open_ = 0;
  std::unordered_map<std::string, std::size_t> by_address_;
};

}  // namespace ak::server
