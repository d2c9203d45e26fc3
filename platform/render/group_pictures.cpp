#include "platform/render/group_pictures.h"

namespace ak {

size_t GroupPictures::KeyHash::operator()(const Key& k) const {
  uint64_t h = 1469598103934665603ull;
  for (uint32_t w : k.words) h = (h ^ w) * 1099511628211ull;
  return static_cast<size_t>(h ^ (h >> 29));
}

const GroupPicture* GroupPictures::Find(const Key& key) {
  auto it = index_.find(key);
  if (it == index_.end()) return nullptr;
  entries_.splice(entries_.begin(), entries_, it->second);
  it->second->lastUse = tick_;
  return &it->second->picture;
}

const GroupPicture* GroupPictures::Put(const Key& key, GroupPicture picture) {
  ++madeThisFrame_;
  ++made_;
  if (!picture.picture) return nullptr;
  size_t bytes = picture.picture->Bytes() + key.words.size() * sizeof(uint32_t);
  if (bytes > maxBytes_) return nullptr;
  if (auto it = index_.find(key); it != index_.end()) {
    bytes_ -= it->second->picture.picture->Bytes() + key.words.size() * sizeof(uint32_t);
    entries_.erase(it->second);
    index_.erase(it);
  }
  Evict(bytes);
  entries_.push_front(Entry{key, std::move(picture), tick_});
  index_.emplace(key, entries_.begin());
  bytes_ += bytes;
  return &entries_.front().picture;
}

void GroupPictures::Evict(size_t needed) {
  while (!entries_.empty() && bytes_ + needed > maxBytes_) DropOldest();
}

void GroupPictures::DropOldest() {
  const Entry& last = entries_.back();
  bytes_ -= last.picture.picture->Bytes() + last.key.words.size() * sizeof(uint32_t);
  index_.erase(last.key);
  entries_.pop_back();
}

void GroupPictures::Trim(int frames) {
  ++tick_;
  madeThisFrame_ = 0;
  while (!entries_.empty() && entries_.back().lastUse < tick_ - frames) DropOldest();
}

void GroupPictures::SetMaxBytes(size_t bytes) {
  maxBytes_ = bytes;
  Evict(0);
}

}  // namespace ak
