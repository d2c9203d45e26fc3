// Sprite groups drawn as one kept picture: the picture looks as its parts do, a look seen
// before is reused, anything that shows makes a new one, and the pictures keep to their
// memory bound.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/render/group_pictures.h"
#include "platform/render/sprite_group.h"
#include "platform/render/sprite_renderer.h"
#include "tests/platform/render/render_fixture.h"

namespace ak::test {
namespace {

// Base for the tests that draw: MakeFigure fills root, red and blue, so a test can change one
// part, or move the whole, after a frame has been drawn.
class GroupTest : public RenderTest {
 protected:
  // A figure of a turned red part with an unturned blue one over it; 6 units is 100 pixels,
  // so the root sits on a whole pixel and the picture lands exactly where the parts would.
  void MakeFigure(bool grouped = true) {
    root = engine.CreateObject("figure");
    root->SetPosition({0, 0, 1});
    // Without the group the same two renderers are drawn singly, which gives the frame a picture
    // is compared with.
    if (grouped) root->AddComponent<SpriteGroup>();
    ObjectRef bone = engine.CreateObject("bone", root);
    bone->SetLocalRotation(30);
    ObjectRef back = engine.CreateObject("back", bone);
    back->SetLocalPosition({0, 0, 0});
    red = back->AddComponent<SpriteRenderer>("Objects/red", Vec2{3, 1.2f});
    ObjectRef front = engine.CreateObject("front", root);
    // The small negative z puts blue just in front of red: 0.999 in the world against red's 1.
    front->SetLocalPosition({0.6f, 0.6f, -0.001f});
    blue = front->AddComponent<SpriteRenderer>("Objects/blue", Vec2{1.2f, 1.2f});
  }
  // Pixels go in row by row, so the same index in two frames is the same place. One that can't be
  // read becomes 0, which no opaque colour equals, its alpha being 0xff.
  std::vector<uint32_t> Frame(RenderSystem& render) {
    std::vector<uint32_t> px;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) px.push_back(render.ReadPixel(x, y).value_or(0));
    return px;
  }
  uint32_t At(RenderSystem& render, float x, float y) {
    auto [px, py] = PixelOf(x, y);
    return render.ReadPixel(px, py).value_or(0);
  }
  ObjectRef root;
  Ref<SpriteRenderer> red, blue;
};

// The largest difference in a single 8-bit channel, not their sum: 0xff0000ff against 0xfd0003ff
// differs by 2 and 3 and gives 3.
int ChannelsApart(uint32_t a, uint32_t b) {
  int most = 0;
  for (int s = 0; s < 32; s += 8) {
    int d = static_cast<int>((a >> s) & 0xff) - static_cast<int>((b >> s) & 0xff);
    most = std::max(most, d < 0 ? -d : d);
  }
  return most;
}

TEST_F(GroupTest, APictureLooksAsItsPartsDo) {
  RenderSystem& render = MakeRenderer();
  MakeFigure(false);
  Step();
  std::vector<uint32_t> parts = Frame(render);
  // The first figure has to go before the grouped one is built in the same place, or the second
  // frame would show both.
  engine.Destroy(root);
  Step();
  MakeFigure(true);
  Step();
  ASSERT_NE(render.Pictures(), nullptr);
  EXPECT_EQ(render.Pictures()->Made(), 1);
  std::vector<uint32_t> picture = Frame(render);
  int off = 0, coloured = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    off += ChannelsApart(parts[i], picture[i]) > 2;
    // Two empty frames would agree as well, so pixels of a pure part colour are counted to prove
    // that something was drawn.
    coloured += parts[i] == kRed || parts[i] == kBlue;
  }
  EXPECT_GT(coloured, 1000);  // the red part's 50 x 20 pixels and the blue one's
  EXPECT_EQ(off, 0);
}

TEST_F(GroupTest, AnUnchangedLookIsDrawnFromItsPictureWhereverTheGroupIs) {
  RenderSystem& render = MakeRenderer();
  MakeFigure();
  Step(3);
  EXPECT_EQ(render.Pictures()->Made(), 1);
  // A move by whole pixels, 50 left and 25 up, so the parts meet the pixel grid as before and the
  // look stays the same.
  root->SetPosition({-3, 1.5f, 1});
  Step();
  EXPECT_EQ(render.Pictures()->Made(), 1);
  EXPECT_EQ(At(render, -3 + 0.6f, 1.5f + 0.6f), kBlue);
  EXPECT_EQ(At(render, 0.6f, 0.6f), 0x181a20ffu);  // nothing left where it was
}

struct Change {
  const char* name;
  std::function<void(SpriteRenderer& red, SpriteRenderer& blue, SceneObject& root)> apply;
  // The point read stays at (0.6, 0.6) even when the change moves blue away. Red lies under it:
  // turned back by 30 degrees the point is about (0.82, 0.22), within red's half size of 1.5 by
  // 0.6.
  uint32_t blueCentre;  // what the blue part's centre shows after it
};

// GoogleTest finds this by its name and prints the case with it when a test fails.
void PrintTo(const Change& c, std::ostream* os) {
  *os << c.name;
}

class GroupChange : public GroupTest, public ::testing::WithParamInterface<Change> {};

TEST_P(GroupChange, DrawsANewPicture) {
  RenderSystem& render = MakeRenderer();
  MakeFigure();
  Step();
  GetParam().apply(*red, *blue, *root);
  Step();
  EXPECT_EQ(render.Pictures()->Made(), 2);
  // The picture of the old look is still kept beside the new one.
  EXPECT_EQ(render.Pictures()->Count(), 2u);
  EXPECT_EQ(At(render, 0.6f, 0.6f), GetParam().blueCentre);
}

INSTANTIATE_TEST_SUITE_P(
    WhatShows, GroupChange,
    ::testing::Values(
        Change{"sprite",
               [](SpriteRenderer&, SpriteRenderer& b, SceneObject&) { b.SetSprite("Objects/green"); },
               kGreen},
        Change{"tint",
               [](SpriteRenderer&, SpriteRenderer& b, SceneObject&) {
                 // Blue has no red to lose, so the pixel stays as it was; only the count of
                 // pictures made shows that a tint belongs to the look.
                 b.SetColor({0, 1, 1, 1});
               },
               0x0000ffff},
        Change{"tintOfTheOther",
               [](SpriteRenderer& r, SpriteRenderer&, SceneObject&) {
                 r.SetColor({0, 0, 0, 1});
               },
               kBlue},
        Change{"mirror", [](SpriteRenderer&, SpriteRenderer& b, SceneObject&) { b.SetFlipX(true); }, kBlue},
        Change{"hidden", [](SpriteRenderer&, SpriteRenderer& b, SceneObject&) { b.SetVisible(false); }, kRed},
        Change{"partMoved",
               [](SpriteRenderer&, SpriteRenderer& b, SceneObject&) {
                 b.object().SetLocalPosition({-0.6f, 0.6f, -0.001f});
               },
               kRed},
        Change{"scaleOnScreen",
               [](SpriteRenderer&, SpriteRenderer&, SceneObject& root) {
                 // At half size the point is (1.2, 1.2) in the figure: on blue's corner and, at
                 // about 1.64 along red's length, past its end at 1.5. The background shows.
                 root.SetLocalScale({0.5f, 0.5f});
               },
               0x181a20ff}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GroupTest, ATurnedGroupIsDrawnByItsParts) {
  RenderSystem& render = MakeRenderer();
  MakeFigure();
  // Turned before the first frame, so no picture of the upright figure is ever made. The quarter
  // turn takes (0.6, 0.6) to (-0.6, 0.6).
  root->SetLocalRotation(90);
  Step();
  EXPECT_EQ(render.Pictures()->Made(), 0);
  EXPECT_EQ(At(render, -0.6f, 0.6f), kBlue);  // the blue part turned a quarter with it
}

TEST_F(GroupTest, TheGroupDrawsAtItsObjectsDepth) {
  RenderSystem& render = MakeRenderer();
  MakeFigure();
  ObjectRef cover = engine.CreateObject("cover");
  auto green = cover->AddComponent<SpriteRenderer>("Objects/green", Vec2{0.6f, 0.6f});
  // Drawn singly, blue at 0.999 would hide this cover; as a group both parts count as at the
  // root's depth of 1, behind it.
  cover->SetPosition({0.6f, 0.6f, 0.9995f});  // between the parts' depths, but nearer than the group
  Step();
  EXPECT_EQ(At(render, 0.6f, 0.6f), kGreen);
  cover->SetPosition({0.6f, 0.6f, 1.5f});
  Step();
  EXPECT_EQ(At(render, 0.6f, 0.6f), kBlue);
  // The list still holds the parts one by one, farthest first.
  ASSERT_EQ(render.DrawList().size(), 3u);
  EXPECT_EQ(render.DrawList().front(), green);
  EXPECT_EQ(render.DrawList().back(), blue);
}

TurnedPtr Block(int w, int h) {
  std::vector<uint32_t> px(static_cast<size_t>(w) * static_cast<size_t>(h), 0xffff0000u);
  return std::make_shared<const TurnedSprite>(px.data(), w, h, w, true);
}

GroupPictures::Key KeyOf(uint32_t n) {
  return {{n}};
}

TEST(GroupPictures, KeepToTheirBoundDroppingTheLeastRecentlyDrawn) {
  // A picture's cost includes its key, here one 32-bit word.
  size_t one = Block(32, 32)->Bytes() + sizeof(uint32_t);
  GroupPictures pictures(3 * one);
  for (uint32_t i = 0; i < 3; ++i) ASSERT_NE(pictures.Put(KeyOf(i), {Block(32, 32), 0, 0}), nullptr);
  EXPECT_EQ(pictures.Bytes(), 3 * one);
  ASSERT_NE(pictures.Find(KeyOf(0)), nullptr);  // now the most recently drawn
  // The bound was exactly full, so one has to go: key 1, since the Find above made key 0 newer
  // than it.
  pictures.Put(KeyOf(3), {Block(32, 32), 0, 0});
  EXPECT_LE(pictures.Bytes(), pictures.MaxBytes());
  EXPECT_EQ(pictures.Count(), 3u);
  EXPECT_EQ(pictures.Find(KeyOf(1)), nullptr);
  EXPECT_NE(pictures.Find(KeyOf(0)), nullptr);
  EXPECT_NE(pictures.Find(KeyOf(3)), nullptr);
  EXPECT_EQ(pictures.Put(KeyOf(9), {Block(64, 64), 0, 0}), nullptr);  // larger than the bound
  // A lower bound takes effect at once. The Finds above left the order 2, 0, 3 from oldest to
  // newest, so only 3 stays.
  pictures.SetMaxBytes(one);
  EXPECT_EQ(pictures.Count(), 1u);
  EXPECT_NE(pictures.Find(KeyOf(3)), nullptr);
}

TEST(GroupPictures, AFrameMakesOnlyItsShareAndUnusedOnesGo) {
  GroupPictures pictures;
  for (int i = 0; i < GroupPictures::kNewPerFrame; ++i) {
    EXPECT_TRUE(pictures.CanMake());
    pictures.Put(KeyOf(static_cast<uint32_t>(i)), {Block(4, 4), 0, 0});
  }
  EXPECT_FALSE(pictures.CanMake());
  // Trim ends the frame, which gives the next one a fresh share.
  pictures.Trim();
  EXPECT_TRUE(pictures.CanMake());
  // Three frames that draw key 0 alone: its age starts again each time, while the others grow
  // older than the two frames allowed.
  for (int i = 0; i < 3; ++i) {
    pictures.Find(KeyOf(0));
    pictures.Trim(2);
  }
  EXPECT_EQ(pictures.Count(), 1u);
  EXPECT_NE(pictures.Find(KeyOf(0)), nullptr);
}

}  // namespace
}  // namespace ak::test
