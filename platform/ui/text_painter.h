#pragma once
// Text through SDL_ttf: fonts by pixel size, rendered lines cached as textures.
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>

#include "platform/render/painter.h"
#include "platform/ui/label.h"

typedef struct _TTF_Font TTF_Font;

namespace ak::ui {

class TextPainter {
 public:
  // `fontFile` empty: look for DejaVu Sans on the system.
  explicit TextPainter(std::string fontFile);
  ~TextPainter();
  TextPainter(const TextPainter&) = delete;
  TextPainter& operator=(const TextPainter&) = delete;

  // Draws the label inside `box` (canvas units, pivot-relative) through `toWindow`.
  void Draw(Painter& painter, const Label& label, const Affine2& toWindow, Box box);

  // The font file in use, empty when none was found.
  const std::string& FontFile();
  static std::string FindSystemFont();

 private:
  TTF_Font* Font(int pixels);
  // The label's text rendered white at `pixels`, with a ring of `outline` pixels when above 0.
  TexturePtr Line(Painter& painter, const Label& label, const std::string& text, int pixels, int outline);
  // The size and text that fit `width` window pixels as the label allows.
  std::pair<int, std::string> Fitted(const Label& label, int pixels, float unit, float width);

  std::string fontFile_;
  bool ttfUp_ = false;
  bool fontLookedFor_ = false;
  bool reported_ = false;
  std::map<int, TTF_Font*> fonts_;
  std::map<std::tuple<std::string, int, int, int>, TexturePtr, std::less<>> lines_;
};

}  // namespace ak::ui
