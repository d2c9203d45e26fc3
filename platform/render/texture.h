#pragma once
// Textures on the renderer, and the cache of decoded sprites. SVGs are rasterised at the
// whole-pixel size they are drawn at, so the software renderer copies them unscaled (its
// scaled blend is several times slower); sizes not drawn for a while are dropped, so a
// figure that keeps changing size holds only its recent ones. PNGs are decoded once. A
// missing or broken image is logged once and drawn as a magenta checker.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Surface;

namespace ak {

class Resources;

class Texture {
 public:
  Texture(SDL_Texture* texture, int width, int height, bool placeholder = false, bool opaque = false);
  ~Texture();
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;

  SDL_Texture* Get() const { return texture_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  bool IsPlaceholder() const { return placeholder_; }
  // Every pixel fully covers: with no alpha to apply it can be copied without blending.
  bool Opaque() const { return opaque_; }
  // Unique for the program's run, so caches of derived copies never mistake a new texture
  // for a freed one at the same address.
  uint64_t Id() const { return id_; }

  // Uploads a surface (any format); null when the renderer refuses it.
  static std::shared_ptr<Texture> FromSurface(SDL_Renderer* renderer, SDL_Surface* surface);

 private:
  SDL_Texture* texture_;
  int width_, height_;
  bool placeholder_;
  bool opaque_;
  uint64_t id_;
};

using TexturePtr = std::shared_ptr<Texture>;

// SVGs rasterised off the main thread: a few threads take the jobs in order.
class RasterWorkers {
 public:
  explicit RasterWorkers(int threads);
  ~RasterWorkers();
  RasterWorkers(const RasterWorkers&) = delete;
  RasterWorkers& operator=(const RasterWorkers&) = delete;

  struct Job {
    std::filesystem::path file;
    int width = 0, height = 0;
    // Filled by a worker; `done` once it is.
    SDL_Surface* surface = nullptr;
    std::string error;
    bool done = false;
  };
  using JobPtr = std::shared_ptr<Job>;
  JobPtr Submit(std::filesystem::path file, int width, int height);
  // Waits at most `ms` for the job to be done (it may already be); whether it is.
  bool WaitFor(const Job& job, double ms);
  bool Done(const Job& job);

 private:
  void Run();
  std::mutex mutex_;
  std::condition_variable work_, finished_;
  std::deque<JobPtr> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

class TextureCache {
 public:
  TextureCache(SDL_Renderer* renderer, const Resources& resources);
  ~TextureCache();

  // The sprite at `path` for drawing at about pixelWidth x pixelHeight window pixels.
  // Without a frame budget never null: a placeholder stands in for what cannot be loaded.
  // With one, an SVG not yet rasterised at this size goes to the workers; the frame waits
  // for it while its budget lasts, and past that gets another size of the same sprite, or
  // null (draw nothing) until the workers are done.
  TexturePtr Get(std::string_view path, int pixelWidth, int pixelHeight);
  // Milliseconds of each frame the drawing may wait for rasterising; unset: all it needs.
  void SetFrameBudget(std::optional<double> ms) { budgetMs_ = ms; }
  // Whether the frame so far drew everything it asked for.
  bool FrameComplete() const { return skipped_ == 0; }
  // The pixel size an SVG drawn at `pixels` is rasterised at.
  static int RasterStep(int pixels);
  // Drops rasterised sizes not asked for in the last `frames` calls of Trim, except a path's
  // latest size, which stays for `lastSizeFrames`: a sprite drawn from a kept picture of it
  // (a figure's part) is not asked for while the picture serves, but may be again.
  void Trim(int frames = 30, int lastSizeFrames = 600);

  size_t Count() const { return textures_.size(); }
  // Images decoded or rasterised since the start.
  int64_t Loads() const { return loads_; }
  // Pixel memory held, 4 bytes a pixel.
  size_t Bytes() const;
  void Clear();

 private:
  TexturePtr Placeholder();

  SDL_Renderer* renderer_;
  const Resources& resources_;
  // (path, width, height); PNGs are stored with size 0 x 0.
  struct Entry {
    TexturePtr texture;
    int64_t lastUse = 0;
    bool svg = false;
  };
  // Finds a (path, width, height) key from a string_view path without making a string:
  // spelled out, as clang's library cannot compare tuples of different element types.
  struct KeyLess {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
      std::string_view pa = std::get<0>(a), pb = std::get<0>(b);
      if (pa != pb) return pa < pb;
      if (std::get<1>(a) != std::get<1>(b)) return std::get<1>(a) < std::get<1>(b);
      return std::get<2>(a) < std::get<2>(b);
    }
  };
  std::map<std::tuple<std::string, int, int>, Entry, KeyLess> textures_;
  int64_t tick_ = 0;
  int64_t loads_ = 0;
  std::map<std::string, bool, std::less<>> isSvg_;  // known kind of each path
  std::set<std::string, std::less<>> failed_;
  TexturePtr placeholder_;

  // Ends a frame's accounting (called from Trim, once a frame).
  void EndFrame();
  std::optional<double> budgetMs_;
  double spentMs_ = 0;
  int skipped_ = 0;
  std::map<std::tuple<std::string, int, int>, RasterWorkers::JobPtr, KeyLess> jobs_;
  std::unique_ptr<RasterWorkers> workers_;
};

}  // namespace ak
