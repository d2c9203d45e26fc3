#pragma once
// Generation-checked ids: a slot index plus the generation the slot had when the id was
// made. Generation 0 is the null id. Generations come from one process-wide counter, so an
// id from an engine that is gone never matches a slot of a new one.
#include <cstdint>
#include <memory>
#include <vector>

namespace ak {

struct Id {
  uint32_t index = 0;
  uint32_t generation = 0;
  bool IsNull() const { return generation == 0; }
  friend bool operator==(Id, Id) = default;
};

uint32_t NextGeneration();

// Slots of T, reached by Id. Owning decides whether the table owns what it holds.
template <class T, bool Owning>
class SlotTable {
 public:
  using Stored = std::conditional_t<Owning, std::unique_ptr<T>, T*>;

  Id Insert(Stored item) {
    uint32_t index;
    if (!free_.empty()) {
      index = free_.back();
      free_.pop_back();
    } else {
      index = static_cast<uint32_t>(slots_.size());
      slots_.emplace_back();
    }
    Slot& s = slots_[index];
    s.item = std::move(item);
    s.generation = NextGeneration();
    ++count_;
    return Id{index, s.generation};
  }

  T* Get(Id id) const {
    if (id.index >= slots_.size()) return nullptr;
    const Slot& s = slots_[id.index];
    if (s.generation != id.generation || id.generation == 0) return nullptr;
    if constexpr (Owning) {
      return s.item.get();
    } else {
      return s.item;
    }
  }

  // Frees the slot; for an owning table the item is handed back so the caller decides
  // when it dies.
  Stored Erase(Id id) {
    Slot& s = slots_[id.index];
    Stored out = std::move(s.item);
    s.item = Stored{};
    s.generation = 0;
    free_.push_back(id.index);
    --count_;
    return out;
  }

  size_t Count() const { return count_; }
  size_t Capacity() const { return slots_.size(); }
  // The item in slot i, or null when the slot is free.
  T* At(size_t i) const {
    if constexpr (Owning) {
      return slots_[i].item.get();
    } else {
      return slots_[i].item;
    }
  }

 private:
  struct Slot {
    Stored item{};
    uint32_t generation = 0;
  };
  std::vector<Slot> slots_;
  std::vector<uint32_t> free_;
  size_t count_ = 0;
};

}  // namespace ak
