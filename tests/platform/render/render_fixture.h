/*
 * Gives render tests an engine with a camera, three plain sprites on disk and a renderer without a
 * window, so they can draw a frame and check its pixels. Constructing the fixture writes the
 * sprites to a folder of its own and makes that the resource root. A test then calls MakeRenderer,
 * builds its objects, steps the engine and reads pixels back, with PixelOf telling where a world
 * point lands.
 */
#pragma once
// A headless render system on a small surface, with sprites written into a throwaway
// resource folder.
#include <gtest/gtest.h>

#include <unistd.h>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/render/camera.h"
#include "platform/render/render_system.h"
#include "tests/support/test_engine.h"

namespace ak::test {

class ScratchDir {
 public:
  ScratchDir() {
    // The counter separates folders within one process, the process id those of test programs
    // running side by side.
    static std::atomic<int> n{0};
    path_ = std::filesystem::temp_directory_path() /
            ("ak_render_" + std::to_string(::getpid()) + "_" + std::to_string(n++));
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    // With an error code remove_all reports failure instead of throwing, which in a destructor
    // would end the program.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  void Write(const std::string& relative, const std::string& text) const {
    auto file = path_ / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }

 private:
  std::filesystem::path path_;
};

inline std::string SolidSvg(const std::string& fill) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\" viewBox=\"0 0 64 64\">"
         "<rect width=\"64\" height=\"64\" fill=\"" +
         fill + "\"/></svg>";
}

// 0xRRGGBBAA
inline constexpr uint32_t kRed = 0xff0000ff, kBlue = 0x0000ffff, kGreen = 0x00ff00ff;

class RenderTest : public TestEngine {
 protected:
  // 320x180 is the reference frame at 1/6: one world unit is 100/6 pixels with the
  // default camera at the origin.
  static constexpr int kWidth = 320, kHeight = 180;

  RenderTest() {
    assets.Write("Objects/red.svg", SolidSvg("#ff0000"));
    assets.Write("Objects/blue.svg", SolidSvg("#0000ff"));
    assets.Write("Objects/green.svg", SolidSvg("#00ff00"));
    engine.resources().SetRoot(assets.path());
    camera = engine.CreateObject(Camera::kMainName);
    camera->AddComponent<Camera>();
  }

  RenderSystem& MakeRenderer(int w = kWidth, int h = kHeight, RenderOptions o = {}) {
    // These three override what the caller passed; other options, such as fit, are kept.
    o.headless = true;
    o.width = w;
    o.height = h;
    return engine.AddSystem<RenderSystem>(engine, o);
  }

  // Window pixel of a world point through the default camera.
  static std::pair<int, int> PixelOf(float x, float y, int w = kWidth, int h = kHeight) {
    Viewport v = FitView(w, h);
    // World y points up and window y down, hence the minus: (0.6, 0.6) is (1020, 480) in the
    // reference frame and pixel (170, 80).
    Vec2 ref{kReferenceWidth / 2 + x * 100, kReferenceHeight / 2 - y * 100};
    Vec2 p = v.ReferenceToWindow(ref);
    return {static_cast<int>(p.x), static_cast<int>(p.y)};
  }

  ScratchDir assets;
  ObjectRef camera;
};

}  // namespace ak::test
