#pragma once
// What every fuzz target shares: the input as text, an engine whose log stays quiet (the
// readers log what they skip, and libFuzzer's own report must stay readable), and a stop
// that libFuzzer reports as a crash with the input that caused it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "platform/core/engine.h"

namespace ak::fuzz {

inline std::string_view Text(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

inline void QuietEngine() {
  static std::unique_ptr<Engine> engine = [] {
    auto e = std::make_unique<Engine>();
    e->log().SetStderr(false);
    return e;
  }();
}

[[noreturn]] inline void Broken(const char* property) {
  std::fprintf(stderr, "fuzz: property broken: %s\n", property);
  std::abort();
}

inline void Require(bool holds, const char* property) {
  if (!holds) Broken(property);
}

}  // namespace ak::fuzz
