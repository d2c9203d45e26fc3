#include "platform/ui/text_painter.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "platform/core/log.h"

namespace ak::ui {

namespace {

constexpr size_t kMaxCachedLines = 512;

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

}  // namespace

// fc-match names its closest match even when DejaVu Sans is not installed, so the result may be
// another font. The error_code overloads make a failed file check count as false instead of
// throwing.
std::string TextPainter::FindSystemFont() {
  // fontconfig knows where the distribution put the font; Debian's folder is the fallback.
  if (FILE* p = popen("fc-match -f '%{file}' 'DejaVu Sans' 2>/dev/null", "r")) {
    char buf[1024];
    std::string out;
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
    out = Trim(out);
    std::error_code ec;
    if (!out.empty() && std::filesystem::is_regular_file(out, ec)) return out;
  }
  for (const char* f :
       {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "/usr/share/fonts/TTF/DejaVuSans.ttf"}) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(f, ec)) return f;
  }
  return {};
}

TextPainter::TextPainter(std::string fontFile) : fontFile_(std::move(fontFile)) {
  if (TTF_Init() == 0) {
    ttfUp_ = true;
  } else {
    LogError(std::string("ui: text disabled, SDL_ttf: ") + TTF_GetError());
  }
}

const std::string& TextPainter::FontFile() {
  // Looked for when the first text is drawn: a run that draws nothing (a headless playback)
  // starts no fontconfig.
  if (!fontLookedFor_) {
    // Set before the search, so a search that finds nothing is not repeated for each label.
    fontLookedFor_ = true;
    if (fontFile_.empty()) fontFile_ = FindSystemFont();
    if (ttfUp_ && fontFile_.empty())
      LogError("ui: no font found (DejaVu Sans, or the setting \"font\"); text is not drawn");
  }
  return fontFile_;
}

TextPainter::~TextPainter() {
  lines_.clear();
  // Fonts must be closed while SDL_ttf is still up, hence before TTF_Quit. The map can hold null
  // entries from failed opens.
  for (auto& [size, font] : fonts_) {
    if (font) TTF_CloseFont(font);
  }
  if (ttfUp_) TTF_Quit();
}

TTF_Font* TextPainter::Font(int pixels) {
  if (!ttfUp_ || FontFile().empty()) return nullptr;
  auto it = fonts_.find(pixels);
  if (it != fonts_.end()) return it->second;
  TTF_Font* font = TTF_OpenFont(fontFile_.c_str(), pixels);
  if (!font && !reported_) {
    LogError("ui: cannot open font " + fontFile_ + ": " + TTF_GetError());
    reported_ = true;
  }
  // A failed open is stored as null too, so that size is not tried again on every draw; reported_
  // keeps other sizes from logging the same trouble.
  fonts_.emplace(pixels, font);
  return font;
}

TexturePtr TextPainter::Line(Painter& painter, const Label& label, const std::string& text, int pixels,
                             int outline) {
  const int align = static_cast<int>(label.HorizontalAlign());
  auto key = std::make_tuple(text, pixels, align, outline);
  if (auto it = lines_.find(key); it != lines_.end()) return it->second;
  TTF_Font* font = Font(pixels);
  if (!font) return nullptr;
  TTF_SetFontWrappedAlign(font, align == 0   ? TTF_WRAPPED_ALIGN_LEFT
                                : align == 1 ? TTF_WRAPPED_ALIGN_CENTER
                                             : TTF_WRAPPED_ALIGN_RIGHT);
  // The outlined form is the same glyphs grown by the ring, `outline` pixels on every side.
  TTF_SetFontOutline(font, outline);
  std::unique_ptr<SDL_Surface, void (*)(SDL_Surface*)> surface(
      TTF_RenderUTF8_Blended_Wrapped(font, text.c_str(), SDL_Color{255, 255, 255, 255}, 0), SDL_FreeSurface);
  TTF_SetFontOutline(font, 0);
  if (!surface) return nullptr;
  TexturePtr texture = painter.Upload(surface.get());
  if (!texture) return nullptr;
  if (lines_.size() >= kMaxCachedLines) lines_.clear();
  lines_.emplace(std::move(key), texture);
  return texture;
}

std::pair<int, std::string> TextPainter::Fitted(const Label& label, int pixels, float unit, float width) {
  const std::string& text = label.Text();
  if (label.MinFontSize() <= 0 || text.find('\n') != std::string::npos) return {pixels, text};
  auto wide = [&](const std::string& s, int px) {
    TTF_Font* font = Font(px);
    int w = 0, h = 0;
    return font && TTF_SizeUTF8(font, s.c_str(), &w, &h) == 0 ? w : 0;
  };
  const int widest = wide(text, pixels);
  if (widest <= width) return {pixels, text};
  // Glyph widths grow nearly in step with the size: one guess, then a few steps down.
  const int least = std::max(2, static_cast<int>(std::lround(label.MinFontSize() * unit)));
  int px = std::max(least, static_cast<int>(static_cast<float>(pixels) * width / static_cast<float>(widest)));
  while (px > least && wide(text, px) > width) --px;
  if (wide(text, px) <= width) return {px, text};
  // Cut whole characters (never inside one's UTF-8 bytes) until the rest and the ellipsis fit.
  std::string cut = text;
  while (!cut.empty()) {
    while (!cut.empty()) {
      const auto c = static_cast<unsigned char>(cut.back());
      cut.pop_back();
      if ((c & 0xC0) != 0x80) break;
    }
    std::string shown = cut + "\u2026";
    if (wide(shown, px) <= width) return {px, shown};
  }
  return {px, "\u2026"};
}

void TextPainter::Draw(Painter& painter, const Label& label, const Affine2& toWindow, Box box) {
  if (label.Text().empty() || label.GetColor().a <= 0) return;
  // Window pixels per canvas unit, vertically: the text is rasterised at the size it shows.
  float unit = toWindow.ApplyVector({0, 1}).Length();
  int pixels = static_cast<int>(std::lround(label.FontSize() * unit));
  if (pixels < 2) return;
  pixels = std::min(pixels, 512);
  // The ring, when there is one, lies inside the box too.
  const float ringWidth = 2 * std::max(0.f, label.OutlineWidth()) * unit;
  const auto [fitPixels, text] =
      Fitted(label, pixels, unit, box.w * toWindow.ApplyVector({1, 0}).Length() - ringWidth);
  pixels = fitPixels;
  TexturePtr texture = Line(painter, label, text, pixels, 0);
  if (!texture) return;
  float w = texture->Width() / unit, h = texture->Height() / unit;
  float x = box.x, y = box.y;
  // A text against a side keeps its ring inside the box too.
  const float inset = label.OutlineWidth() > 0 ? ringWidth / 2 / unit : 0;
  switch (label.HorizontalAlign()) {
    case HAlign::kLeft:
      x += inset;
      break;
    case HAlign::kCenter:
      x += (box.w - w) / 2;
      break;
    case HAlign::kRight:
      x += box.w - w - inset;
      break;
  }
  switch (label.VerticalAlign()) {
    case VAlign::kBottom:
      break;
    case VAlign::kMiddle:
      y += (box.h - h) / 2;
      break;
    case VAlign::kTop:
      y += box.h - h;
      break;
  }
  // The ring first, under the glyphs, as wide at every size as the label asks (one pixel at least).
  if (label.OutlineWidth() > 0) {
    const int ring = std::clamp(static_cast<int>(std::lround(label.OutlineWidth() * unit)), 1, 32);
    if (TexturePtr outline = Line(painter, label, text, pixels, ring)) {
      const float grow = static_cast<float>(ring) / unit;
      Color color = label.OutlineColor();
      color.a *= label.GetColor().a;
      painter.Draw(*outline, toWindow,
                   {x - grow, y - grow, outline->Width() / unit, outline->Height() / unit}, color);
    }
  }
  painter.Draw(*texture, toWindow, {x, y, w, h}, label.GetColor());
}

}  // namespace ak::ui
