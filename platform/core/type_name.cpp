/*
 * Turns a std::type_info into a short readable name: the ABI's name is demangled, then cut after
 * the last "::" that stands outside template arguments.
 */
#include "platform/core/type_name.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace ak {

std::string SimpleTypeName(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  // A failed demangle falls back to the raw name.
  std::string name = (status == 0 && demangled) ? demangled.get() : type.name();
  // Cut the namespaces, but not inside template arguments.
  int depth = 0;
  size_t start = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    char ch = name[i];
    if (ch == '<') ++depth;
    if (ch == '>') --depth;
    // "ak::Box<ak::Key>" gives "Box<ak::Key>".
    if (depth == 0 && ch == ':' && i + 1 < name.size() && name[i + 1] == ':') start = i + 2;
  }
  return name.substr(start);
}

}  // namespace ak
