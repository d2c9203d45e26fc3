#include "data/run_id.h"

#include <random>

namespace ak {

namespace {
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";
constexpr size_t kLength = 32;
constexpr size_t kShortest = 16, kLongest = 64;
}  // namespace

std::string NewRunId() {
  std::random_device source;
  std::uniform_int_distribution<size_t> pick(0, kAlphabet.size() - 1);
  std::string id;
  id.reserve(kLength);
  for (size_t i = 0; i < kLength; ++i) id += kAlphabet[pick(source)];
  return id;
}

bool IsRunId(std::string_view text) {
  if (text.size() < kShortest || text.size() > kLongest) return false;
  return text.find_first_not_of(kAlphabet) == std::string_view::npos;
}

}  // namespace ak
