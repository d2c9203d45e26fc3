#pragma once
// The SVG parts are rasterised by a lenient loader that draws what it can of a broken file.
// This check is strict instead: well-formed tags, quoted attributes, numbers where numbers
// go, only the elements the loader draws, and a root <svg> with its size.
#include <string_view>
#include <vector>

#include "tools/asset_check/finding.h"

namespace ak::tools {

// Findings carry the line; their `file` is left empty for the caller.
std::vector<Finding> CheckSvg(std::string_view text);

}  // namespace ak::tools
