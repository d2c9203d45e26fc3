#pragma once
// Tables in their JSON text form: a top-level array of row objects keyed by field name.
#include <string>
#include <string_view>
#include <vector>

#include "data/records.h"
#include "platform/core/result.h"
#include "platform/json/json.h"
#include "platform/json/json_row_reader.h"

namespace ak {

class JsonHelper {
 public:
  template <class T>
  struct Wrapper {
    std::vector<T> items;
  };

  // The array is read as the "items" of a wrapper object, so the text goes in unchanged.
  template <class T>
  static Result<std::vector<T>> FromJson(std::string_view json) {
    static constexpr std::string_view kOpen = "{ \"items\": ";
    std::string text;
    text.reserve(kOpen.size() + json.size() + 1);
    text += kOpen;
    text += json;
    text += '}';
    Wrapper<T> wrapper;
    AK_TRY_VOID(json::ReadObjectArray(
        text, "items",
        [&](json::RowReader& v) {
          T row;
          Fields(v, row);
          wrapper.items.push_back(std::move(row));
        },
        json::Wrapping{kOpen.size(), 1}, [&](size_t rows) { wrapper.items.reserve(rows); }));
    return std::move(wrapper.items);
  }

  template <class T>
  static std::string ToJson(const std::vector<T>& array, bool prettyPrint = false) {
    return json::WriteObjectArray(
        "items", array.size(),
        [&](size_t i, json::FieldVisitor& v) {
          T copy = array[i];
          Fields(v, copy);
        },
        prettyPrint);
  }
};

}  // namespace ak
