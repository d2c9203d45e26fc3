#pragma once
// Drawing a sprite through its map to window pixels, and drawing a sprite group as one
// picture of all its members, made once per look and kept in GroupPictures.
#include <cstddef>

#include "platform/render/affine.h"
#include "platform/render/frame_sprites.h"
#include "platform/render/group_pictures.h"

namespace ak {

class Painter;
class SceneObject;
class SpriteRenderer;

void DrawSprite(Painter& painter, const SpriteRenderer& sprite, const Affine2& toWindow);

class GroupDrawer {
 public:
  GroupDrawer(Painter& painter, GroupPictures& pictures) : painter_(painter), pictures_(pictures) {}

  // False (nothing drawn) when the group must be drawn by its members instead.
  bool Draw(const SceneObject& object, const FrameSprites::Member* members, size_t count,
            const Affine2& toWindow);

 private:
  // The members drawn through `onScreen` (the group's map less its place) into a picture.
  const GroupPicture* Make(const FrameSprites::Member* members, size_t count, const Affine2& onScreen);

  Painter& painter_;
  GroupPictures& pictures_;
  GroupPictures::Key key_;  // kept, so keying allocates nothing
};

}  // namespace ak
