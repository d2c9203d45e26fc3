#pragma once
// 2D affine maps: world and canvas layouts compose these, drawing reads them back.
#include <cmath>
#include <numbers>

#include "platform/core/math.h"
#include "platform/core/sim_math.h"

namespace ak {

struct Affine2 {
  // x' = a*x + c*y + tx, y' = b*x + d*y + ty
  float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

  static Affine2 Translate(Vec2 t) { return {1, 0, 0, 1, t.x, t.y}; }
  static Affine2 Scale(Vec2 s) { return {s.x, 0, 0, s.y, 0, 0}; }
  // Counter-clockwise with y up.
  static Affine2 Rotate(float degrees) {
    float r = degrees * std::numbers::pi_v<float> / 180.f;
    auto [sn, cs] = sim::SinCos(r);
    return {cs, sn, -sn, cs, 0, 0};
  }
  // Translate, then rotate, then scale, as a scene object's transform does.
  static Affine2 Trs(Vec2 t, float degrees, Vec2 s) { return Translate(t) * Rotate(degrees) * Scale(s); }

  Vec2 Apply(Vec2 p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
  Vec2 ApplyVector(Vec2 v) const { return {a * v.x + c * v.y, b * v.x + d * v.y}; }
  float Determinant() const { return a * d - b * c; }
  bool Invertible() const { return std::fabs(Determinant()) > 1e-12f; }
  // Only meaningful when Invertible().
  Affine2 Inverse() const {
    float det = Determinant();
    Affine2 r{d / det, -b / det, -c / det, a / det, 0, 0};
    Vec2 t = r.ApplyVector({tx, ty});
    r.tx = -t.x;
    r.ty = -t.y;
    return r;
  }

  friend Affine2 operator*(const Affine2& m, const Affine2& n) {
    return {m.a * n.a + m.c * n.b, m.b * n.a + m.d * n.b,          m.a * n.c + m.c * n.d,
            m.b * n.c + m.d * n.d, m.a * n.tx + m.c * n.ty + m.tx, m.b * n.tx + m.d * n.ty + m.ty};
  }
};

}  // namespace ak
