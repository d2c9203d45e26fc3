/*
 * Turns a resource path into a file on disk and reads its text. A load passes the path check, then
 * the search through the folders, then a read in chunks under a size limit. No result is kept, so
 * every lookup asks the disk again.
 */
#include "platform/core/resources.h"

#include <fstream>
#include <system_error>

namespace ak {

bool Resources::IsSafePath(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.back() == '/') return false;
  size_t start = 0;
  // "Data/Enemy" gives "Data" (0 to 4), then "Enemy" (5 to 10), and start = 11 ends the loop.
  // "a//b" fails on its empty middle part.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  for (char c : path) {
    if (c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
  }
  return true;
}

std::optional<std::filesystem::path> Resources::Find(
    std::string_view path, std::initializer_list<std::string_view> extensions) const {
  if (!IsSafePath(path)) return std::nullopt;
  auto look = [&](const std::filesystem::path& base) -> std::optional<std::filesystem::path> {
    for (std::string_view ext : extensions) {
      std::filesystem::path candidate = base / (std::string(path) + std::string(ext));
      std::error_code ec;
      if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
    }
    return std::nullopt;
  };
  // One folder is tried with all the extensions before the next, so an overlay's second choice
  // still beats the root's first.
  for (auto it = overlays_.rbegin(); it != overlays_.rend(); ++it) {
    if (auto found = look(*it)) return found;
  }
  return look(root_);
}

Result<std::string> Resources::LoadText(std::string_view path) const {
  // Find answers a bad path and a missing file alike; checking here first keeps their error kinds
  // apart.
  if (!IsSafePath(path)) return Error{"not a valid resource path", ErrorKind::kInvalid};
  auto file = Find(path, {".json"});
  if (!file) return Error{"resource not found", ErrorKind::kNotFound};
  std::ifstream in(*file, std::ios::binary);
  if (!in) return Error{"cannot open " + file->string(), ErrorKind::kIo};
  // A file laid over the resources may be anything: read no more than the limit and a bit.
  std::string text;
  char chunk[64 * 1024];
  // The last, short read fails but still delivers bytes; gcount lets that tail through.
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    text.append(chunk, static_cast<size_t>(in.gcount()));
    if (text.size() > kMaxTextBytes) return Error{"is over 16 MiB", ErrorKind::kLimit};
  }
  if (in.bad()) return Error{"cannot read " + file->string(), ErrorKind::kIo};
  return text;
}

}  // namespace ak
