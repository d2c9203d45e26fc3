/*
 * Float colours with component-wise tinting and conversion to and from 8-bit channels.
 */
#pragma once
#include <algorithm>
#include <cstdint>

namespace ak {

// A tint, straight (not premultiplied) alpha, components in [0, 1].
struct Color {
  float r = 1, g = 1, b = 1, a = 1;

  friend Color operator*(Color x, Color y) { return {x.r * y.r, x.g * y.g, x.b * y.b, x.a * y.a}; }
  friend bool operator==(Color, Color) = default;
  static Color White() { return {1, 1, 1, 1}; }
  static Color Black() { return {0, 0, 0, 1}; }
  static Color Rgba8(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    return {r / 255.f, g / 255.f, b / 255.f, a / 255.f};
  }
  // Clamping keeps the cast in range, and the added half rounds to nearest: 0.5 gives 127.5 + 0.5
  // = 128.
  static uint8_t To8(float v) { return static_cast<uint8_t>(std::clamp(v, 0.f, 1.f) * 255.f + 0.5f); }
};

}  // namespace ak
