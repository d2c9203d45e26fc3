/*
 * Turns image paths into SDL textures and keeps them by path and pixel size. SVG images are
 * rasterised at the size asked for, either at once or, when a time budget is set, on worker
 * threads that hand back plain surfaces. Only the thread calling the cache touches the renderer,
 * since uploads happen in FromSurface and not in the workers. A path that fails is remembered and
 * drawn as a checkerboard. Trim closes a frame: it resets the time spent and drops SVG sizes not
 * used lately.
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

// An id is not handed out again when its texture goes, unlike the pointer, so a cache keyed by id,
// as the rotation cache is, cannot mistake a new texture for an old one.
std::atomic<uint64_t> nextTextureId{1};

// Of a surface of 32-bit ARGB.
bool IsOpaque(const SDL_Surface& s) {
  // Pixels of a surface that needs locking can't be read directly, so it counts as not opaque, the
  // answer that still blends.
  if (SDL_MUSTLOCK(&s)) return false;
  for (int y = 0; y < s.h; ++y) {
    // The pitch is in bytes and may exceed the width times four, so rows are stepped as bytes
    // before the cast.
    const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(s.pixels) + y * s.pitch);
    for (int x = 0; x < s.w; ++x)
      if ((row[x] >> 24) != 0xff) return false;
  }
  return true;
}

}  // namespace

Texture::Texture(SDL_Texture* texture, int width, int height, bool placeholder, bool opaque)
    : texture_(texture),
      width_(width),
      height_(height),
      placeholder_(placeholder),
      opaque_(opaque),
      id_(nextTextureId++) {}

// Owns the SDL texture, so wrapping a raw one, as the rotation cache does with its scratch target,
// frees it on every return path.
Texture::~Texture() {
  if (texture_) SDL_DestroyTexture(texture_);
}

TexturePtr Texture::FromSurface(SDL_Renderer* renderer, SDL_Surface* surface) {
  if (!renderer || !surface) return nullptr;
  // The software renderer's fast blending wants textures in its target's own layout.
  SDL_Surface* native = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_ARGB8888, 0);
  // When the conversion fails the surface is uploaded as it came, and opaque stays false because
  // its layout is unknown here.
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

RasterWorkers::RasterWorkers(int threads) {
  for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { Run(); });
}

// Jobs still queued are dropped and stay not done; one being rasterised is finished first, so
// joining can take as long as that image.
RasterWorkers::~RasterWorkers() {
  {
    // The flag is set under the lock so that a worker between testing its condition and falling
    // asleep cannot miss the wake-up.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_.notify_all();
  for (std::thread& t : threads_) t.join();
}

// The job is filled in before it is queued, because Run reads its file and size without the lock.
RasterWorkers::JobPtr RasterWorkers::Submit(std::filesystem::path file, int width, int height) {
  auto job = std::make_shared<Job>();
  job->file = std::move(file);
  job->width = width;
  job->height = height;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(job);
  }
  work_.notify_one();
  return job;
}

bool RasterWorkers::WaitFor(const Job& job, double ms) {
  std::unique_lock lock(mutex_);
  // One condition serves all jobs, so a wake-up may be for another one; the predicate checks this
  // job's own flag again. False means the time ran out.
  return finished_.wait_for(lock, std::chrono::duration<double, std::milli>(ms), [&] { return job.done; });
}

bool RasterWorkers::Done(const Job& job) {
  std::lock_guard lock(mutex_);
  return job.done;
}

void RasterWorkers::Run() {
  for (;;) {
    JobPtr job;
    {
      std::unique_lock lock(mutex_);
      work_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      job = queue_.front();
      queue_.pop_front();
    }
    // Reading and rasterising run outside the lock, so workers don't hold up each other or the
    // caller. A file that can't be opened gives empty text and ends as an error below.
    std::ifstream in(job->file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SDL_Surface* surface = nullptr;
    std::string error;
    // The SVG loader leaks what it parsed from a document without an <svg> element.
    if (text.find("<svg") == std::string::npos) {
      error = "not an SVG document";
    } else if (SDL_RWops* rw = SDL_RWFromConstMem(text.data(), static_cast<int>(text.size()))) {
      surface = IMG_LoadSizedSVG_RW(rw, job->width, job->height);
      SDL_RWclose(rw);
      // SDL keeps its error text per thread, so it is copied into the job here; the thread that
      // logs it could not read it later.
      if (!surface) error = IMG_GetError();
    }
    {
      // The results and the flag are set under one lock, so whoever sees done also sees the
      // surface and the error.
      std::lock_guard lock(mutex_);
      job->surface = surface;
      job->error = std::move(error);
      job->done = true;
    }
    finished_.notify_all();
  }
}

TextureCache::TextureCache(SDL_Renderer* renderer, const Resources& resources)
    : renderer_(renderer), resources_(resources) {}

TextureCache::~TextureCache() {
  // The workers end before the finished jobs' surfaces are freed.
  workers_.reset();
  for (auto& [key, job] : jobs_) {
    // A job whose surface was taken has already left the map, so nothing is freed twice.
    if (job->done && job->surface) SDL_FreeSurface(job->surface);
  }
}

void TextureCache::EndFrame() {
  spentMs_ = 0;
  skipped_ = 0;
}

int TextureCache::RasterStep(int pixels) {
  return std::clamp(pixels, 4, 4096);
}

void TextureCache::Trim(int frames, int lastSizeFrames) {
  EndFrame();
  ++tick_;
  // Sizes of one path lie side by side in the map.
  for (auto it = textures_.begin(); it != textures_.end();) {
    auto end = it;
    auto latest = it;
    while (end != textures_.end() && std::get<0>(end->first) == std::get<0>(it->first)) {
      // Strictly later wins, so among sizes used in the same frame the first in the map's order
      // counts as the latest.
      if (end->second.lastUse > latest->second.lastUse) latest = end;
      ++end;
    }
    while (it != end) {
      const Entry& e = it->second;
      // The size used last gets its own, separate limit, so a path can keep one size to draw from
      // while its others go. With tick 200 and a limit of 60, a last use at 140 stays and one at
      // 139 goes. Images that are not SVG stay until Clear.
      bool keep = !e.svg || e.lastUse >= tick_ - (it == latest ? lastSizeFrames : frames);
      it = keep ? std::next(it) : textures_.erase(it);
    }
  }
}

size_t TextureCache::Bytes() const {
  size_t total = 0;
  for (const auto& [key, e] : textures_)
    total += static_cast<size_t>(e.texture->Width()) * e.texture->Height() * 4;
  return total;
}

// Textures still held by callers live on. Forgetting the kinds makes the next Get search for the
// file again; failed paths are kept and go on giving the placeholder.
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
      // Cells are 4 pixels wide: at x 5, y 2 the sum is 1 + 0, odd, so the pixel is dark.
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

// May return null under a budget, when the image isn't ready and no other size of it is held;
// callers must then draw without it.
TexturePtr TextureCache::Get(std::string_view path, int pixelWidth, int pixelHeight) {
  auto kind = isSvg_.find(path);
  if (kind == isSvg_.end()) {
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
  // An image that is not SVG is keyed at 0 by 0, so one texture at its own size serves every
  // request. An SVG asked for at 2 by 5000 is made at 4 by 4096.
  int w = kind->second ? RasterStep(pixelWidth) : 0;
  int h = kind->second ? RasterStep(pixelHeight) : 0;
  if (auto it = textures_.find(std::make_tuple(path, w, h)); it != textures_.end()) {
    it->second.lastUse = tick_;
    return it->second.texture;
  }
  auto key = std::make_tuple(std::string(path), w, h);

  if (kind->second && budgetMs_) {
    auto job = jobs_.find(key);
    if (job == jobs_.end()) {
      // If the file has gone since its kind was noted, no job is made and the direct path below
      // reports the failure.
      if (auto file = resources_.Find(path, {".svg", ".png"})) {
        // Two threads leave the main one its own and the drawing's.
        if (!workers_) workers_ = std::make_unique<RasterWorkers>(2);
        job = jobs_.emplace(key, workers_->Submit(*file, w, h)).first;
      }
    }
    if (job != jobs_.end()) {
      // This reference keeps the job alive after it is erased from the map, for its surface and
      // error text.
      RasterWorkers::JobPtr j = job->second;
      auto start = std::chrono::steady_clock::now();
      auto spend = [&] {
        spentMs_ +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      };
      // Past the budget even a finished one waits: its upload costs the frame too.
      if (spentMs_ >= *budgetMs_ || !workers_->WaitFor(*j, *budgetMs_ - spentMs_)) {
        spend();
        ++skipped_;
        // Another size of it, drawn scaled, until this one is ready; else nothing.
        auto other = textures_.lower_bound(std::make_tuple(path, 0, 0));
        if (other != textures_.end() && std::get<0>(other->first) == path) return other->second.texture;
        return nullptr;
      }
      jobs_.erase(job);
      ++loads_;
      // Takes over the surface, which is freed once the upload is done.
      SurfacePtr surface(j->surface);
      TexturePtr t = surface ? Texture::FromSurface(renderer_, surface.get()) : nullptr;
      spend();
      if (t) {
        textures_.emplace(std::move(key), Entry{t, tick_, true});
        return t;
      }
      LogError("render: cannot load image " + j->file.string() + ": " + j->error + "; drawing a placeholder");
      failed_.emplace(path);
      // The kind is looked up before the failures, so it must go for the next request to reach the
      // failed list rather than load again.
      isSvg_.erase(kind);
      return Placeholder();
    }
  }

  TexturePtr t;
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
    isSvg_.erase(kind);
    return Placeholder();
  }
  textures_.emplace(std::move(key), Entry{t, tick_, kind->second});
  return t;
}

}  // namespace ak
