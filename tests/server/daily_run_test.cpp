// The daily run: the day's seed, the ticket that binds its day, the day a run counts for at
// the day's turn, the day boards and their ranks against a full count on both stores, and
// what RunStart.php, DailyRank.php and ?day= answer.
#include <nlohmann/json.hpp>

#include <random>

#include "protocol/daily_rank.h"
#include "protocol/run_ticket.h"
#include "rank_index.hpp"
#include "replay_verdicts.hpp"
#include "run_tickets.hpp"
#include "support.hpp"
#include "utc_days.hpp"

namespace ak::server::test {
namespace {

// 2027-01-04 00:00:00 UTC.
constexpr std::int64_t kJan4 = 1'799'020'800'000;
// Days are counted from 1970-01-01, which makes this day 20822. That fits the 16 bits the tests
// narrow it to when they ask for a seed or set a ticket's day.
constexpr std::int64_t kJan4Day = kJan4 / protocol::kDayMs;

// Undoes text_of: four characters of six bits make 24 bits, which are three bytes, so 64
// characters give 48 bytes. The text must be a multiple of four long, without padding, and use
// only the alphabet's characters, because neither is checked here.
std::string raw_of(const std::string& text) {
  // base64url back to its 48 bytes, to change one of them.
  std::string raw;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    unsigned v = 0;
    for (std::size_t j = 0; j < 4; ++j)
      v = (v << 6) | static_cast<unsigned>(protocol::kRunIdAlphabet.find(text[i + j]));
    raw += static_cast<char>((v >> 16) & 0xFF);
    raw += static_cast<char>((v >> 8) & 0xFF);
    raw += static_cast<char>(v & 0xFF);
  }
  return raw;
}
// Packs three bytes into four characters without padding, so the length of raw must be a multiple
// of three; the 48 bytes of a ticket are.
std::string text_of(const std::string& raw) {
  std::string out;
  for (std::size_t i = 0; i < raw.size(); i += 3) {
    // Each byte goes through unsigned char first. Where char is signed, a byte of 0x80 or more
    // would otherwise widen to a negative number and set the bits of its neighbours.
    const unsigned v = (static_cast<unsigned>(static_cast<unsigned char>(raw[i])) << 16) |
                       (static_cast<unsigned>(static_cast<unsigned char>(raw[i + 1])) << 8) |
                       static_cast<unsigned char>(raw[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) out += protocol::kRunIdAlphabet[(v >> shift) & 63];
  }
  return out;
}

TEST(DailySeed, IsTheSameForEveryProcessOfASecretAndAnotherEachDay) {
  // Two objects built from the same secret play two server processes, and the third has a secret
  // of its own.
  const RunTickets here(std::string(32, 's')), there(std::string(32, 's')), elsewhere(std::string(32, 'e'));
  EXPECT_EQ(here.daily_seed(20'000), there.daily_seed(20'000));
  EXPECT_NE(here.daily_seed(20'000), here.daily_seed(20'001));
  EXPECT_NE(here.daily_seed(20'000), elsewhere.daily_seed(20'000)) << "only the secret's holders know it";
  // Every player's daily ticket of a day carries that day's seed; each is still a run of its own.
  const auto ann = protocol::DecodeRunTicket(here.deal_daily("ann", kJan4 + 1000));
  // Dealt by the other object, to another user and four seconds later, so the equal seeds below
  // show that none of these enters the seed.
  const auto bob = protocol::DecodeRunTicket(there.deal_daily("bob", kJan4 + 5000));
  ASSERT_TRUE(ann && bob);
  EXPECT_EQ(ann->day, kJan4Day);
  EXPECT_EQ(ann->seed, here.daily_seed(static_cast<std::uint16_t>(kJan4Day)));
  EXPECT_EQ(ann->seed, bob->seed);
  // Both are dealt by one object for the same millisecond, so the user is what makes these tickets
  // differ.
  EXPECT_NE(here.deal_daily("ann", kJan4 + 1000), here.deal_daily("bob", kJan4 + 1000));
}

TEST(DailyTicket, EveryByteOfItAndItsUserIsSealed) {
  const RunTickets tickets(std::string(32, 'k'));
  const std::string text = tickets.deal_daily("ann", kJan4 + 12'345);
  const auto read = tickets.check(text, "ann");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->day, kJan4Day);
  EXPECT_EQ(read->issuedMs, kJan4 + 12'345);
  const std::string raw = raw_of(text);
  // raw_of and text_of work in whole groups, so the length is settled before bytes are changed and
  // written back.
  ASSERT_EQ(raw.size(), protocol::kRunTicketBytes);
  // Bytes 14 and 15 are the day: one bit of any byte, the day's included, and it is no ticket.
  for (std::size_t at = 0; at < raw.size(); ++at) {
    // The lowest and the highest bit of each byte are flipped in turn, which makes 96 altered
    // tickets out of one.
    for (int bit : {0, 7}) {
      // Starts again from the untouched bytes, so a ticket differs from the sealed one by a single
      // bit and flips do not pile up.
      std::string changed = raw;
      changed[at] = static_cast<char>(changed[at] ^ (1 << bit));
      EXPECT_FALSE(tickets.check(text_of(changed), "ann")) << "byte " << at << " bit " << bit;
    }
  }
  EXPECT_FALSE(tickets.check(text, "bob"));
  // An ordinary ticket is sealed without a day: giving it one makes it no ticket at all.
  const std::string plain = tickets.deal("ann", kJan4).value();
  // Decoding, changing a field and encoding again needs no secret, so the old seal goes back out
  // beside the new day and check has to notice that they disagree.
  auto as_daily = protocol::DecodeRunTicket(plain).value();
  EXPECT_EQ(as_daily.day, 0);
  as_daily.day = static_cast<std::uint16_t>(kJan4Day);
  EXPECT_FALSE(tickets.check(protocol::EncodeRunTicket(as_daily), "ann"));
  // The control for the line above: the same ticket without the added day is accepted, so the day
  // alone caused the refusal.
  EXPECT_TRUE(tickets.check(plain, "ann"));
  // Nor does a daily ticket lose its day and stay a ticket.
  auto no_day = *read;
  no_day.day = 0;
  EXPECT_FALSE(tickets.check(protocol::EncodeRunTicket(no_day), "ann"));
}

// A check that played the run to its end with the score stored.
ReplayCheck played(const std::string& user, const std::string& ticket) {
  // The defaults describe a run that judge verifies when the stored score is also 700; a test then
  // spoils one field to see the verdict change. The digest is built from the ticket, so different
  // tickets give different digests.
  ReplayCheck check;
  check.outcome = ReplayCheck::Outcome::Played;
  check.user_id = user;
  check.ended = true;
  check.wave = 4;
  check.score = 700;
  check.ticket = ticket;
  check.frames_digest = "digest-of-" + ticket;
  return check;
}

TEST(DailyTicket, ARunCountsForTheDayItWasDealtWhenEverItEnds) {
  const RunTickets tickets(std::string(32, 'k'));
  constexpr std::int64_t kSecond = 1000;
  struct Case {
    const char* what;
    std::int64_t dealt, finished;  // milliseconds from 2027-01-04 00:00:00 UTC
    std::int64_t day;              // from kJan4Day
  };
  // Times are offsets from midnight, so a negative one falls on the day before. Dealt at -10 s is
  // 23:59:50 on January 3 and belongs to day -1, although the run finishes 20 s into January 4.
  // Offset 0 is already the new day.
  const Case cases[] = {
      {"dealt 23:59:50, finished 00:00:20", -10 * kSecond, 20 * kSecond, -1},
      {"dealt in the day's last millisecond, finished hours later", -1, 2 * 3600 * kSecond, -1},
      {"dealt at midnight itself", 0, 5 * 60 * kSecond, 0},
      {"dealt 00:00:05, finished 00:06:00", 5 * kSecond, 360 * kSecond, 0},
      {"dealt and finished within the day", 3600 * kSecond, 3900 * kSecond, 0},
      {"dealt 23:59:59, finished two days on", protocol::kDayMs - kSecond, 3 * protocol::kDayMs, 0},
  };
  for (const Case& c : cases) {
    const std::string ticket = tickets.deal_daily("ann", kJan4 + c.dealt);
    ASSERT_TRUE(tickets.check(ticket, "ann")) << c.what;
    // The verdict comes when the replay has arrived, whatever the day then: the ticket says.
    const auto verdict = judge(played("ann", ticket), "ann", ticket, 700);
    ASSERT_TRUE(verdict) << c.what;
    EXPECT_EQ(verdict->state, ReplayState::Verified) << c.what;
    ASSERT_TRUE(verdict->play.day) << c.what;
    // judge is given no finishing time, so the day can come only from the ticket.
    EXPECT_EQ(*verdict->play.day, kJan4Day + c.day) << c.what << " (finished " << c.finished << ")";
    // A day has no seconds left exactly when the finish lies at or past its end. For the first
    // case that end is offset 0 and the finish is 20 s, so both sides are true; a run finished at
    // 00:06:00 on its own day makes both false.
    EXPECT_EQ(seconds_left_in(kJan4Day + c.day, kJan4 + c.finished) == 0,
              c.finished >= (c.day + 1) * protocol::kDayMs)
        << c.what;
  }
  // An ordinary ticket's run is on no day's board, whatever its seed.
  const std::string plain = tickets.deal("ann", kJan4).value();
  const auto verdict = judge(played("ann", plain), "ann", plain, 700);
  ASSERT_TRUE(verdict);
  EXPECT_EQ(verdict->state, ReplayState::Verified);
  // The run is verified all the same: a missing day keeps it off the day boards without making the
  // verdict worse.
  EXPECT_FALSE(verdict->play.day);
  // Nor one that was not verified.
  const std::string daily = tickets.deal_daily("ann", kJan4);
  auto short_run = played("ann", daily);
  // Only the end of the run is taken away. Ticket, user and score still agree, so this field is
  // what costs the run its verification.
  short_run.ended = false;
  EXPECT_NE(judge(short_run, "ann", daily, 700)->state, ReplayState::Verified);
}

TEST(UtcDays, ReadOnlyADateOfTheCalendarAndWriteItBack) {
  EXPECT_EQ(parse_day("2027-01-04"), kJan4Day);
  EXPECT_EQ(day_text(kJan4Day), "2027-01-04");
  EXPECT_EQ(parse_day("1970-01-01"), 0);
  // 2024 is a leap year, so February 29 exists and directly follows the 28th. The refused dates
  // below include February 29 of 2027, which is not one.
  EXPECT_EQ(parse_day("2024-02-29"), parse_day("2024-02-28").value() + 1);
  // The form is strict as well as the calendar: missing zero padding, other separators, a sign and
  // trailing text are refused rather than read leniently.
  for (const char* bad : {"", "2027-1-04", "2027-01-4", "2027/01/04", "2027-02-29", "2027-13-01",
                          "2027-00-10", "2027-01-32", "+027-01-04", "2027-01-04 ", "20270104", "2027-01-0a"})
    EXPECT_FALSE(parse_day(bad)) << bad;
}

TEST(DailyRankAnswer, ReadsOnlyItsOwnLine) {
  // The line reads as day, rank, players, seconds left and score: third of 41 players, 5400
  // seconds to go, with 1234 points.
  const protocol::DailyRank r{"2027-01-04", 3, 41, 5400, 1234};
  EXPECT_EQ(protocol::WriteDailyRank(r), "2027-01-04 3 41 5400 1234");
  EXPECT_EQ(protocol::ReadDailyRank("2027-01-04 3 41 5400 1234"), r);
  // The lower and upper edges are valid. Rank 0 stands for a player who is not on the board, here
  // one with no players at all, and 86400 is a whole day left.
  EXPECT_TRUE(protocol::ReadDailyRank("2027-01-04 0 0 86400 0"));
  // Besides the spacing and the number of fields, the values are bounded: a rank may not exceed
  // the players (42 of 41), the seconds may not exceed a day, and the last score is too large for
  // a signed 64-bit integer.
  for (const char* bad :
       {"", "2027-01-04 3 41 5400", "2027-01-04 3 41 5400 1234 9", "2027-01-04  3 41 5400 1234",
        "2027-01-04 3 41 5400 1234 ", "2027-01-04 -3 41 5400 1234", "2027-1-04 3 41 5400 1234",
        "2027-01-04 3 41 86401 1234", "2027-01-04 42 41 5400 1234", "<html> 3 41 5400 1234",
        "2027-01-04 3 41 5400 9999999999999999999"})
    EXPECT_FALSE(protocol::ReadDailyRank(bad)) << bad;
}

TEST(DayIndex, CountsThePlayersAboveAndForgetsThoseWhoLeave) {
  DayIndex day(10'000'000);
  day.apply(1, 500);
  day.apply(2, 500);
  day.apply(3, 900);
  // rank takes a score, not a player, and is one more than the number of players strictly above
  // it. Only the 900 is above 500, so the two players tied at 500 share rank 2.
  EXPECT_EQ(day.rank(500), 2);
  EXPECT_EQ(day.rank(900), 1);
  day.apply(1, 1000);  // a better run of the day
  // Player 1's new score replaces the old 500, so 1000 and 900 now stand above the remaining 500.
  EXPECT_EQ(day.rank(500), 3);
  day.apply(3, std::nullopt);  // banned
  day.apply(4, std::nullopt);  // never on it
  // With 900 gone only the 1000 is above. Removing player 4, who was never added, must change
  // neither the rank nor the count of two players.
  EXPECT_EQ(day.rank(500), 2);
  EXPECT_EQ(day.players(), 2);
}

// Writes runs straight into the store and then asks a GameService or a server about them, so the
// boards have to take their answers from what the store holds. The expected ranks come from a
// plain count over the store's own list.
class DayBoards : public StoreTest {
 protected:
  // A run of the user under a RunId, its replay kept and, when `checked`, verified for `day`.
  void play(const std::string& id, std::int64_t score, std::optional<std::int64_t> day, bool checked) {
    // The counter rises on each call, even for a banned user whose run is not kept. Tests that
    // name a run, such as run-3-abcdefghijkl, rely on the order of their calls to play.
    std::string run_id = "run-" + std::to_string(++runs_) + "-abcdefghijkl";
    auto stored = store_->record_run(id, score, 3, run_id);
    ASSERT_TRUE(stored.ok());
    // The store turns down a banned user's run, so there is no replay to keep and no verdict to
    // set. This is an expected outcome here, not a failure.
    if (*stored == RunOutcome::Banned) return;
    auto kept = store_->keep_replay(id, run_id, "bytes");
    ASSERT_TRUE(kept.ok());
    ASSERT_EQ(kept->outcome, ReplayOutcome::Stored);
    // The day reaches the store only along with a verdict, so for an unchecked run the day
    // argument has no effect.
    if (!checked) return;
    ASSERT_TRUE(store_
                    ->set_verdict(kept->replay.run, ReplayState::Verified, "",
                                  CheckedPlay{std::nullopt, "frames-" + run_id, day})
                    .ok());
  }

  // Every player's rank on the day's board, counted from its whole list.
  std::map<std::string, std::int64_t> full_count(std::int64_t day) {
    // The limit is far above the number of players these tests register, so the list is the whole
    // board and its size can stand for the player count.
    auto all = store_->top_of_day(day, 1'000'000);
    EXPECT_TRUE(all.ok());
    std::map<std::string, std::int64_t> ranks;
    for (const auto& row : *all) {
      // Compares each row with the whole list, slow but simple enough to trust as the reference.
      // Scores 900, 500 and 500 give ranks 1, 2 and 2.
      std::int64_t above = 0;
      for (const auto& other : *all) above += other.score > row.score;
      ranks[row.id] = above + 1;
    }
    return ranks;
  }

  void expect_ranks_agree(GameService& service, std::int64_t day, const std::vector<std::string>& users) {
    auto expected = full_count(day);
    for (const auto& id : users) {
      const std::string day_asked = day_text(day);
      auto reply = service.leaderboard_json(PageRequest{id, "127.0.0.1", std::nullopt, day_asked});
      ASSERT_EQ(reply.status, 200) << reply.body;
      auto body = nlohmann::json::parse(reply.body);
      EXPECT_EQ(body["day"], day_asked);
      // The player count is compared on every request, also for users who are not on the board, so
      // a banned player still being counted would show up here.
      EXPECT_EQ(body["players"].get<std::size_t>(), expected.size());
      auto mine = body["mine"];
      auto it = expected.find(id);
      // A user with no checked run that day, or a banned one, has no rank to compare; the answer
      // must then say null instead of giving a number.
      if (it == expected.end()) {
        EXPECT_TRUE(mine.is_null()) << id << " on " << day_asked;
      } else {
        ASSERT_FALSE(mine.is_null()) << id << " on " << day_asked;
        EXPECT_EQ(mine["rank"].get<std::int64_t>(), it->second) << id << " on " << day_asked;
      }
    }
  }

  // gtest builds a new fixture object for each test, so the numbering starts again at run-1 every
  // time.
  int runs_ = 0;
};

TEST_P(DayBoards, RanksAgreeWithAFullCountOnEveryDayAndInEveryProcess) {
  // Both services exist before any user or run is written, so a board read once at the start and
  // kept would soon disagree with the count.
  auto here = service_on(*store_);
  auto other_store = fresh_->open();  // a second process: it learns only from the store
  ASSERT_TRUE(other_store);
  auto there = service_on(*other_store);
  const std::int64_t today = protocol::UtcDayOf(unix_now_ms());
  const std::vector<std::int64_t> days = {today - 2, today - 1, today};

  // A fixed seed with plain remainders gives the same sequence of draws on any standard library,
  // so a failure can be repeated.
  std::mt19937 rng(27);
  std::vector<std::string> users;
  for (int i = 0; i < 30; ++i) {
    users.push_back("d" + std::to_string(i));
    ASSERT_TRUE(store_->register_user(users.back()).ok());
  }
  for (int round = 0; round < 5; ++round) {
    for (int step = 0; step < 30; ++step) {
      const std::string& id = users[rng() % users.size()];
      const std::int64_t score = static_cast<std::int64_t>(rng() % 10) * 100;  // many ties
      // Half of the draws (3, 4 and 5) add a checked daily run; the other three values each take
      // one of the cases that must not add a score to a day.
      switch (rng() % 6) {
        case 0:
          // Bans two times out of three and lifts the ban otherwise, so players leave the boards
          // and come back between the comparisons.
          ASSERT_TRUE(store_->set_banned(id, rng() % 3 != 0).ok());
          break;
        case 1:  // an ordinary checked run: on no day's board
          play(id, score + 5000, std::nullopt, true);
          break;
        case 2:  // a daily run not (yet) checked
          play(id, score + 7000, days[rng() % days.size()], false);
          break;
        default:
          play(id, score, days[rng() % days.size()], true);
      }
    }
    SCOPED_TRACE("round " + std::to_string(round));
    // Ranks are compared after each round of 30 steps, while the history is still growing, so an
    // error in following a change shows near where it arose.
    for (std::int64_t day : days) {
      expect_ranks_agree(*here, day, users);
      expect_ranks_agree(*there, day, users);
    }
  }
  // Only checked daily runs: none of the higher unchecked or ordinary scores is on any day.
  for (std::int64_t day : days) {
    // The scores are spaced to tell the kinds apart: checked daily runs reach at most 900,
    // ordinary ones start at 5000 and unchecked ones at 7000. Any row of 5000 or more would
    // therefore be a run that does not belong on the board.
    auto top = store_->top_of_day(day, 1000).value();
    EXPECT_FALSE(top.empty()) << day_text(day);
    for (const auto& row : top) EXPECT_LT(row.score, 5000) << row.id;
  }
}

TEST_P(DayBoards, KeepEachPlayersBestCheckedRunOfTheDay) {
  ASSERT_TRUE(store_->register_user("ann").ok());
  ASSERT_TRUE(store_->register_user("bob").ok());
  auto service = service_on(*store_);
  const std::int64_t today = protocol::UtcDayOf(unix_now_ms());
  play("ann", 300, today, true);
  play("ann", 900, today, true);
  play("ann", 500, today, true);  // a worse run later does not lower it
  play("bob", 600, today, true);
  play("bob", 2000, today - 1, true);  // yesterday's
  auto board = nlohmann::json::parse(
      service->leaderboard_json(PageRequest{"bob", "127.0.0.1", std::nullopt, std::string("today")}).body);
  ASSERT_EQ(board["top"].size(), 2u);
  EXPECT_EQ(board["top"][0]["user"], "ann");
  EXPECT_EQ(board["top"][0]["score"], 900);
  EXPECT_EQ(board["top"][1]["user"], "bob");
  EXPECT_EQ(board["top"][1]["score"], 600);
  // Today ann's 900 stands above bob's 600. His 2000 would put him first, but it belongs to
  // yesterday.
  EXPECT_EQ(board["mine"]["rank"], 2);
  EXPECT_GT(board["seconds_left"].get<std::int64_t>(), 0);
  EXPECT_LE(board["seconds_left"].get<std::int64_t>(), 86'400);
  auto yesterday = nlohmann::json::parse(
      service->leaderboard_json(PageRequest{"", "127.0.0.1", std::nullopt, day_text(today - 1)}).body);
  ASSERT_EQ(yesterday["top"].size(), 1u);
  EXPECT_EQ(yesterday["top"][0]["score"], 2000);
  // A day that is over has no time left, though its board can still be read.
  EXPECT_EQ(yesterday["seconds_left"], 0);
  // A ban takes the player off every day, as off the other boards; letting them back returns them.
  ASSERT_TRUE(store_->set_banned("ann", true).ok());
  board = nlohmann::json::parse(
      service->leaderboard_json(PageRequest{"bob", "127.0.0.1", std::nullopt, std::string()}).body);
  ASSERT_EQ(board["top"].size(), 1u);
  // Bob moves up without a new run of his own, because the ban took away the one player above him.
  EXPECT_EQ(board["mine"]["rank"], 1);
  ASSERT_TRUE(store_->set_banned("ann", false).ok());
  board = nlohmann::json::parse(
      service->leaderboard_json(PageRequest{"bob", "127.0.0.1", std::nullopt, std::string()}).body);
  // Nothing was played again in between, so ann's runs were kept through the ban and only hidden
  // from the board.
  EXPECT_EQ(board["mine"]["rank"], 2);
}

// The game's WATCH of a day plays the best checked run on that day's board, not the all-time best.
TEST_P(DayBoards, NameEachDaysBestRunToWatch) {
  for (const char* id : {"ann", "bob", "cy"}) ASSERT_TRUE(store_->register_user(id).ok());
  auto service = service_on(*store_);
  const std::int64_t today = protocol::UtcDayOf(unix_now_ms());
  // The order of these calls fixes the run numbers that the cases below expect, so a run added
  // between them would shift the names.
  play("ann", 900, today, true);         // run-1
  play("bob", 600, today, true);         // run-2
  play("bob", 2000, today - 1, true);    // run-3
  play("cy", 5000, std::nullopt, true);  // run-4: the best of all time, on no day's board
  struct Case {
    std::optional<std::string> day;
    int status;
    const char* run;
    const char* user;
  };
  // A past day without checked runs is a fair question with nothing to show, hence 404, while a
  // day yet to come or an impossible date is a bad request, hence 400. No day at all asks for the
  // best of all time, which is cy's ordinary run.
  const Case cases[] = {
      {std::string("today"), 200, "run-1-abcdefghijkl", "ann"},
      {std::string(), 200, "run-1-abcdefghijkl", "ann"},
      {day_text(today - 1), 200, "run-3-abcdefghijkl", "bob"},
      {std::nullopt, 200, "run-4-abcdefghijkl", "cy"},
      {day_text(today - 2), 404, nullptr, nullptr},
      {day_text(today + 1), 400, nullptr, nullptr},
      {std::string("2027-13-01"), 400, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    const Reply reply = service->best_replay(PageRequest{"", "127.0.0.1", std::nullopt, c.day});
    ASSERT_EQ(reply.status, c.status) << c.day.value_or("all time") << ": " << reply.body;
    // The cases that find no run hold null pointers for run and user, so they must end here,
    // before those are compared.
    if (c.status != 200) continue;
    const auto body = nlohmann::json::parse(reply.body);
    EXPECT_EQ(body["run"], c.run) << c.day.value_or("all time");
    EXPECT_EQ(body["user"], c.user) << c.day.value_or("all time");
  }
  // The day's page links each row to its run of that day: bob's best of all time is yesterday's.
  const Reply page =
      service->leaderboard_page(PageRequest{"", "127.0.0.1", std::nullopt, std::string("today")});
  ASSERT_EQ(page.status, 200) << page.body;
  for (const char* run : {"run-1-abcdefghijkl", "run-2-abcdefghijkl"})
    EXPECT_NE(page.body.find(std::string("href=\"replay/") + run + "\""), std::string::npos) << run;
  // Yesterday's run scored higher than bob's run of today, so a page that linked each player's
  // overall best would contain it.
  EXPECT_EQ(page.body.find("replay/run-3-abcdefghijkl"), std::string::npos);
}

TEST_P(DayBoards, AnswerRunStartDailyRankAndTheDayAskedForOverHttp) {
  ASSERT_TRUE(store_->register_user("ann").ok());
  TestServer server(*store_);
  // Registering in the store gives ann no key, and starting a run is a write that needs one; the
  // server helper keeps the key for the posts that follow.
  server.keep_key("ann", give_key(*store_, "ann"));
  // Opened on the same store as the server, so these tickets can check what the server dealt and
  // work out the day's seed on their own.
  auto tickets = RunTickets::open(*store_, "");
  ASSERT_TRUE(tickets.ok());
  const std::int64_t today = protocol::UtcDayOf(unix_now_ms());

  auto daily = server.post("/RunStart.php", form({{"GameCode", "1"},
                                                  {"UserId", "ann"},
                                                  {"Platform", "desktop"},
                                                  {"Character", "0"},
                                                  {"Daily", "1"}}));
  ASSERT_TRUE(daily);
  ASSERT_EQ(daily->status, 200) << daily->body;
  // check also confirms the seal and the user, which decoding alone would not show.
  const auto ticket = tickets->check(daily->body, "ann");
  ASSERT_TRUE(ticket) << daily->body;
  EXPECT_EQ(ticket->day, today);
  EXPECT_EQ(ticket->seed, tickets->daily_seed(static_cast<std::uint16_t>(today)));
  auto plain =
      server.post("/RunStart.php",
                  form({{"GameCode", "1"}, {"UserId", "ann"}, {"Platform", "desktop"}, {"Character", "0"}}));
  ASSERT_TRUE(plain);
  // Without the Daily field the same request gets an ordinary ticket, whose day is 0.
  EXPECT_EQ(protocol::DecodeRunTicket(plain->body).value().day, 0);
  auto bad = server.post("/RunStart.php", form({{"GameCode", "1"},
                                                {"UserId", "ann"},
                                                {"Platform", "desktop"},
                                                {"Character", "0"},
                                                {"Daily", "yes"}}));
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);
  EXPECT_EQ(bad->body, "Daily must be 1");

  // The run goes into the store without passing through the server, which must still count it in
  // its next answer.
  play("ann", 1234, today, true);
  auto rank = server.post("/DailyRank.php", form({{"GameCode", "1"}, {"UserId", "ann"}}));
  ASSERT_TRUE(rank);
  ASSERT_EQ(rank->status, 200) << rank->body;
  const auto read = protocol::ReadDailyRank(rank->body);
  ASSERT_TRUE(read) << rank->body;
  EXPECT_EQ(read->day, day_text(today));
  EXPECT_EQ(read->rank, 1);
  EXPECT_EQ(read->score, 1234);
  EXPECT_EQ(read->players, 1);
  EXPECT_GT(read->secondsLeft, 0);
  ASSERT_TRUE(store_->register_user("newcomer").ok());
  const auto none = protocol::ReadDailyRank(
      server.post("/DailyRank.php", form({{"GameCode", "1"}, {"UserId", "newcomer"}}))->body);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->rank, 0) << "not on the board yet";
  // Asking for a rank does not put the newcomer on the board, so ann is still the one player
  // counted.
  EXPECT_EQ(none->players, 1);

  struct Case {
    std::string query;
    int status;
    const char* says;
  };
  // Each refusal must name its own reason. 1970-01-01 is a real date and parses as day 0, but 0 is
  // the value that marks a ticket without a day, so it gets a different message from a malformed
  // date. A valid day does not excuse a bad second parameter either.
  const Case cases[] = {
      {"?day=" + day_text(today), 200, "\"day\""},
      {"?day=today", 200, "\"day\""},
      {"?day=", 200, "\"day\""},
      {"?day=" + day_text(today + 1), 400, "after today"},
      {"?day=2027-02-30", 400, "YYYY-MM-DD"},
      {"?day=04-01-2027", 400, "YYYY-MM-DD"},
      {"?day=1970-01-01", 400, "no daily run"},
      {"?day=today&verified=2", 400, "verified"},
      {"", 200, "\"top\""},
  };
  auto client = server.client();
  for (const Case& c : cases) {
    auto res = client.Get("/leaderboard.json" + c.query);
    ASSERT_TRUE(res) << c.query;
    EXPECT_EQ(res->status, c.status) << c.query << ": " << res->body;
    EXPECT_NE(res->body.find(c.says), std::string::npos) << c.query << ": " << res->body;
  }
  // The all-time board stays as it was: no day in its answer.
  EXPECT_FALSE(nlohmann::json::parse(client.Get("/leaderboard.json")->body).contains("day"));
}

INSTANTIATE_TEST_SUITE_P(Stores, DayBoards, testing::Values(StoreKind::Sqlite, StoreKind::Postgres),
                         store_name);

}  // namespace
}  // namespace ak::server::test
