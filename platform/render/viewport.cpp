#include "platform/render/viewport.h"

#include <algorithm>

#include "platform/render/camera.h"

namespace ak {

Viewport FitView(int windowWidth, int windowHeight, ViewFit fit) {
  Viewport v;
  v.windowWidth = std::max(windowWidth, 1);
  v.windowHeight = std::max(windowHeight, 1);
  v.fit = fit;
  // Both fits scale the same way; they differ only in whether the margins are barred.
  v.scale = std::min(v.windowWidth / kReferenceWidth, v.windowHeight / kReferenceHeight);
  v.offset = {(v.windowWidth - kReferenceWidth * v.scale) / 2,
              (v.windowHeight - kReferenceHeight * v.scale) / 2};
  return v;
}

}  // namespace ak
