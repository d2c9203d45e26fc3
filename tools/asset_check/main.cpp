// ak-asset-check ASSETS_DIR [--stamp FILE [--depfile FILE]]: one line per problem
// ("file:line: problem"), exit 1 when there is any. With --stamp, writes FILE once the assets
// pass (for the build); with --depfile, names every file and folder of the checked art as
// the stamp's inputs, so the build checks again when one changes, comes or goes.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "tools/asset_check/content_check.h"

namespace {

// Make's and Ninja's spelling of a path in a depfile.
std::string DepfilePath(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == ' ' || c == '#' || c == '\\') out += '\\';
    if (c == '$') out += '$';
    out += c;
  }
  return out;
}

bool WriteDepfile(const std::filesystem::path& depfile, const std::filesystem::path& stamp,
                  const std::filesystem::path& assets) {
  std::vector<std::string> inputs;
  for (const char* folder : {"Objects", "GameUI", "Data"}) {
    const std::filesystem::path top = std::filesystem::absolute(assets / folder);
    std::error_code ec;
    if (!std::filesystem::is_directory(top, ec)) continue;
    inputs.push_back(top.string());
    for (auto it = std::filesystem::recursive_directory_iterator(top, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_directory(ec) || it->is_regular_file(ec)) inputs.push_back(it->path().string());
    }
    if (ec) return false;
  }
  std::sort(inputs.begin(), inputs.end());
  std::ofstream out(depfile);
  out << DepfilePath(stamp.string()) << ":";
  for (const std::string& input : inputs) out << " \\\n  " << DepfilePath(input);
  out << "\n";
  return static_cast<bool>(out.flush());
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path assets, stamp, depfile;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--stamp" && i + 1 < argc) {
      stamp = argv[++i];
    } else if (arg == "--depfile" && i + 1 < argc) {
      depfile = argv[++i];
    } else if (assets.empty() && !arg.starts_with("--")) {
      assets = arg;
    } else {
      std::fprintf(stderr, "ak-asset-check: unknown argument \"%s\"\n", arg.c_str());
      return 2;
    }
  }
  if (assets.empty() || !std::filesystem::is_directory(assets)) {
    std::fprintf(stderr, "usage: ak-asset-check ASSETS_DIR [--stamp FILE [--depfile FILE]]\n");
    return 2;
  }
  const auto findings = ak::tools::CheckAssets(assets);
  for (const ak::tools::Finding& f : findings) std::fprintf(stderr, "%s\n", f.Format().c_str());
  if (!findings.empty()) {
    std::fprintf(stderr, "ak-asset-check: %zu problem(s) in %s\n", findings.size(), assets.string().c_str());
    return 1;
  }
  if (!depfile.empty() && (stamp.empty() || !WriteDepfile(depfile, stamp, assets))) {
    std::fprintf(stderr, "ak-asset-check: cannot write the depfile %s\n", depfile.string().c_str());
    return 2;
  }
  if (!stamp.empty()) std::ofstream(stamp) << "ok\n";
  return 0;
}
