/*
 * Draws each character of a run id independently and uniformly from the protocol's alphabet, with
 * the length checked against the protocol's limits at compile time.
 */
#include "data/run_id.h"

#include <random>

#include "protocol/protocol.h"

namespace ak {

namespace {
constexpr std::string_view kAlphabet = protocol::kRunIdAlphabet;
constexpr size_t kLength = 32;
static_assert(kLength >= protocol::kRunIdShortest && kLength <= protocol::kRunIdLongest);
}  // namespace

std::string NewRunId() {
  std::random_device source;
  // Both bounds are inclusive, hence the size minus one.
  std::uniform_int_distribution<size_t> pick(0, kAlphabet.size() - 1);
  std::string id;
  id.reserve(kLength);
  for (size_t i = 0; i < kLength; ++i) id += kAlphabet[pick(source)];
  return id;
}

}  // namespace ak
