#pragma once
// A replay: everything a stage run depends on and each frame's time and input, so the run can
// be played again exactly, watched in a window or checked headless. The file is a small
// uncompressed head (magic, format version) and the rest compressed; see docs/replay.md.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/records.h"
#include "platform/core/result.h"
#include "platform/core/sha256.h"
#include "platform/input/input_frame.h"

namespace ak::replay {

// 2: the head carries the run ticket and the play time; the built-in player's runs are marked.
inline constexpr uint32_t kFormatVersion = 2;
inline constexpr uint32_t kOldestFormatVersion = 2;
inline constexpr char kMagic[4] = {'A', 'K', 'R', 'P'};
inline constexpr const char* kFileExtension = ".akreplay";

// What a reader takes at most, so a hostile file costs little to refuse.
inline constexpr size_t kMaxFileBytes = 1 << 20;          // compressed
inline constexpr size_t kMaxPayloadBytes = 32 << 20;      // inflated
inline constexpr double kMaxPlaySeconds = 2 * 60 * 60;    // game time of the frames
inline constexpr double kMaxFrameSeconds = 1.0;           // the longest frame a run can have
inline constexpr int64_t kMaxFrames = 2 * 60 * 60 * 240;  // two hours at 240 frames a second
inline constexpr size_t kMaxTableRows = 1000;
inline constexpr size_t kMaxText = 256;
inline constexpr size_t kMaxPointersPerFrame = 64;

// The four tables as the stage saw them.
struct Tables {
  std::vector<CharacterData> chars;
  std::vector<WeaponData> weapons;
  std::vector<EnemyData> enemies;
  std::vector<StageData> stages;
};

// The tables in one canonical byte form (the digest is taken over it).
std::string EncodeTables(const Tables& tables);
Result<Tables> DecodeTables(std::string_view bytes);
Sha256Digest TablesDigest(const Tables& tables);

struct Header {
  uint32_t formatVersion = kFormatVersion;
  std::string gameVersion;
  std::string platform;  // "desktop" or "android"
  int32_t character = 0;
  std::string userId;
  // The run ticket the server dealt for this run (protocol/run_ticket.h), empty for a run
  // played without one (offline, or with a seed of its own).
  std::string ticket;
  uint64_t seed = 0;      // the random source is seeded with it as the stage is built (the ticket's)
  bool autoplay = false;  // the built-in player played the run
  Sha256Digest tablesDigest{};
  Tables tables;
  // The clock as the stage was built: the frame and game time it carries on from, the
  // physics time owed, the physics step, and the fixed frame time (0: each frame's own).
  int64_t startFrame = 0;
  double startTime = 0;
  double physicsDebt = 0;
  double physicsStep = 0.02;
  double fixedFrameTime = 0;
  // What the file claims, checked against the frames.
  int64_t frameCount = 0;
  double seconds = 0;
};

struct Frame {
  double dt = 0;
  InputFrame input;
};

struct RunResult {
  int32_t wave = 0;  // as shown: the first wave is 1
  int32_t score = 0;
  friend bool operator==(const RunResult&, const RunResult&) = default;
};

struct Replay {
  Header header;
  std::vector<Frame> frames;
  std::optional<RunResult> result;  // absent: the run was left before it ended
};

// The file's bytes. The header's frameCount and seconds are taken from the frames.
std::string Write(const Replay& replay);

// SHA-256 over the frames as the file encodes them: one set of inputs, whatever else differs.
Sha256Digest FramesDigest(const Replay& replay);

struct ReadOptions {
  // When set, a replay recorded with other tables is refused (a checker with its own tables).
  std::optional<Sha256Digest> requiredTables;
};

// The replay, or why it is refused: not a replay, cut short, corrupted, too large, too long,
// from a newer format, or with tables that are not the ones it names.
Result<Replay> Read(std::string_view file, const ReadOptions& options = {});
Result<Replay> ReadFile(const std::string& path, const ReadOptions& options = {});

}  // namespace ak::replay
