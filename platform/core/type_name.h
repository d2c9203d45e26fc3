#pragma once
#include <string>
#include <typeinfo>

namespace ak {

// The class's own name without namespaces, as log lines show it.
std::string SimpleTypeName(const std::type_info& type);

template <class T>
std::string SimpleTypeName() {
  return SimpleTypeName(typeid(T));
}

}  // namespace ak
