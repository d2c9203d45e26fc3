#pragma once
// One thing wrong with a shipped asset, said so that its author can go to the line.
#include <string>
#include <string_view>

namespace ak::tools {

struct Finding {
  std::string file;  // as the check was given it: "assets/Objects/Enemy/Raider.json"
  int line = 0;      // 1-based; 0 when the problem is the file as a whole (it is missing)
  std::string message;

  // "assets/Objects/Enemy/Raider.json:12: slot \"arm\": no bone \"elbow\""
  std::string Format() const {
    return line > 0 ? file + ":" + std::to_string(line) + ": " + message : file + ": " + message;
  }
};

// The 1-based line of the byte at `offset`.
int LineAt(std::string_view text, size_t offset);
// The first line that holds `needle`, or 1 when none does.
int LineOf(std::string_view text, std::string_view needle);

}  // namespace ak::tools
