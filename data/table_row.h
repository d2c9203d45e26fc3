#pragma once
// A row of a loaded table by index. Tables come from files: a row that is not there is one
// error line per table and run, and the caller goes on without it.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/core/engine.h"

namespace ak {

template <class T>
const T* TableRow(const std::vector<T>& table, int32_t index, const char* path) {
  if (index >= 0 && static_cast<size_t>(index) < table.size()) return &table[static_cast<size_t>(index)];
  static uint64_t epoch = 0;
  static std::set<std::string> reported;
  if (Engine::Current().Epoch() != epoch) {
    epoch = Engine::Current().Epoch();
    reported.clear();
  }
  if (reported.insert(path).second) {
    LogError("table \"" + std::string(path) + "\" has no row " + std::to_string(index) + " (it has " +
             std::to_string(table.size()) + ")");
  }
  return nullptr;
}

}  // namespace ak
