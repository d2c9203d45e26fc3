#include "platform/core/durable_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace ak {

namespace {

Error Failed(const std::string& what, const std::filesystem::path& file) {
  const ErrorKind kind = errno == ENOENT ? ErrorKind::kNotFound : ErrorKind::kIo;
  return Error{"cannot " + what + " " + file.string() + ": " + std::strerror(errno), kind};
}

// Owns one descriptor and closes it on each early return. Copying is off, or two owners would
// close the same number.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

constexpr std::string_view kTempMark = ".new.";

}  // namespace

Result<void> WriteFileDurably(const std::filesystem::path& file, std::string_view text, Existing existing) {
  std::error_code ec;
  const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
  std::filesystem::create_directories(folder, ec);
  // Named for this process and this write, so two writers never share a temporary file.
  static std::atomic<unsigned> writes{0};
  std::filesystem::path temp = file;
  temp += std::string(kTempMark) + std::to_string(::getpid()) + "." + std::to_string(writes++);
  // A failed write leaves nothing behind: no stray beside the file, holding a part of it.
  auto failed = [&temp](const std::string& what, const std::filesystem::path& which) {
    Error e = Failed(what, which);
    ::unlink(temp.c_str());
    return e;
  };
  {
    Fd out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (out.get() < 0) return Failed("create", temp);
    for (size_t done = 0; done < text.size();) {
      ssize_t n = ::write(out.get(), text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return failed("write", temp);
      done += static_cast<size_t>(n);
    }
    // The bytes reach the disk before the name does, or a crash could leave an empty file.
    if (::fsync(out.get()) != 0) return failed("flush", temp);
    if (::close(out.Release()) != 0) return failed("close", temp);
  }
  if (existing == Existing::kKeep) {
    // A link never replaces: of two writers at once, one makes the file and both read it.
    if (::link(temp.c_str(), file.c_str()) != 0 && errno != EEXIST) return failed("link onto", file);
    ::unlink(temp.c_str());
  } else if (::rename(temp.c_str(), file.c_str()) != 0) {
    return failed("rename onto", file);
  }
  // The rename itself lives in the folder.
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0 || ::fsync(dir.get()) != 0) return Failed("flush the folder of", file);
  return {};
}

int RemoveStrayWrites(const std::filesystem::path& folder) {
  std::error_code ec;
  int removed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    // <file>.new.<pid>.<count>, as WriteFileDurably names them.
    const std::string name = entry.path().filename().string();
    const size_t mark = name.rfind(kTempMark);
    if (mark == std::string::npos || mark == 0) continue;
    const std::string_view tail = std::string_view(name).substr(mark + kTempMark.size());
    const size_t dot = tail.find('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == tail.size()) continue;
    const std::string_view pid = tail.substr(0, dot), count = tail.substr(dot + 1);
    if (pid.find_first_not_of("0123456789") != std::string_view::npos ||
        count.find_first_not_of("0123456789") != std::string_view::npos || pid.size() > 9)
      continue;
    const pid_t writer = static_cast<pid_t>(std::stol(std::string(pid)));
    // A writer still running may be about to rename its file; only a gone one's is a stray.
    if (writer == ::getpid() || writer <= 0 || ::kill(writer, 0) == 0 || errno != ESRCH) continue;
    if (std::filesystem::remove(entry.path(), ec)) ++removed;
  }
  return removed;
}

FileLock::FileLock(const std::filesystem::path& lockFile) {
  fd_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) return;
  int locked;
  do {
    // Blocks until the lock is free. flock ties the lock to this one opening of the file, so a
    // second FileLock on the same path in the same thread would wait for itself forever.
    locked = ::flock(fd_, LOCK_EX);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing lets the lock go
}

Result<std::filesystem::path> SetFileAside(const std::filesystem::path& file, std::string_view suffix) {
  std::filesystem::path aside = file;
  aside += std::string(suffix);
  // With the suffix ".bad", "save.json" tries "save.json.bad", then "save.json.bad.1",
  // "save.json.bad.2" and so on.
  for (int n = 1; std::filesystem::exists(aside) && n < 1000; ++n) {
    aside = file;
    aside += std::string(suffix) + "." + std::to_string(n);
  }
  if (::rename(file.c_str(), aside.c_str()) != 0) return Failed("set aside", file);
  return aside;
}

}  // namespace ak
