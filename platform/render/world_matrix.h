#pragma once
// An object's full local-to-world map. Summing rotations and multiplying scales down the
// tree (as the world rotation and scale do) is wrong under a mirrored parent, where a
// child's turn reverses; drawing composes the matrices instead.
#include "platform/core/object.h"
#include "platform/render/affine.h"

namespace ak {

Affine2 LocalToWorldMatrix(const SceneObject& object);

}  // namespace ak
