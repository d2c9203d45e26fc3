#pragma once
// Files that must survive a crash or a power cut whole: the new text goes to a file beside
// the old one, is flushed to the disk, and then takes the old one's name in one step, so a
// reader finds either the old text or the new, never a part.
#include <filesystem>
#include <string_view>

#include "platform/core/result.h"

namespace ak {

// What a durable write does when the file is there already.
enum class Existing {
  kReplace,  // the new text takes its place
  kKeep,     // the file stays as it is and the write succeeds: the first writer wins
};

// The one writer of every file the game and the server keep: the text goes to a temporary
// file of a name no other write shares, is flushed, takes the file's name and the folder is
// flushed; on any failure the temporary file is removed. Creates the parent folders when
// missing; the file is readable by its owner only.
Result<void> WriteFileDurably(const std::filesystem::path& file, std::string_view text,
                              Existing existing = Existing::kReplace);

// Removes the temporary files that writes of processes no longer running left in `folder`
// (a kill between the write and the rename); a live process's write is left alone. Answers
// how many it removed.
int RemoveStrayWrites(const std::filesystem::path& folder);

// Holds an exclusive lock on `lockFile` (made when missing) while it lives, so that game
// processes sharing a file take turns at reading and rewriting it. Best effort: where no lock
// can be had (no folder yet), it holds none.
class FileLock {
 public:
  explicit FileLock(const std::filesystem::path& lockFile);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Renames the file to a free name beside it that ends in `suffix` (then ".1", ".2", ...), so
// a damaged file is kept for a look but no longer read; answers the new name.
Result<std::filesystem::path> SetFileAside(const std::filesystem::path& file, std::string_view suffix);

}  // namespace ak
