/*
 * Finds out which game version a replay names and which program checks that version.
 * replay_game_version skips the plain head, inflates just the start of the packed part and reads
 * the version text from it. That text is the key into CheckerVersions, whose map is filled once,
 * in the constructor, from the settings and the default program.
 */
#include "checker_versions.hpp"

#include <zlib.h>

#include "protocol/replay_head.h"
#include "replay/bytes.h"

#ifndef AK_SERVER_GAME_VERSION
#define AK_SERVER_GAME_VERSION "0"
#endif

namespace ak::server {
namespace {

// The replay format's bound on a text field, plus the length in front of it.
constexpr std::size_t kMaxVersionText = 256;
constexpr std::size_t kPrefix = kMaxVersionText + 10;

bool printable(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  return true;
}

}  // namespace

std::string current_game_version() {
  return AK_SERVER_GAME_VERSION;
}

Result<std::string> replay_game_version(std::string_view file) {
  // The compressed part starts after the uncompressed head, whose length the format gives.
  auto head = protocol::ReadReplayHead(file);
  if (!head) return Error{"not a replay file", ErrorKind::kDamaged};
  // The zeroed allocator fields make zlib use its own default allocator; inflateInit reads them.
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return Error{"cannot start inflating"};
  const std::string_view packed = file.substr(head->size);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  z.avail_in = static_cast<uInt>(packed.size());
  std::string prefix(kPrefix, '\0');
  z.next_out = reinterpret_cast<Bytef*>(prefix.data());
  z.avail_out = static_cast<uInt>(prefix.size());
  // Stops once the prefix is full: a replay of a megabyte costs no more than a tiny one.
  const int rc = inflate(&z, Z_SYNC_FLUSH);
  // avail_out counts the bytes left unfilled: with 226 of the 266 unused, the prefix shrinks to
  // 40.
  prefix.resize(prefix.size() - z.avail_out);
  inflateEnd(&z);
  // Z_BUF_ERROR only means that no more progress was possible, as with input that ends early; the
  // reader below decides whether the version text is whole.
  if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
    return Error{"corrupted: not compressed", ErrorKind::kDamaged};
  replay::ByteReader in(prefix);
  std::string version = in.Text(kMaxVersionText);
  if (in.Failed()) return Error{"corrupted: no game version", ErrorKind::kDamaged};
  if (version.empty() || !printable(version))
    return Error{"corrupted: the game version is not a name", ErrorKind::kDamaged};
  return version;
}

CheckerVersions::CheckerVersions(const ReplayChecking& options, const std::string& default_program)
    : programs_(options.checkers.begin(), options.checkers.end()) {
  // Runs after the settings are copied in, and try_emplace leaves an entry that is already there
  // alone.
  programs_.try_emplace(current_game_version(), default_program);
}

const std::string* CheckerVersions::find(std::string_view version) const {
  // The result points into the map, so it must not outlive this object.
  auto it = programs_.find(version);
  return it == programs_.end() ? nullptr : &it->second;
}

Result<std::pair<std::string, std::string>> parse_checker_for(std::string_view text) {
  // The first '=' splits, so a program path may hold more of them: "1.2=/opt/a=b" gives "1.2" and
  // "/opt/a=b".
  const auto eq = text.find('=');
  if (eq == std::string_view::npos || eq == 0 || eq + 1 == text.size())
    return Error{"--checker-for wants VERSION=PROGRAM, got \"" + std::string(text) + "\"",
                 ErrorKind::kInvalid};
  return std::pair{std::string(text.substr(0, eq)), std::string(text.substr(eq + 1))};
}

}  // namespace ak::server
