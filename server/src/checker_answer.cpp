/*
 * Turns a finished checker run into a ReplayCheck. verdict_of looks first at how the process
 * ended, and only a run that exited with code 0 goes on to parse_verdict, which reads the
 * collected output as a single line. The parser is strict: output that does not fit becomes
 * Unreadable with its beginning quoted in the reason, not a half-filled result. Text the checker
 * wrote passes through printable before it lands in a reason. Nothing is shared between calls.
 */
#include "checker_answer.hpp"

#include <charconv>
#include <csignal>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "protocol/form_codec.h"
#include "protocol/protocol.h"

namespace ak::server {
namespace {

ReplayCheck unreadable(std::string reason) {
  ReplayCheck c;
  c.outcome = ReplayCheck::Outcome::Unreadable;
  c.reason = std::move(reason);
  return c;
}

// Fit for a log line: printable bytes only, not too many.
std::string printable(std::string_view text, std::size_t most = 120) {
  std::string out;
  for (char c : text.substr(0, most)) {
    const auto u = static_cast<unsigned char>(c);
    out += (u < 0x20 || u >= 0x7f) ? '?' : c;
  }
  return out;
}

// Takes the text up to the next space off the front of `rest`. An empty field gives nullopt, so
// two spaces in a row make parse_verdict refuse the line.
std::optional<std::string_view> next_field(std::string_view& rest) {
  if (rest.empty()) return std::nullopt;
  std::size_t space = rest.find(' ');
  std::string_view field = rest.substr(0, space);
  rest = space == std::string_view::npos ? std::string_view{} : rest.substr(space + 1);
  if (field.empty()) return std::nullopt;
  return field;
}

// Digits only: a sign or a space is refused. Ten digits always fit in 64 bits, so the bound can be
// tested after parsing: 2147483647 passes, 2147483648 does not.
std::optional<std::int64_t> whole_number(std::string_view text) {
  std::int64_t v = 0;
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v > INT32_MAX) return std::nullopt;
  return v;
}

// The checker's user id: "-" for none, else its bytes percent-encoded.
std::optional<std::string> percent_decode(std::string_view text) {
  if (text == "-") return std::string();
  return protocol::FormDecodeAnySpelling(text);
}

std::string first_line(std::string_view text) {
  return printable(text.substr(0, text.find('\n')));
}

}  // namespace

ReplayCheck parse_verdict(std::string_view out) {
  const ReplayCheck junk = unreadable("checker answered something else: \"" + printable(out, 80) + "\"");
  // An answer cut off before its end lacks the closing newline, so it is not taken for a shorter
  // verdict.
  if (out.empty() || out.back() != '\n') return junk;
  std::string_view line = out.substr(0, out.size() - 1);
  if (line.find('\n') != std::string_view::npos) return junk;
  if (line.starts_with("unreadable ")) {
    std::string_view reason = line.substr(11);
    if (reason.empty()) return junk;
    return unreadable(printable(reason, 400));
  }
  for (auto [word, outcome] :
       {std::pair{std::string_view("mismatch "), ReplayCheck::Outcome::Mismatch},
        std::pair{std::string_view("autoplayed "), ReplayCheck::Outcome::NotAPlayer}}) {
    if (!line.starts_with(word)) continue;
    std::string_view reason = line.substr(word.size());
    if (reason.empty()) return junk;
    // unreadable() serves here only to fill in the reason; the outcome is replaced on the next
    // line.
    ReplayCheck c = unreadable(printable(reason, 400));
    c.outcome = outcome;
    return c;
  }
  std::string_view rest = line;
  if (next_field(rest) != "played") return junk;
  auto ended = next_field(rest);
  auto wave = next_field(rest);
  auto score = next_field(rest);
  auto user = next_field(rest);
  auto ticket = next_field(rest);
  auto digest = next_field(rest);
  // All six fields after "played" must be present, and anything left in `rest` means there were
  // more.
  if (!ended || !wave || !score || !user || !ticket || !digest || !rest.empty()) return junk;
  const bool no_ticket = *ticket == "-";
  if (!no_ticket && !protocol::IsRunId(*ticket)) return junk;
  if (digest->size() != 64 || digest->find_first_not_of("0123456789abcdef") != std::string_view::npos)
    return junk;
  if (*ended != "0" && *ended != "1") return junk;
  auto w = whole_number(*wave);
  auto s = whole_number(*score);
  auto u = percent_decode(*user);
  if (!w || !s || !u) return junk;
  ReplayCheck c;
  c.outcome = ReplayCheck::Outcome::Played;
  c.ended = *ended == "1";
  c.wave = *w;
  c.score = *s;
  c.user_id = std::move(*u);
  if (!no_ticket) c.ticket = std::string(*ticket);
  c.frames_digest = std::string(*digest);
  return c;
}

ReplayCheck verdict_of(const ProcessRun& run, const ProcessLimits& limits) {
  using End = ProcessRun::End;
  const std::string cpu =
      "checking used more than " + std::to_string(limits.cpu_seconds) + " s of processor time";
  const std::string memory = "checker used more than " + std::to_string(limits.memory_mib) + " MiB";
  switch (run.end) {
    // NotChecked rather than Unreadable: a checker that never ran says nothing about the replay.
    case End::NotStarted: {
      ReplayCheck c;
      c.outcome = ReplayCheck::Outcome::NotChecked;
      c.reason = "the checker could not be started: " + run.start_error;
      return c;
    }
    case End::Cancelled: {
      ReplayCheck c;
      c.outcome = ReplayCheck::Outcome::NotChecked;
      c.reason = run.start_error.empty() ? "shutting down" : "the check was cut short: " + run.start_error;
      return c;
    }
    case End::TimedOut:
      return unreadable("checking took longer than " + std::to_string(limits.wall_seconds) + " s");
    case End::OverMemory:
      return unreadable(memory);
    case End::OutputTooLong:
      return unreadable("checker wrote more than " + std::to_string(limits.max_output_bytes) + " bytes");
    // With a limit of 10 s, a SIGKILL after 10.2 s of processor time is put down to the limit,
    // while one after 3 s is reported as signal 9.
    case End::Signalled:
      // The hard limit's SIGKILL follows a SIGXCPU the child caught.
      if (run.signal == SIGXCPU || (run.signal == SIGKILL && run.cpu_seconds >= limits.cpu_seconds))
        return unreadable(cpu);
      return unreadable("checker failed: signal " + std::to_string(run.signal));
    case End::Exited:
      break;
  }
  // Tested before the general non-zero case, which would otherwise report it as "checker failed:
  // exit 4".
  if (run.exit_code == kCheckerOutOfMemory) return unreadable(memory);
  if (run.exit_code != 0) {
    std::string why = "checker failed: exit " + std::to_string(run.exit_code);
    if (!run.err.empty()) why += ": " + first_line(run.err);
    return unreadable(why);
  }
  return parse_verdict(run.out);
}

}  // namespace ak::server
