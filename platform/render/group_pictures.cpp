/*
 * Hashes picture keys word by word and stores finished pictures with their size in bytes.
 */
#include "platform/render/group_pictures.h"

#include <utility>

namespace ak {

size_t GroupPictures::KeyHash::operator()(const Key& k) const {
  uint64_t h = 1469598103934665603ull;
  for (uint32_t w : k.words) h = (h ^ w) * 1099511628211ull;
  return static_cast<size_t>(h ^ (h >> 29));
}

const GroupPicture* GroupPictures::Put(const Key& key, GroupPicture picture) {
  if (!picture.picture) {
    pictures_.CountMade();
    return nullptr;
  }
  // The key's words count too, since the cache holds them beside the picture.
  size_t bytes = picture.picture->Bytes() + key.words.size() * sizeof(uint32_t);
  return pictures_.Put(key, std::move(picture), bytes);
}

}  // namespace ak
