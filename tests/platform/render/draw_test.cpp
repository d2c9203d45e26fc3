#include <gtest/gtest.h>

#include <thread>

#include <chrono>

#include "platform/render/material.h"
#include "platform/render/sprite_renderer.h"
#include "tests/platform/render/render_fixture.h"

namespace ak::test {
namespace {

// The object takes the sprite's name, so a test can look it up again with Find("red").
ObjectRef MakeSprite(Engine& engine, const std::string& sprite, Vec3 at, Vec2 size = {2, 2}, int order = 0) {
  ObjectRef o = engine.CreateObject(sprite);
  o->SetPosition(at);
  auto r = o->AddComponent<SpriteRenderer>("Objects/" + sprite, size);
  r->SetOrder(order);
  return o;
}

struct OrderCase {
  const char* name;
  float zFirst;
  int orderFirst;
  float zSecond;
  int orderSecond;
  uint32_t expected;  // colour where the two overlap; the first is red, the second blue
};

class DrawOrder : public RenderTest, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(DrawOrder, NearerOrLaterDrawsOnTop) {
  const OrderCase& c = GetParam();
  RenderSystem& render = MakeRenderer();
  MakeSprite(engine, "red", {0, 0, c.zFirst}, {2, 2}, c.orderFirst);
  MakeSprite(engine, "blue", {0.5f, 0, c.zSecond}, {2, 2}, c.orderSecond);
  Step();
  // Red spans x -1..1 and blue -0.5..1.5. So 0.25 lies in both, while -0.75 below is red alone and
  // 1.25 blue alone.
  auto [x, y] = PixelOf(0.25f, 0);
  EXPECT_EQ(render.ReadPixel(x, y), c.expected);
  // Outside the overlap each shows its own colour, whatever the order.
  auto [lx, ly] = PixelOf(-0.75f, 0);
  auto [rx, ry] = PixelOf(1.25f, 0);
  EXPECT_EQ(render.ReadPixel(lx, ly), kRed);
  EXPECT_EQ(render.ReadPixel(rx, ry), kBlue);
}

// The smaller z is nearer and wins first, then the higher order, then the later creation. In
// DepthBeatsOrder red at z 1 stays in front of blue at z 5, although blue's order is 9 against 0.
INSTANTIATE_TEST_SUITE_P(Cases, DrawOrder,
                         ::testing::Values(OrderCase{"FartherFirstDrawnBehind", 5, 0, 1, 0, kBlue},
                                           OrderCase{"NearerFirstStaysInFront", 1, 0, 5, 0, kRed},
                                           OrderCase{"EqualDepthKeepsCreationOrder", 2, 0, 2, 0, kBlue},
                                           OrderCase{"EqualDepthHigherOrderInFront", 2, 3, 2, 1, kRed},
                                           OrderCase{"DepthBeatsOrder", 1, 0, 5, 9, kRed}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RenderTest, TransformTintFlipAndVisibility) {
  RenderSystem& render = MakeRenderer();
  ObjectRef parent = engine.CreateObject("parent");
  parent->SetPosition({3, 1, 0});
  parent->SetLocalScale({2, 2});
  ObjectRef child = MakeSprite(engine, "green", {0, 0, 0}, {1, 1});
  child->SetParent(parent, false);
  child->SetLocalPosition({1, 0, 0});  // world (5, 1), 2 units wide
  // With the pivot at its corner the child covers x 5..7 and y 1..3. A centred pivot would give
  // 4..6 and 0..2, which is why (4.5, 1.5) must not be green.
  child->GetComponent<SpriteRenderer>()->SetPivot({0, 0});
  ObjectRef hidden = MakeSprite(engine, "red", {-3, 0, -1}, {1, 1});
  hidden->GetComponent<SpriteRenderer>()->SetVisible(false);
  ObjectRef tinted = MakeSprite(engine, "red", {-3, -2, 0}, {1, 1});
  // The tint multiplies each channel: (1, 0, 0) times (0, 1, 1) leaves nothing but the alpha.
  tinted->GetComponent<SpriteRenderer>()->SetColor({0, 1, 1, 1});  // red times cyan: black
  Step();
  auto at = [&](float x, float y) {
    auto [px, py] = PixelOf(x, y);
    return render.ReadPixel(px, py);
  };
  EXPECT_EQ(at(6.5f, 2.5f), kGreen);            // pivot at the bottom left, scaled by the parent
  EXPECT_NE(at(4.5f, 1.5f), kGreen);            // left of the pivot: nothing
  EXPECT_NE(at(-3, 0), kRed);                   // hidden
  EXPECT_EQ(at(-3, -2), uint32_t{0x000000ff});  // tinted
  // The hidden sprite is left out of the draw list altogether, so only the child and the tinted
  // one count.
  ASSERT_EQ(render.DrawList().size(), 2u);
}

TEST_F(RenderTest, MirroredParentReversesItsChildrensTurn) {
  RenderSystem& render = MakeRenderer();
  ObjectRef parent = engine.CreateObject("facingLeft");
  parent->SetLocalScale({-1, 1});
  ObjectRef arm = MakeSprite(engine, "green", {0, 0, 0}, {2, 0.5f});
  arm->SetParent(parent, false);
  arm->SetLocalPosition({1, 0, 0});
  arm->SetLocalRotation(90);  // turned up from its pivot; the mirror must not turn it down
  // The pivot is the middle of the arm's left edge, so turned by 90 degrees it rises from (1, 0)
  // to y 2, and the mirror moves it to x -1. Green at (-1, -1.5) would mean the turn was reversed
  // wrongly, green at (1, 1.5) that the mirror was ignored.
  arm->GetComponent<SpriteRenderer>()->SetPivot({0, 0.5f});
  Step();
  auto at = [&](float x, float y) {
    auto [px, py] = PixelOf(x, y);
    return render.ReadPixel(px, py);
  };
  EXPECT_EQ(at(-1, 1.5f), kGreen);
  EXPECT_NE(at(-1, -1.5f), kGreen);
  EXPECT_NE(at(1, 1.5f), kGreen);
}

TEST_F(RenderTest, SharedMaterialChangesEveryUser) {
  RenderSystem& render = MakeRenderer();
  MaterialPtr shared = MakeMaterial("Objects/red", "Flag");
  ObjectRef a = MakeSprite(engine, "blue", {-3, 0, 0}, {1, 1});
  ObjectRef b = MakeSprite(engine, "blue", {3, 0, 0}, {1, 1});
  MakeSprite(engine, "blue", {0, 2, 0}, {1, 1});
  // The shared material's texture takes the place of the sprite's own blue image.
  a->GetComponent<SpriteRenderer>()->SetSharedMaterial(shared);
  b->GetComponent<SpriteRenderer>()->SetSharedMaterial(shared);
  auto at = [&](float x, float y) {
    auto [px, py] = PixelOf(x, y);
    return render.ReadPixel(px, py);
  };
  Step();
  EXPECT_EQ(at(-3, 0), kRed);
  EXPECT_EQ(at(3, 0), kRed);
  // One change on the material reaches both users at the next frame, with no call on either
  // renderer.
  shared->SetTexture("Objects/green");
  Step();
  EXPECT_EQ(at(-3, 0), kGreen);
  EXPECT_EQ(at(3, 0), kGreen);
  EXPECT_EQ(at(0, 2), kBlue);  // its own sprite, not on the material
}

TEST_F(RenderTest, BrokenOrMissingImageIsOneErrorAndAPlaceholder) {
  assets.Write("Objects/broken.svg", "this is not an svg <<<");
  RenderSystem& render = MakeRenderer();
  MakeSprite(engine, "broken", {-3, 0, 0});
  MakeSprite(engine, "missing", {3, 0, 0});
  // Several frames are run to show that a failed image is reported once and not again each time it
  // is drawn.
  Step(3);
  auto isChecker = [&](float x, float y) {
    auto [px, py] = PixelOf(x, y);
    // An unreadable pixel becomes 0, which is neither checker colour, so it fails the check.
    uint32_t c = render.ReadPixel(px, py).value_or(0);
    return c == 0xff00ffff || c == 0x140014ff;
  };
  EXPECT_TRUE(isChecker(-3, 0));
  EXPECT_TRUE(isChecker(3, 0));
  auto errors = Errors();
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_NE(errors[0].find("broken.svg"), std::string::npos) << errors[0];
  EXPECT_NE(errors[1].find("\"Objects/missing\""), std::string::npos) << errors[1];
}

TEST_F(RenderTest, SvgRasterisedAtTheSizeDrawn) {
  RenderSystem& render = MakeRenderer();
  MakeSprite(engine, "red", {0, 0, 0}, {6, 6});  // 100 pixels across at 320x180
  Step();
  ASSERT_EQ(render.Textures()->Count(), 1u);
  // Four bytes per pixel: 100 x 100 gives 40,000 bytes, and half the scale later gives 50 x 50, or
  // 10,000.
  EXPECT_EQ(render.Textures()->Bytes(), size_t{100 * 100 * 4});
  EXPECT_EQ(render.ReadPixel(160, 90), kRed);
  // A size drawn no more is dropped after a while; the size in use stays.
  engine.Find("red")->SetLocalScale({0.5f, 0.5f});
  Step(40);
  ASSERT_EQ(render.Textures()->Count(), 1u);
  EXPECT_EQ(render.Textures()->Bytes(), size_t{50 * 50 * 4});
  // Raster sizes are held between 4 and 4096 pixels, however small or large the request.
  EXPECT_EQ(TextureCache::RasterStep(2), 4);
  EXPECT_EQ(TextureCache::RasterStep(99999), 4096);
}

// A sprite drawn from a kept picture of it is not asked for while the picture serves: its
// latest size outlasts the others, so it is not rasterised again when it is.
TEST_F(RenderTest, ALatestSizeOutlastsTheOthers) {
  RenderSystem& render = MakeRenderer();
  TextureCache& cache = *render.Textures();
  auto sizes = [&] { return cache.Bytes() / 4; };
  cache.Get("Objects/red", 20, 20);
  cache.Get("Objects/blue", 10, 10);
  // Each Trim ages what has not been asked for since. The first limit applies to an image's older
  // sizes, the second to its latest one.
  cache.Trim(2, 10);
  cache.Get("Objects/red", 30, 30);
  int64_t loads = cache.Loads();
  // Five more trims pass the limit of 2 but not that of 10. Red at 20 x 20 goes, and 900 + 100
  // pixels remain.
  for (int i = 0; i < 5; ++i) cache.Trim(2, 10);
  EXPECT_EQ(sizes(), size_t{30 * 30 + 10 * 10});  // red's older size went, each latest stayed
  cache.Get("Objects/red", 30, 30);
  cache.Get("Objects/blue", 10, 10);
  EXPECT_EQ(cache.Loads(), loads);
  // Eleven trims without a request pass the longer limit too, so even the latest sizes go and the
  // next Get has to load again.
  for (int i = 0; i < 11; ++i) cache.Trim(2, 10);
  EXPECT_EQ(cache.Count(), 0u);
  cache.Get("Objects/red", 30, 30);
  EXPECT_EQ(cache.Loads(), loads + 1);
}

// With a frame budget, what is not rasterised in time is drawn from another size of it or
// not at all, the frame knows it is incomplete, and a later frame gets the image the workers
// made; without one, every image comes at once.
TEST_F(RenderTest, AFrameBudgetLeavesTheRasterisingToTheWorkers) {
  RenderSystem& render = MakeRenderer();
  TextureCache& cache = *render.Textures();
  cache.SetFrameBudget(0.0);
  EXPECT_EQ(cache.Get("Objects/red", 40, 40), nullptr) << "nothing of it yet";
  EXPECT_FALSE(cache.FrameComplete());
  cache.Trim();
  EXPECT_TRUE(cache.FrameComplete()) << "each frame counts anew";
  TexturePtr red;
  cache.SetFrameBudget(2.0);
  for (int frame = 0; frame < 2000 && !red; ++frame) {
    red = cache.Get("Objects/red", 40, 40);
    cache.Trim();
    if (!red) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(red);
  EXPECT_EQ(red->Width(), 40);
  EXPECT_FALSE(red->IsPlaceholder());
  // Another size, not ready: the one it has stands in, drawn scaled.
  cache.SetFrameBudget(0.0);
  EXPECT_EQ(cache.Get("Objects/red", 80, 80), red);
  EXPECT_FALSE(cache.FrameComplete());
  cache.Trim();
  // Unbudgeted, the frame waits for it.
  cache.SetFrameBudget(std::nullopt);
  EXPECT_EQ(cache.Get("Objects/red", 80, 80)->Width(), 80);
  EXPECT_TRUE(cache.FrameComplete());
}

// Opaque images are known as such, so they can be copied without blending.
TEST_F(RenderTest, OpaqueImagesAreKnown) {
  assets.Write("Objects/clear.svg",
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\"><rect width=\"8\" "
               "height=\"8\" fill=\"#ff0000\" fill-opacity=\"0.5\"/></svg>");
  RenderSystem& render = MakeRenderer();
  EXPECT_TRUE(render.Textures()->Get("Objects/red", 16, 16)->Opaque());
  EXPECT_FALSE(render.Textures()->Get("Objects/clear", 16, 16)->Opaque());
  EXPECT_FALSE(render.Textures()->Get("Objects/missing", 16, 16)->Opaque());  // the placeholder
}

TEST_F(RenderTest, ScreenshotsEveryInterval) {
  ScratchDir shots;
  RenderOptions o;
  o.screenshotEvery = 0.5;
  // The test does not create this folder itself; it has to exist by the time the files are listed.
  o.screenshotDir = shots.path() / "out";
  RenderSystem& render = MakeRenderer(kWidth, kHeight, o);
  MakeSprite(engine, "red", {0, 0, 0});
  StepSeconds(1.2);
  EXPECT_EQ(render.ScreenshotCount(), 3);  // at 0, 0.5 and 1 s
  int files = 0;
  for (const auto& f : std::filesystem::directory_iterator(o.screenshotDir)) {
    std::ifstream in(f.path(), std::ios::binary);
    // A PNG starts with an 8-byte signature, then the IHDR chunk's length and type, 4 bytes each,
    // so width fills bytes 16 to 19 and height 20 to 23. The low two bytes are enough for sizes
    // below 65536: a width of 320 is stored as 0, 0, 1, 64.
    unsigned char head[24] = {};
    in.read(reinterpret_cast<char*>(head), sizeof head);
    EXPECT_EQ(head[1], 'P');
    // IHDR width and height, big-endian
    EXPECT_EQ((head[18] << 8) | head[19], kWidth);
    EXPECT_EQ((head[22] << 8) | head[23], kHeight);
    ++files;
  }
  EXPECT_EQ(files, 3);
}

}  // namespace
}  // namespace ak::test
