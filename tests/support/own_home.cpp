// Every test process keeps the game's own files (settings changed in the game, kept runs,
// replays) in a folder of its own, made before main and removed at exit: tests that run side
// by side never see each other's kept runs, and the user's folders are never touched.
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace {

struct OwnHome {
  std::filesystem::path dir;

  OwnHome() {
    std::error_code ec;
    std::string pattern = (std::filesystem::temp_directory_path(ec) / "ak-test-home-XXXXXX").string();
    if (ec || ::mkdtemp(pattern.data()) == nullptr) return;
    dir = pattern;
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  }
  ~OwnHome() {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
  OwnHome(const OwnHome&) = delete;
  OwnHome& operator=(const OwnHome&) = delete;
};

const OwnHome ownHome;

}  // namespace
