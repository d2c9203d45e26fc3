// ak-contact-sheet OUT_DIR [--assets DIR] [--frames N] [--columns N] [--only TEXT]: one PNG per art family
// ("Objects_Player.png"), and on standard output each animation's length and events.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tools/contact_sheet/families.h"
#include "tools/contact_sheet/sheet.h"

// Exits with 2 for bad arguments or a missing assets folder, 1 when at least one family could not
// be rendered, and 0 otherwise.
int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  fs::path out, assets = "assets";
  ak::tools::SheetOptions options;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option given last, without its value, matches none of these branches and ends up as an
    // unknown argument.
    if (arg == "--assets" && i + 1 < argc) {
      assets = argv[++i];
    } else if (arg == "--frames" && i + 1 < argc) {
      // atoi turns text that is no number into 0. RenderSheet raises a frame count below 1 to 1,
      // and takes a column count of 0 or less as no limit.
      options.framesPerAnimation = std::atoi(argv[++i]);
    } else if (arg == "--columns" && i + 1 < argc) {
      options.columns = std::atoi(argv[++i]);
    } else if (arg == "--only" && i + 1 < argc) {
      only = argv[++i];
    } else if (out.empty() && !arg.starts_with("--")) {
      // Only the first plain argument is the output folder; a second one is rejected below.
      out = arg;
    } else {
      std::fprintf(stderr, "ak-contact-sheet: unknown argument \"%s\"\n", arg.c_str());
      return 2;
    }
  }
  if (out.empty()) {
    std::fprintf(stderr,
                 "usage: ak-contact-sheet OUT_DIR [--assets DIR] [--frames N] [--columns N] [--only TEXT]\n");
    return 2;
  }
  if (!fs::is_directory(assets)) {
    std::fprintf(stderr, "ak-contact-sheet: no assets folder at %s\n", assets.string().c_str());
    return 2;
  }
  std::error_code ec;
  fs::create_directories(out, ec);
  int failed = 0;
  for (const ak::tools::Family& family : ak::tools::FindFamilies(assets, only)) {
    std::string summary;
    const fs::path png = out / (ak::tools::SheetFileName(family.name) + ".png");
    if (auto r = ak::tools::RenderSheet(family, assets, png, options, summary); !r) {
      std::fprintf(stderr, "ak-contact-sheet: %s: %s\n", family.name.c_str(), r.error().message.c_str());
      // A failed family is counted and the rest are still rendered, so one bad rig does not cost
      // the other sheets.
      ++failed;
      continue;
    }
    std::printf("%s -> %s\n%s", family.name.c_str(), png.filename().string().c_str(), summary.c_str());
  }
  return failed == 0 ? 0 : 1;
}
