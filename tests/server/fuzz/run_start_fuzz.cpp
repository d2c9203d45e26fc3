// libFuzzer target for RunStart.php's form: no body may crash its reading, and what it takes
// is a well-formed user, one of the two platforms and a character in range.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "run_start_form.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const ak::server::Limits limits;
  auto form = ak::server::parse_form(text);
  if (!form) return 0;
  auto run = ak::server::read_run_start(*form, limits);
  if (!run) {
    if (run.error().message.empty()) std::abort();
    return 0;
  }
  if (!ak::server::check_user_id(run->user_id, limits)) std::abort();
  if (run->platform != "desktop" && run->platform != "android") std::abort();
  if (run->character < 0 || run->character > ak::server::kMostCharacters) std::abort();
  return 0;
}
