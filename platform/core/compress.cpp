/*
 * Packs a buffer in one zlib call, and unpacks through a loop of bounded chunks so that the
 * caller's limit, not the input, decides how much memory the output can take.
 */
#include "platform/core/compress.h"

#include <zlib.h>

#include <algorithm>

namespace ak {

std::string Compress(std::string_view bytes) {
  // The bound is the worst case; compress2 then writes the real length back into size, which the
  // resize below cuts to.
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
            static_cast<uLong>(bytes.size()), Z_BEST_COMPRESSION);
  out.resize(size);
  return out;
}

Result<std::string> Decompress(std::string_view compressed, size_t maxSize) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return Error{"cannot start inflating"};
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  z.avail_in = static_cast<uInt>(compressed.size());
  std::string out;
  constexpr size_t kChunk = 64 * 1024;
  int rc = Z_OK;
  while (rc == Z_OK) {
    // One byte past the limit is allowed for, which tells a full result from an oversized one:
    // with maxSize 10, ten bytes can pass and an eleventh gives kLimit.
    if (out.size() >= maxSize + 1) break;
    size_t room = std::min(kChunk, maxSize + 1 - out.size());
    size_t had = out.size();
    out.resize(had + room);
    z.next_out = reinterpret_cast<Bytef*>(out.data() + had);
    z.avail_out = static_cast<uInt>(room);
    rc = inflate(&z, Z_NO_FLUSH);
    out.resize(had + room - z.avail_out);
    // No progress with input left means the stream is cut short.
    if (rc == Z_BUF_ERROR || (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0)) break;
  }
  const size_t trailing = z.avail_in;
  inflateEnd(&z);
  // Tested before rc, since a loop stopped by the limit can leave rc at Z_OK, which would read as
  // cut short.
  if (out.size() > maxSize)
    return Error{"inflates to more than " + std::to_string(maxSize) + " bytes", ErrorKind::kLimit};
  if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT || rc == Z_MEM_ERROR)
    return Error{"not a valid zlib stream", ErrorKind::kDamaged};
  if (rc != Z_STREAM_END) return Error{"the compressed data is cut short", ErrorKind::kDamaged};
  if (trailing != 0) return Error{"bytes follow the end of the compressed data", ErrorKind::kDamaged};
  return out;
}

}  // namespace ak
