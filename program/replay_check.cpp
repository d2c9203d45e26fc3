/*
 * Turns the bytes of a replay file into a one-line verdict, with the tests that need no playing
 * first. The file is read against the digest of the tables and its header is held to the game's
 * constants; then the run is played headless and its end compared with the recorded one. Two
 * comparisons with the built-in player follow. The first test that fails decides the line, so a
 * "played" verdict means that all of them were passed.
 */
#include "program/replay_check.h"

#include <fstream>
#include <sstream>

#include "data/json_helper.h"
#include "data/table_ranges.h"
#include "platform/core/clock.h"
#include "platform/core/command_line.h"
#include "program/replay_run.h"
#include "protocol/run_ticket.h"

namespace ak {

namespace {

template <class T>
Result<std::vector<T>> ReadTable(const std::filesystem::path& dir, const char* name) {
  // Failing to open the file and failing while reading it give different error kinds; parse and
  // range errors keep their own and gain the file's path in front.
  const std::filesystem::path file = dir / (std::string(name) + ".json");
  std::ifstream in(file, std::ios::binary);
  if (!in) return Error{"cannot read the table " + file.string(), ErrorKind::kNotFound};
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return Error{"cannot read the table " + file.string(), ErrorKind::kIo};
  auto rows = JsonHelper::FromJson<T>(text.str());
  if (!rows) return rows.error().Within("table " + file.string() + ": ");
  if (auto checked = CheckTableRanges(*rows); !checked)
    return checked.error().Within("table " + file.string() + ": ");
  return rows;
}

// A reason is a field of one line: whatever would break the line goes.
std::string OneLine(std::string_view text) {
  constexpr size_t kMost = 400;
  std::string out;
  for (char c : text.substr(0, kMost)) {
    // Where char is signed, bytes from 0x80 up would be negative and count as control characters;
    // the cast lets UTF-8 text through. A line break becomes a space, so "a\nb" reads "a b".
    const auto u = static_cast<unsigned char>(c);
    out += (u < 0x20 || u == 0x7f) ? ' ' : c;
  }
  return out.empty() ? "unknown" : out;
}

}  // namespace

std::string BuiltInReason(const autoplay::Likeness& l) {
  // The cast drops the fraction, so a share of 0.979 is reported as 97 %.
  const auto percent = static_cast<int>(l.Share() * 100);
  std::string reason = "the inputs are the built-in player's: alike on " + std::to_string(l.matching) +
                       " of " + std::to_string(l.acting) + " frames where either acts (" +
                       std::to_string(percent) + " %)";
  if (l.lag > 0) reason += ", " + std::to_string(l.lag) + (l.lag == 1 ? " frame" : " frames") + " late";
  return reason;
}

Result<replay::Tables> ReadCheckerTables(const std::filesystem::path& dir) {
  replay::Tables tables;
  // The first table that fails ends the reading with its error, so a caller gets all four tables
  // or none.
  AK_TRY(chars, ReadTable<CharacterData>(dir, "Char"));
  AK_TRY(weapons, ReadTable<WeaponData>(dir, "Weapon"));
  AK_TRY(enemies, ReadTable<EnemyData>(dir, "Enemy"));
  AK_TRY(stages, ReadTable<StageData>(dir, "Stage"));
  tables.chars = std::move(chars);
  tables.weapons = std::move(weapons);
  tables.enemies = std::move(enemies);
  tables.stages = std::move(stages);
  return tables;
}

std::string PercentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    // '-' is not among the plain bytes: a user id of "-" comes out as "%2D" and cannot be mistaken
    // for the "-" that marks an empty id.
    const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                       u == '.' || u == '_' || u == '~';
    if (plain) {
      out += c;
    } else {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
  return out;
}

Result<void> CheckClaims(const replay::Header& h) {
  auto invalid = [](std::string why) { return Error{std::move(why), ErrorKind::kInvalid}; };
  // Without a ticket there is nothing to hold the seed against, so any seed passes.
  if (!h.ticket.empty()) {
    auto ticket = protocol::DecodeRunTicket(h.ticket);
    if (!ticket) return invalid("the run ticket is not one");
    if (ticket->seed != h.seed) return invalid("the seed is not the run ticket's");
  }
  // The game's own constants, exactly: a changed clock plays another game from the same input.
  if (h.physicsStep != Clock::kDefaultPhysicsStep)
    return invalid("the physics step " + std::to_string(h.physicsStep) + " s is not the game's");
  // Written as a negated range so that NaN, for which both comparisons are false, is refused too.
  // The slack shifts both ends: a debt slightly below zero passes, one within the slack of a full
  // step does not.
  if (!(h.physicsDebt >= -Clock::kPhysicsSlack && h.physicsDebt < h.physicsStep - Clock::kPhysicsSlack))
    return invalid("the physics time owed is not below one step");
  // Zero passes as well as the default frame time, which is taken from a CommandLine built with no
  // arguments.
  if (h.fixedFrameTime != 0 && h.fixedFrameTime != CommandLine{}.fixedDt)
    return invalid("the fixed frame time " + std::to_string(h.fixedFrameTime) + " s is not the game's");
  return {};
}

std::string JudgeReplay(std::string_view file, const Sha256Digest& tables) {
  auto replay = replay::Read(file, {.requiredTables = tables});
  if (!replay) return "unreadable " + OneLine(replay.error().message);
  const replay::Header& h = replay->header;
  if (h.autoplay) return "autoplayed the built-in player played this run";
  if (auto claims = CheckClaims(h); !claims) return "mismatch " + OneLine(claims.error().message);
  // One playing gives both the end of the run and, when present, the likeness to the built-in
  // player that is judged below.
  auto played = PlayReplayHeadless(*replay, {.watchBuiltInPlayer = true});
  if (!played) return "unreadable " + OneLine(played.error().message);
  // Two absent results are equal, so a run that neither records nor reaches an end goes on to the
  // later tests.
  if (played->shown != replay->result) {
    auto text = [](const std::optional<replay::RunResult>& r) {
      return r ? "wave " + std::to_string(r->wave) + ", score " + std::to_string(r->score)
               : std::string("no end");
    };
    return "mismatch the file records " + text(replay->result) + ", it plays to " + text(played->shown);
  }
  if (played->likeness && autoplay::IsBuiltInPlayers(*played->likeness))
    return "autoplayed " + BuiltInReason(*played->likeness);
  // A recording of the player changed in its file and played again no longer follows the
  // player's decisions on the frames it plays to: the player's own run from the same start
  // tells. It gives up on a person's input within a second or two of play.
  auto own = CompareWithBuiltInRun(*replay);
  if (!own) return "unreadable " + OneLine(own.error().message);
  if (autoplay::IsBuiltInPlayers(*own)) return "autoplayed " + BuiltInReason(*own);
  const std::string user = h.userId.empty() ? "-" : PercentEncode(h.userId);
  // Fields are split by single spaces, so an empty one is filled with "-" to keep their number. A
  // run that ended at wave 12 with score 3400, with no user id and no ticket, gives "played 1 12
  // 3400 - - " and the digest.
  const std::string tail = " " + user + " " + (h.ticket.empty() ? std::string("-") : h.ticket) + " " +
                           ToHex(replay::FramesDigest(*replay));
  // Zeros stand in for wave and score, so this line has as many fields as that of an ended run.
  if (!played->shown) return "played 0 0 0" + tail;
  return "played 1 " + std::to_string(played->shown->wave) + " " + std::to_string(played->shown->score) +
         tail;
}

}  // namespace ak
