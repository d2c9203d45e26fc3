/*
 * Lays out one family's art on a single grid and saves it as one drawn frame. The rigs are loaded
 * first as probes, because the column count depends on how many animations each one has. Each grid
 * cell then gets its own figure, posed by advancing its clip, measured, scaled and moved into
 * place, and the sprites fill the rows below. The per-rig lists (animation names, first rows,
 * frames) share the index of family.rigs and must stay in that order.
 */
#include "tools/contact_sheet/sheet.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <regex>
#include <sstream>
#include <vector>

#include "platform/anim/skeleton.h"
#include "platform/core/engine.h"
#include "platform/render/camera.h"
#include "platform/render/render_system.h"
#include "platform/render/sprite_renderer.h"

namespace ak::tools {

namespace {

namespace fs = std::filesystem;
constexpr float kFill = 0.88f;  // of a cell, so neighbours never touch

// Takes the figures' animation events so playing them on the sheet is silent.
class EventSink : public Component {
 protected:
  // Each name gets a handler that does nothing; an event outside this list finds no handler in
  // this component.
  void OnCreate() override {
    for (const char* name : {"PlayEffectSound", "StartAttack", "StopAttack", "FireBullet"}) {
      Receive(name, [](int) {});
    }
  }
};

// Starts inside out, with the minimum at the largest float and the maximum at its negative, so the
// first Add sets all four sides. Empty relies on that: a single point already counts as not empty.
struct Bounds {
  float minX = std::numeric_limits<float>::max(), minY = minX;
  float maxX = -minX, maxY = -minX;
  void Add(Vec3 p) {
    minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
  }
  bool Empty() const { return maxX < minX; }
};

// Takes the four corners of each slot's rectangle, with the pivot as a fraction of the size: pivot
// 0.5 and size 2 give corners at -1 and 1. Slots without a part object are skipped, so the result
// can be empty.
Bounds PoseBounds(const anim::Skeleton& figure) {
  Bounds b;
  for (const anim::Slot& slot : figure.rig().slots) {
    ObjectRef part = figure.PartObject(slot.name);
    if (!part) continue;
    for (float fx : {0.f, 1.f}) {
      for (float fy : {0.f, 1.f}) {
        b.Add(
            part->TransformPoint({(fx - slot.pivot.x) * slot.size.x, (fy - slot.pivot.y) * slot.size.y, 0}));
      }
    }
  }
  return b;
}

// Width over height from the SVG's own size; 1 when it cannot be told.
float Aspect(const fs::path& assets, const std::string& sprite) {
  // With no .svg of that name the text stays empty, the search fails and the aspect is 1. The
  // pattern wants width before height in the same tag and plain numbers, so "200px" does not
  // match.
  std::ifstream in(assets / (sprite + ".svg"));
  std::stringstream text;
  text << in.rdbuf();
  static const std::regex size(R"re(width="([0-9.]+)"[^>]*height="([0-9.]+)")re");
  std::smatch m;
  const std::string s = text.str();
  if (!std::regex_search(s, m, size)) return 1;
  const float w = std::stof(m[1]), h = std::stof(m[2]);
  return h > 0 ? w / h : 1;
}

// An empty animation name stands for the rest pose. The time is a fraction of the clip's duration,
// not seconds.
struct Frame {
  Ref<anim::Skeleton> figure;
  std::string animation;
  float time = 0;
};

// Rounds to three decimals without trailing zeros: 0.33333 becomes 0.333 and 1.5 stays 1.5.
std::string Decimal(float v) {
  std::ostringstream s;
  s << std::round(v * 1000) / 1000;
  return s.str();
}

}  // namespace

Result<void> RenderSheet(const Family& family, const fs::path& assets, const fs::path& png,
                         const SheetOptions& options, std::string& summary) {
  Engine engine;
  engine.resources().SetRoot(assets);
  RenderOptions ro;
  ro.headless = true;
  ro.width = options.width;
  ro.height = options.height;
  ro.clearColor = Color::Rgba8(222, 216, 202);
  RenderSystem& render = engine.AddSystem<RenderSystem>(engine, ro);
  // Tested before any figure is made, so this failure leaves the summary untouched.
  if (!render.Ready()) return Error{"no drawing surface", ErrorKind::kUnavailable};

  // Columns: the widest figure row, or a near-16:9 grid of sprites alone.
  const int frames = std::max(1, options.framesPerAnimation);
  size_t cols = 1;
  std::vector<std::vector<std::string>> animations;
  {
    // The rigs are read once here for their animation names; the figures below share them.
    engine.BeginCreation();
    std::vector<Ref<anim::Skeleton>> probes;
    for (const std::string& rig : family.rigs) {
      ObjectRef o = engine.CreateObject("Probe");
      Ref<anim::Skeleton> s = o->AddComponent<anim::Skeleton>();
      s->rigPath = rig;
      probes.push_back(s);
    }
    engine.EndCreation();
    for (const Ref<anim::Skeleton>& s : probes) {
      std::vector<std::string> names;
      for (const auto& [name, clip] : s->rig().animations) names.push_back(name);
      // The extra one is the rest pose: three animations of four frames need 13 columns.
      cols = std::max(cols, 1 + names.size() * static_cast<size_t>(frames));
      animations.push_back(std::move(names));
      engine.Destroy(s->Object());
    }
  }
  if (family.rigs.empty()) {
    // Keeps cells roughly square: 8 sprites at 16:9 give the root of 14.2, rounded up to 4 columns
    // and so 2 rows.
    cols = static_cast<size_t>(std::ceil(std::sqrt(static_cast<float>(family.sprites.size()) * kViewAspect)));
    cols = std::max<size_t>(1, cols);
  }
  if (options.columns > 0) cols = std::min(cols, static_cast<size_t>(options.columns));
  // A figure's frames wrap onto further rows when they are more than the columns.
  std::vector<size_t> firstRow;
  size_t rigRows = 0;
  for (const std::vector<std::string>& names : animations) {
    firstRow.push_back(rigRows);
    // Division rounded up: 13 frames in 5 columns take 3 rows.
    rigRows += (1 + names.size() * static_cast<size_t>(frames) + cols - 1) / cols;
  }
  const size_t spriteRows = (family.sprites.size() + cols - 1) / cols;
  // At least one row, so an empty family does not divide by zero below.
  const size_t rows = std::max<size_t>(1, rigRows + spriteRows);
  const float viewH = 2 * Camera::kDefaultHalfHeight, viewW = viewH * kViewAspect;
  const float cellW = viewW / static_cast<float>(cols), cellH = viewH / static_cast<float>(rows);
  // Row 0 is at the top and column 0 at the left. In a view 16 wide with 4 columns, column 0 is
  // centred at -8 + 4 * 0.5 = -6.
  auto cellCentre = [&](size_t row, size_t col) {
    return Vec3{-viewW / 2 + cellW * (static_cast<float>(col) + 0.5f),
                viewH / 2 - cellH * (static_cast<float>(row) + 0.5f), 5};
  };

  ObjectRef camera = engine.CreateObject(Camera::kMainName);
  camera->AddComponent<Camera>();

  engine.BeginCreation();
  std::vector<std::vector<Frame>> rowsOfFrames;
  for (size_t r = 0; r < family.rigs.size(); ++r) {
    std::vector<Frame> row;
    auto add = [&](std::string animation, float time) {
      ObjectRef o = engine.CreateObject(family.rigs[r]);
      Ref<anim::Skeleton> s = o->AddComponent<anim::Skeleton>();
      s->rigPath = family.rigs[r];
      o->AddComponent<EventSink>();
      row.push_back({s, std::move(animation), time});
    };
    add("", 0);
    for (const std::string& name : animations[r]) {
      // Four frames fall at 0.25, 0.5, 0.75 and 1 of the clip, so the last shows its end.
      for (int f = 0; f < frames; ++f) add(name, static_cast<float>(f + 1) / static_cast<float>(frames));
    }
    rowsOfFrames.push_back(std::move(row));
  }
  engine.EndCreation();

  for (size_t r = 0; r < rowsOfFrames.size(); ++r) {
    std::vector<Frame>& row = rowsOfFrames[r];
    // Posed first, at the origin: the row's scale fits every frame, the stretched-out ones too.
    Bounds b;
    for (Frame& f : row) {
      f.figure->SetDriven(true);
      if (!f.animation.empty() && f.figure->SetAnimation(0, f.animation, false)) {
        const anim::Clip* clip = f.figure->rig().Animation(f.animation);
        // One step covers the whole way: a 2 s clip at 0.75 advances by 1.5 s.
        f.figure->Advance(clip ? clip->duration * f.time : 0);
      }
      const Bounds fb = PoseBounds(*f.figure);
      // An empty box must be left out, since its corners would stretch the union to the float
      // limits.
      if (!fb.Empty()) b.Add({fb.minX, fb.minY, 0}), b.Add({fb.maxX, fb.maxY, 0});
    }
    // The floor of 0.01 keeps a flat figure from dividing by zero in the scale.
    const float bw = b.Empty() ? 1 : std::max(0.01f, b.maxX - b.minX);
    const float bh = b.Empty() ? 1 : std::max(0.01f, b.maxY - b.minY);
    const float k = std::min(cellW * kFill / bw, cellH * kFill / bh);
    const float cx = b.Empty() ? 0 : (b.minX + b.maxX) / 2, cy = b.Empty() ? 0 : (b.minY + b.maxY) / 2;
    for (size_t c = 0; c < row.size(); ++c) {
      SceneObject& o = *row[c].figure->Object();
      o.SetLocalScale({k, k});
      const Vec3 at = cellCentre(firstRow[r] + c / cols, c % cols);
      // Puts the centre of the row's bounds on the cell's centre. With k 0.5, cx 2 and a cell at
      // 3, the figure goes to 2, and its centre lands on 2 + 0.5 * 2 = 3.
      o.SetPosition({at.x - k * cx, at.y - k * cy, at.z});
    }
    for (size_t a = 0; a < animations[r].size(); ++a) {
      const anim::Clip* clip = row.front().figure->rig().Animation(animations[r][a]);
      if (!clip) continue;
      summary += family.rigs[r] + " " + animations[r][a] + " " + Decimal(clip->duration) + " s";
      // Appended piece by piece: GCC 12 misreads chained temporaries here under -O2 (-Wrestrict).
      for (const anim::Event& e : clip->events) {
        summary += ' ';
        summary += e.name;
        if (e.argument) {
          summary += '(';
          summary += std::to_string(*e.argument);
          summary += ')';
        }
        summary += '@';
        summary += Decimal(e.time);
      }
      summary += "\n";
    }
  }

  for (size_t i = 0; i < family.sprites.size(); ++i) {
    const std::string& sprite = family.sprites[i];
    const float aspect = Aspect(assets, sprite);
    float w = cellW * kFill, h = w / aspect;
    // Width is tried first and height takes over when it overflows: a square sprite in a 4 by 2
    // space ends as 2 by 2.
    if (h > cellH * kFill) h = cellH * kFill, w = h * aspect;
    ObjectRef o = engine.CreateObject(sprite);
    o->SetPosition(cellCentre(rigRows + i / cols, i % cols));
    o->AddComponent<SpriteRenderer>(sprite, Vec2{w, h});
  }

  render.DrawFrame();
  return render.SaveScreenshot(png);
}

}  // namespace ak::tools
