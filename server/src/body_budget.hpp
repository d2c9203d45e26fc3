// One budget of bytes shared by the large request bodies in flight, so a crowd of slow
// uploads costs a bounded amount of memory. Thread-safe and lock-free.
#pragma once

#include <atomic>
#include <cstddef>
#include <utility>

namespace ak::server {

class BodyBudget {
 public:
  explicit BodyBudget(std::size_t bytes) : left_(bytes) {}

  // Bytes taken from the budget, given back when it goes.
  class Share {
   public:
    Share() = default;
    Share(BodyBudget& budget, std::size_t bytes) : budget_(&budget), bytes_(bytes) {}
    Share(Share&& other) noexcept
        : budget_(std::exchange(other.budget_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}
    Share& operator=(Share&& other) noexcept {
      if (this != &other) {
        give_back();
        budget_ = std::exchange(other.budget_, nullptr);
        bytes_ = std::exchange(other.bytes_, 0);
      }
      return *this;
    }
    ~Share() { give_back(); }
    explicit operator bool() const { return budget_ != nullptr; }

   private:
    void give_back() {
      if (budget_) budget_->left_.fetch_add(bytes_, std::memory_order_relaxed);
      budget_ = nullptr;
      bytes_ = 0;
    }
    BodyBudget* budget_ = nullptr;
    std::size_t bytes_ = 0;
  };

  // A share of `bytes`, or an empty one when they are not left.
  Share take(std::size_t bytes) {
    std::size_t left = left_.load(std::memory_order_relaxed);
    while (left >= bytes)
      if (left_.compare_exchange_weak(left, left - bytes, std::memory_order_relaxed))
        return Share(*this, bytes);
    return {};
  }

  std::size_t left() const { return left_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::size_t> left_;
};

}  // namespace ak::server
