#pragma once
// Draws one family's art headless through the render layer: a row per figure with its rest
// pose and a few frames of each animation, then its sprites, each fitted into its cell.
#include <filesystem>
#include <string>

#include "platform/core/result.h"
#include "tools/contact_sheet/families.h"

namespace ak::tools {

struct SheetOptions {
  int width = 1920;
  int height = 1080;
  int framesPerAnimation = 4;
  int columns = 0;  // 0: a figure's frames all on one row
};

// Also appends one line per animation (its length and events) to `summary`.
Result<void> RenderSheet(const Family& family, const std::filesystem::path& assets,
                         const std::filesystem::path& png, const SheetOptions& options, std::string& summary);

}  // namespace ak::tools
