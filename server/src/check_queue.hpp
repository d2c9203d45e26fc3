// Replays waiting for a checker, taken round-robin by user: a user with many waiting gets one
// turn in each round like a user with one, so a flood from a few accounts cannot hold up
// everyone else's replays. Not thread-safe: the pool holds it under its own lock.
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ak::server {

template <typename Job>
class CheckQueue {
 public:
  explicit CheckQueue(std::size_t limit) : limit_(limit) {}

  // Queues the job. Once full, the newest job of the user with the most waiting makes room
  // for a user with fewer (it is returned, to be answered as not taken); a job of a user who
  // already has the most waiting is itself returned.
  std::optional<Job> push(const std::string& user, Job job) {
    if (size_ >= limit_) {
      auto heaviest = by_user_.end();
      for (auto it = by_user_.begin(); it != by_user_.end(); ++it)
        if (heaviest == by_user_.end() || it->second.size() > heaviest->second.size()) heaviest = it;
      const auto mine = by_user_.find(user);
      const std::size_t own = mine == by_user_.end() ? 0 : mine->second.size();
      if (heaviest == by_user_.end() || heaviest->second.size() <= own + 1) return job;
      // It has two or more waiting: it keeps its turn.
      Job out = std::move(heaviest->second.back());
      heaviest->second.pop_back();
      --size_;
      add(user, std::move(job));
      return out;
    }
    add(user, std::move(job));
    return std::nullopt;
  }

  // The next user's oldest job.
  std::optional<Job> pop() {
    if (turns_.empty()) return std::nullopt;
    auto it = by_user_.find(turns_.front());
    turns_.pop_front();
    Job job = std::move(it->second.front());
    it->second.pop_front();
    --size_;
    if (it->second.empty())
      by_user_.erase(it);
    else
      turns_.push_back(it->first);
    return job;
  }

  std::vector<Job> take_all() {
    std::vector<Job> out;
    while (auto job = pop()) out.push_back(std::move(*job));
    return out;
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  using Users = std::map<std::string, std::deque<Job>>;
  void add(const std::string& user, Job job) {
    auto& mine = by_user_[user];
    if (mine.empty()) turns_.push_back(user);
    mine.push_back(std::move(job));
    ++size_;
  }

  std::size_t limit_;
  std::size_t size_ = 0;
  Users by_user_;
  std::deque<std::string> turns_;  // users with a job waiting, in the order of their next turn
};

}  // namespace ak::server
