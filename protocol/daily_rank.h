#pragma once
// DailyRank.php's answer: the player's place on today's board of the daily run, one line of
// five fields split by single spaces: the day (YYYY-MM-DD, UTC), the rank (0: not on the board
// yet), the players on it, the whole seconds left in the day, the player's score of the day
// (0 when not on it). "2027-01-04 3 41 5400 1234". The standard library only.
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ak::protocol {

struct DailyRank {
  std::string day;
  int64_t rank = 0;
  int64_t players = 0;
  int64_t secondsLeft = 0;
  int64_t score = 0;
  friend bool operator==(const DailyRank&, const DailyRank&) = default;
};

inline constexpr int64_t kSecondsInDay = 86'400;

inline std::string WriteDailyRank(const DailyRank& r) {
  return r.day + ' ' + std::to_string(r.rank) + ' ' + std::to_string(r.players) + ' ' +
         std::to_string(r.secondsLeft) + ' ' + std::to_string(r.score);
}

// None for any other text: another count of fields, a number that is not plain digits, a day
// not spelled YYYY-MM-DD, more seconds than a day has, a rank past the players.
inline std::optional<DailyRank> ReadDailyRank(std::string_view text) {
  size_t spaces = 0;
  for (char c : text) spaces += c == ' ';
  if (spaces != 4) return std::nullopt;
  DailyRank r;
  int64_t* const numbers[] = {&r.rank, &r.players, &r.secondsLeft, &r.score};
  auto next = [&text]() -> std::optional<std::string_view> {
    if (text.empty()) return std::nullopt;
    const size_t space = text.find(' ');
    const std::string_view field = text.substr(0, space);
    text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
    if (field.empty()) return std::nullopt;
    return field;
  };
  const auto day = next();
  if (!day || day->size() != 10 || (*day)[4] != '-' || (*day)[7] != '-') return std::nullopt;
  for (size_t i = 0; i < day->size(); ++i)
    if (i != 4 && i != 7 && ((*day)[i] < '0' || (*day)[i] > '9')) return std::nullopt;
  r.day = std::string(*day);
  for (int64_t* n : numbers) {
    const auto field = next();
    if (!field || field->size() > 18) return std::nullopt;
    for (char c : *field)
      if (c < '0' || c > '9') return std::nullopt;
    std::from_chars(field->data(), field->data() + field->size(), *n);
  }
  if (!text.empty()) return std::nullopt;
  if (r.secondsLeft > kSecondsInDay || r.rank > r.players) return std::nullopt;
  return r;
}

}  // namespace ak::protocol
