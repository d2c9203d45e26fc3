// ak-asset-check ASSETS_DIR [--stamp FILE]: one line per problem ("file:line: problem"),
// exit 1 when there is any. With --stamp, writes FILE once the assets pass (for the build).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tools/asset_check/content_check.h"

int main(int argc, char** argv) {
  std::filesystem::path assets, stamp;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--stamp" && i + 1 < argc) {
      stamp = argv[++i];
    } else if (assets.empty() && !arg.starts_with("--")) {
      assets = arg;
    } else {
      std::fprintf(stderr, "ak-asset-check: unknown argument \"%s\"\n", arg.c_str());
      return 2;
    }
  }
  if (assets.empty() || !std::filesystem::is_directory(assets)) {
    std::fprintf(stderr, "usage: ak-asset-check ASSETS_DIR [--stamp FILE]\n");
    return 2;
  }
  const auto findings = ak::tools::CheckAssets(assets);
  for (const ak::tools::Finding& f : findings) std::fprintf(stderr, "%s\n", f.Format().c_str());
  if (!findings.empty()) {
    std::fprintf(stderr, "ak-asset-check: %zu problem(s) in %s\n", findings.size(), assets.string().c_str());
    return 1;
  }
  if (!stamp.empty()) std::ofstream(stamp) << "ok\n";
  return 0;
}
