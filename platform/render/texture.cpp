/*
 * Turns image files into SDL textures and keeps them for reuse. TextureCache::Get settles whether
 * a path is an SVG or a PNG, looks for a kept texture under path and pixel size, and otherwise
 * loads the file and passes its surface to Texture::FromSurface. A path that cannot be found or
 * loaded is remembered as failed and drawn with one shared checkered placeholder. Trim advances
 * the tick that Get stamps on entries, and drops SVG sizes that have gone unused for too long.
 */
#include "platform/render/texture.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <iterator>

#include "platform/core/log.h"
#include "platform/core/resources.h"

namespace ak {

namespace {

// Ids are not reused, unlike addresses, so a cache keyed by id cannot take a new texture for a
// destroyed one.
std::atomic<uint64_t> nextTextureId{1};

// Of a surface of 32-bit ARGB.
bool IsOpaque(const SDL_Surface& s) {
  // Pixels that need a lock cannot be read directly here, so such a surface counts as not opaque.
  if (SDL_MUSTLOCK(&s)) return false;
  for (int y = 0; y < s.h; ++y) {
    // The pitch is in bytes and may exceed four times the width, hence the step through a byte
    // pointer.
    const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(s.pixels) + y * s.pitch);
    for (int x = 0; x < s.w; ++x)
      if ((row[x] >> 24) != 0xff) return false;
  }
  return true;
}

}  // namespace

// Takes ownership of the SDL texture, which the destructor destroys.
Texture::Texture(SDL_Texture* texture, int width, int height, bool placeholder, bool opaque)
    : texture_(texture),
      width_(width),
      height_(height),
      placeholder_(placeholder),
      opaque_(opaque),
      id_(nextTextureId++) {}

Texture::~Texture() {
  if (texture_) SDL_DestroyTexture(texture_);
}

// The surface stays the caller's. If the conversion fails, the texture is made from the surface as
// it came and is marked not opaque.
TexturePtr Texture::FromSurface(SDL_Renderer* renderer, SDL_Surface* surface) {
  if (!renderer || !surface) return nullptr;
  // The software renderer's fast blending wants textures in its target's own layout.
  SDL_Surface* native = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_ARGB8888, 0);
  bool opaque = native && IsOpaque(*native);
  SDL_Texture* t = SDL_CreateTextureFromSurface(renderer, native ? native : surface);
  if (native) SDL_FreeSurface(native);
  if (!t) return nullptr;
  SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
  return std::make_shared<Texture>(t, surface->w, surface->h, false, opaque);
}

namespace {

struct SurfaceDeleter {
  void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

}  // namespace

TextureCache::TextureCache(SDL_Renderer* renderer, const Resources& resources)
    : renderer_(renderer), resources_(resources) {}

TextureCache::~TextureCache() = default;

// Only clamps: 2 becomes 4, 300 stays 300 and 5000 becomes 4096.
int TextureCache::RasterStep(int pixels) {
  return std::clamp(pixels, 4, 4096);
}

void TextureCache::Trim(int frames, int lastSizeFrames) {
  ++tick_;
  // Sizes of one path lie side by side in the map.
  for (auto it = textures_.begin(); it != textures_.end();) {
    auto end = it;
    // The most recently used size of the path; on a tie the first in map order stays.
    auto latest = it;
    while (end != textures_.end() && std::get<0>(end->first) == std::get<0>(it->first)) {
      if (end->second.lastUse > latest->second.lastUse) latest = end;
      ++end;
    }
    while (it != end) {
      const Entry& e = it->second;
      // PNG entries are always kept. With frames 100, lastSizeFrames 500 and tick 1000, an SVG's
      // latest size stays if used at tick 500 or later, its other sizes at 900 or later.
      bool keep = !e.svg || e.lastUse >= tick_ - (it == latest ? lastSizeFrames : frames);
      it = keep ? std::next(it) : textures_.erase(it);
    }
  }
}

size_t TextureCache::Bytes() const {
  size_t total = 0;
  // Counts four bytes a pixel; the placeholder lies outside the map and is not included.
  for (const auto& [key, e] : textures_)
    total += static_cast<size_t>(e.texture->Width()) * e.texture->Height() * 4;
  return total;
}

void TextureCache::Clear() {
  textures_.clear();
  isSvg_.clear();
}

TexturePtr TextureCache::Placeholder() {
  if (placeholder_) return placeholder_;
  constexpr int kSize = 16, kCell = 4;
  SurfacePtr s(SDL_CreateRGBSurfaceWithFormat(0, kSize, kSize, 32, SDL_PIXELFORMAT_RGBA32));
  if (!s) return nullptr;
  for (int y = 0; y < kSize; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) + y * s->pitch);
    for (int x = 0; x < kSize; ++x) {
      // Cells of 4 pixels alternate: x 5, y 0 gives 1 + 0, odd, so dark.
      bool on = ((x / kCell) + (y / kCell)) % 2 == 0;
      row[x] = on ? SDL_MapRGBA(s->format, 255, 0, 255, 255) : SDL_MapRGBA(s->format, 20, 0, 20, 255);
    }
  }
  SDL_Texture* t = SDL_CreateTextureFromSurface(renderer_, s.get());
  if (!t) return nullptr;
  SDL_SetTextureScaleMode(t, SDL_ScaleModeNearest);
  placeholder_ = std::make_shared<Texture>(t, kSize, kSize, true);
  return placeholder_;
}

TexturePtr TextureCache::Get(std::string_view path, int pixelWidth, int pixelHeight) {
  auto kind = isSvg_.find(path);
  if (kind == isSvg_.end()) {
    // Checked before searching, so a bad path is logged once rather than at every draw.
    if (failed_.contains(path)) return Placeholder();
    auto file = Resources::IsSafePath(path) ? resources_.Find(path, {".svg", ".png"}) : std::nullopt;
    if (!file) {
      LogError("render: no image for sprite \"" + std::string(path) +
               "\" (.svg or .png); drawing a placeholder");
      failed_.emplace(path);
      return Placeholder();
    }
    kind = isSvg_.emplace(std::string(path), file->extension() == ".svg").first;
  }
  // A PNG is keyed with size 0 x 0, so one texture serves all requested sizes, while an SVG gets
  // one for each clamped size.
  int w = kind->second ? RasterStep(pixelWidth) : 0;
  int h = kind->second ? RasterStep(pixelHeight) : 0;
  if (auto it = textures_.find(std::make_tuple(path, w, h)); it != textures_.end()) {
    it->second.lastUse = tick_;
    return it->second.texture;
  }
  // The owning string is built only after a miss, so a hit copies no path.
  auto key = std::make_tuple(std::string(path), w, h);

  TexturePtr t;
  // Searched again because a path of known kind skipped the search above, and its file may have
  // gone since.
  auto file = resources_.Find(path, {".svg", ".png"});
  std::string error = "file vanished";
  if (file) {
    SurfacePtr surface;
    if (kind->second) {
      std::ifstream in(*file, std::ios::binary);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // The SVG loader leaks what it parsed from a document without an <svg> element.
      if (text.find("<svg") == std::string::npos) {
        IMG_SetError("not an SVG document");
      } else if (SDL_RWops* rw = SDL_RWFromConstMem(text.data(), static_cast<int>(text.size()))) {
        // The stream reads straight from `text` without copying it, so the string must outlive the
        // load.
        surface.reset(IMG_LoadSizedSVG_RW(rw, w, h));
        SDL_RWclose(rw);
      }
    } else {
      surface.reset(IMG_Load(file->c_str()));
    }
    if (surface) t = Texture::FromSurface(renderer_, surface.get());
    ++loads_;
    error = IMG_GetError();
  }
  if (!t) {
    LogError("render: cannot load image " + (file ? file->string() : std::string(path)) + ": " + error +
             "; drawing a placeholder");
    failed_.emplace(path);
    // Without this the next call would find the kind, pass over failed_ and try the load again.
    isSvg_.erase(kind);
    return Placeholder();
  }
  textures_.emplace(std::move(key), Entry{t, tick_, kind->second});
  return t;
}

}  // namespace ak
