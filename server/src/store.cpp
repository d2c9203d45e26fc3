/*
 * Picks the store back end from a location string and holds the rules both back ends can share:
 * keeping a secret in a private file, naming replay states, working out a player's best again and
 * ranking sorted rows. The functions share no state; what persists is the secret file, which is
 * read before and after any write.
 */
#include "store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/core/durable_file.h"
#include "postgres_store.hpp"
#include "sqlite_store.hpp"

namespace ak::server {

Result<std::unique_ptr<Store>> open_store(const std::string& location, std::size_t pool_size) {
  if (location.rfind("sqlite:", 0) == 0) return open_sqlite_store(location.substr(7));
  if (location.rfind("postgresql://", 0) == 0 || location.rfind("postgres://", 0) == 0)
    return open_postgres_store(location, pool_size);
  return Error{"unknown store \"" + location + "\" (expected sqlite:PATH or postgresql://...)",
               ErrorKind::kInvalid};
}

namespace {

Result<std::string> read_secret(const std::string& file) {
  // O_NOFOLLOW makes a symbolic link at this path an error instead of reading its target.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    // A missing file is not a failure: the empty string tells secret_in_file that it may create
    // one.
    if (errno == ENOENT) return std::string();
    return Error{"cannot read the run secret " + file + ": " + std::strerror(errno), ErrorKind::kIo};
  }
  struct stat st {};
  std::string bytes(256, '\0');
  ssize_t n = -1;
  // If fstat fails, n stays -1 and the function returns before st_mode is looked at. At most 256
  // bytes are read.
  if (::fstat(fd, &st) == 0) n = ::read(fd, bytes.data(), bytes.size());
  ::close(fd);
  if (n < 0) return Error{"cannot read the run secret " + file, ErrorKind::kIo};
  // Never trusted when others could have read it.
  if ((st.st_mode & 077) != 0)
    return Error{"the run secret " + file + " may be read by others (mode must be 0600)",
                 ErrorKind::kInvalid};
  bytes.resize(static_cast<std::size_t>(n));
  return bytes;
}

}  // namespace

Result<std::string> secret_in_file(const std::string& file, std::string_view fresh) {
  AK_TRY(kept, read_secret(file));
  if (!kept.empty() || fresh.empty()) return kept;
  // Linked, never renamed: of two processes making the secret at once, the first one's stays
  // and both read it.
  if (auto written = WriteFileDurably(file, fresh, Existing::kKeep); !written)
    return written.error().Within("cannot write the run secret " + file + ": ");
  // Read back rather than returning fresh, since another process's secret may be the one kept.
  return read_secret(file);
}

const char* replay_state_name(ReplayState state) {
  switch (state) {
    case ReplayState::Unchecked:
      return "unchecked";
    case ReplayState::Verified:
      return "verified";
    case ReplayState::Mismatch:
      return "mismatch";
    case ReplayState::Unreadable:
      return "unreadable";
  }
  return "unchecked";
}

std::optional<ReplayState> replay_state_from_name(std::string_view name) {
  // Searching through replay_state_name keeps both directions on one spelling; the match is exact.
  for (auto state :
       {ReplayState::Unchecked, ReplayState::Verified, ReplayState::Mismatch, ReplayState::Unreadable})
    if (name == replay_state_name(state)) return state;
  return std::nullopt;
}

// With run {500, wave 7, at 20} and report {500, at 10} the result is {500, 7, 10}; a report of
// 600 gives wave 0.
Best combine_best(const BestParts& parts) {
  const auto& run = parts.run;
  const auto& report = parts.report;
  if (!run && !report) return {};
  if (!report || (run && run->score > report->score)) return {run->score, run->wave, run->at};
  if (!run || report->score > run->score) return {report->score, 0, report->at};
  // The same score both ways: the run brings its wave, the earlier one the time.
  return {run->score, run->wave, std::min(run->at, report->at)};
}

// Scores 90, 80, 80, 70 get ranks 1, 2, 2, 4. Only neighbours are compared, so unsorted rows would
// miss ties.
void assign_ranks(std::vector<RankedScore>& rows) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    bool tie = i > 0 && rows[i].score == rows[i - 1].score;
    rows[i].rank = tie ? rows[i - 1].rank : static_cast<std::int64_t>(i) + 1;
  }
}

}  // namespace ak::server
