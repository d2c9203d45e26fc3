/*
 * Turns a recorded run into the bytes of a replay file and back. The writer puts an uncompressed
 * head (version, play time, ticket) before one compressed payload: header fields, the balance
 * tables as a nested block, the frames, then an optional result. The reader takes the same fields
 * in the same order, so a change to one side needs the same change in the other. It checks limits
 * and consistency as it goes, and returns an error rather than a partly filled replay. Frames are
 * stored as differences from the frame before, so none can be decoded without all those ahead of
 * it.
 */
#include "replay/replay_format.h"

#include <bit>
#include <cmath>
#include <fstream>
#include <sstream>

#include "platform/core/clock.h"
#include "platform/core/compress.h"
#include "platform/input/key.h"
#include "protocol/replay_head.h"
#include "protocol/run_ticket.h"
#include "replay/bytes.h"

namespace ak::replay {

namespace {

// Writes a record's fields in their declared order.
struct FieldWriter {
  ByteWriter& out;
  void Field(const char*, std::string& v) { out.Text(v); }
  void Field(const char*, float& v) { out.Float(v); }
  void Field(const char*, int32_t& v) { out.SignedVar(v); }
};

// The mirror of FieldWriter: the same Fields call drives both, so a table's columns cannot be
// written in one order and read in another. The name argument is ignored, so the bytes hold no
// column names.
struct FieldReader {
  ByteReader& in;
  void Field(const char*, std::string& v) { v = in.Text(kMaxText); }
  void Field(const char*, float& v) { v = in.Float(); }
  void Field(const char*, int32_t& v) {
    int64_t x = in.SignedVar();
    // A number outside 32 bits marks the reader as failed. The narrowed value is still stored, but
    // DecodeTables looks at the failure and drops the whole set.
    if (x < INT32_MIN || x > INT32_MAX) in.Fail();
    v = static_cast<int32_t>(x);
  }
};

template <class T>
void WriteTable(ByteWriter& out, const std::vector<T>& rows) {
  out.Var(rows.size());
  FieldWriter w{out};
  // Each row is copied because Field takes its values by non-const reference, while the rows here
  // are const.
  for (T row : rows) Fields(w, row);
}

template <class T>
void ReadTable(ByteReader& in, std::vector<T>& rows) {
  uint64_t n = in.Var();
  // The count comes from the file, so it is held to a limit before any row is made; the loop also
  // stops at the first failed read, so a false count does not fill the table with blank rows.
  if (n > kMaxTableRows) return in.Fail();
  FieldReader r{in};
  for (uint64_t i = 0; i < n && !in.Failed(); ++i) {
    T row;
    Fields(r, row);
    rows.push_back(std::move(row));
  }
}

// Frame flags: what follows the flag byte. Anything not written is as in the frame before.
enum : uint8_t {
  kTicks = 1,       // the frame's time in whole quanta of the real clock
  kRawTime = 2,     // the frame's time as a double
  kHeld = 4,        // the held keys
  kEdges = 8,       // pressed and released keys, when not what the held keys tell
  kAxes = 16,       // both axes
  kPointers = 32,   // the frame's pointer events
  kFocusLost = 64,  // the window lost the focus before this frame
  kKnownFlags = 127,
};

// One bit for each key there is: with three keys the mask would be 0b111.
constexpr uint16_t kKeyMask = (1u << kKeyCount) - 1;

// Each frame is one flag byte, then just the parts that changed, in the order of the flags' bits.
// A frame like the one before it, with no pointer events, takes a single byte. The starting values
// here must equal those in ReadFrames, or the first differences are applied to the wrong base.
void WriteFrames(ByteWriter& out, const Replay& replay) {
  double lastDt = replay.header.fixedFrameTime;
  uint16_t lastHeld = 0;
  float lastH = 0, lastV = 0;
  int64_t lastX = 0, lastY = 0;
  for (const Frame& f : replay.frames) {
    const InputFrame& in = f.input;
    uint8_t flags = 0;
    const double ticks = std::round(f.dt / Clock::kRealTimeQuantum);
    // Ticks are used only when multiplying back gives exactly the same double, since a replay must
    // repeat the time steps to the bit. A step of exactly 16 quanta is stored as the number 16;
    // one that does not come back exact goes as a raw double.
    const bool asTicks = ticks >= 0 && ticks < 1e6 && ticks * Clock::kRealTimeQuantum == f.dt;
    // Bits are compared, not values, so 0.0 and -0.0 count as different. As lastDt starts at the
    // fixed frame time, a run with a fixed step writes no times at all.
    if (std::bit_cast<uint64_t>(f.dt) != std::bit_cast<uint64_t>(lastDt))
      flags |= asTicks ? kTicks : kRawTime;
    if (in.held != lastHeld) flags |= kHeld;
    const uint16_t down = in.held & ~lastHeld, up = lastHeld & ~in.held;
    // The reader can work out edges from held keys alone: held 0b01 then 0b11 means 0b10 was
    // pressed. A key pressed and released within one frame leaves held unchanged, so its edges
    // have to be written out.
    if (in.down != down || in.up != up) flags |= kEdges;
    if (std::bit_cast<uint32_t>(in.horizontal) != std::bit_cast<uint32_t>(lastH) ||
        std::bit_cast<uint32_t>(in.vertical) != std::bit_cast<uint32_t>(lastV)) {
      flags |= kAxes;
    }
    if (!in.pointers.empty()) flags |= kPointers;
    if (in.focusLost) flags |= kFocusLost;
    out.U8(flags);
    if (flags & kTicks) out.Var(static_cast<uint64_t>(ticks));
    if (flags & kRawTime) out.Double(f.dt);
    if (flags & kHeld) out.U16(in.held);
    if (flags & kEdges) {
      out.U16(in.down);
      out.U16(in.up);
    }
    if (flags & kAxes) {
      out.Float(in.horizontal);
      out.Float(in.vertical);
    }
    if (flags & kPointers) {
      out.Var(in.pointers.size());
      for (const PointerEvent& p : in.pointers) {
        out.U8(static_cast<uint8_t>(p.kind));
        out.SignedVar(p.id);
        // Whole reference pixels (the input layer rounds them), each against the one before.
        auto x = static_cast<int64_t>(p.position.x), y = static_cast<int64_t>(p.position.y);
        // The base carries over between events and between frames, whatever the pointer's id: x of
        // 100 and then 103 is written as 100 and 3.
        out.SignedVar(x - lastX);
        out.SignedVar(y - lastY);
        lastX = x;
        lastY = y;
      }
    }
    lastDt = f.dt;
    lastHeld = in.held;
    lastH = in.horizontal;
    lastV = in.vertical;
  }
}

// Rebuilds each frame from the one before it and its flagged parts. Needs frameCount, seconds and
// fixedFrameTime already in the header, and leaves the reader just after the last frame.
Result<void> ReadFrames(ByteReader& in, Replay& replay) {
  const Header& h = replay.header;
  double lastDt = h.fixedFrameTime;
  uint16_t lastHeld = 0;
  float lastH = 0, lastV = 0;
  int64_t lastX = 0, lastY = 0;
  double seconds = 0;
  // Every frame takes at least its flag byte: a count the bytes cannot hold reserves nothing more.
  replay.frames.reserve(
      static_cast<size_t>(std::min<int64_t>(h.frameCount, static_cast<int64_t>(in.Left()))));
  for (int64_t i = 0; i < h.frameCount; ++i) {
    auto corrupt = [&](const std::string& what) {
      return Error{"corrupted: frame " + std::to_string(i + 1) + " " + what, ErrorKind::kDamaged};
    };
    Frame f;
    InputFrame& fi = f.input;
    uint8_t flags = in.U8();
    if (in.Failed())
      return Error{"cut short: " + std::to_string(i) + " of " + std::to_string(h.frameCount) + " frames",
                   ErrorKind::kDamaged};
    if (flags & ~kKnownFlags) return corrupt("has unknown flags");
    if ((flags & kTicks) && (flags & kRawTime)) return corrupt("has two times");
    f.dt = lastDt;
    if (flags & kTicks) f.dt = static_cast<double>(in.Var()) * Clock::kRealTimeQuantum;
    if (flags & kRawTime) f.dt = in.Double();
    fi.held = (flags & kHeld) ? in.U16() : lastHeld;
    fi.down = fi.held & ~lastHeld;
    fi.up = lastHeld & ~fi.held;
    if (flags & kEdges) {
      fi.down = in.U16();
      fi.up = in.U16();
    }
    fi.horizontal = lastH;
    fi.vertical = lastV;
    if (flags & kAxes) {
      // The two reads are separate declarators, so x is surely read before y, as they were
      // written.
      float x = in.Float(), y = in.Float();
      // Written as a negated comparison so that NaN is refused too; the time step below is checked
      // the same way.
      if (!(std::abs(x) <= 1) || !(std::abs(y) <= 1)) return corrupt("has an axis out of range");
      fi.horizontal = x;
      fi.vertical = y;
    }
    if (flags & kPointers) {
      uint64_t n = in.Var();
      // The flag is set only for a frame with events, so a count of zero cannot come from
      // WriteFrames.
      if (n == 0 || n > kMaxPointersPerFrame) return corrupt("has " + std::to_string(n) + " pointer events");
      for (uint64_t j = 0; j < n && !in.Failed(); ++j) {
        PointerEvent p;
        uint8_t kind = in.U8();
        if (kind > static_cast<uint8_t>(PointerEvent::Kind::kUp))
          return corrupt("has an unknown pointer event");
        p.kind = static_cast<PointerEvent::Kind>(kind);
        int64_t id = in.SignedVar();
        int64_t x = lastX + in.SignedVar(), y = lastY + in.SignedVar();
        constexpr int64_t kFar = 1 << 16;  // far outside any screen, inside a float's whole numbers
        if (id < INT32_MIN || id > INT32_MAX || std::abs(x) > kFar || std::abs(y) > kFar) {
          return corrupt("has a pointer out of range");
        }
        p.id = static_cast<int>(id);
        p.position = {static_cast<float>(x), static_cast<float>(y)};
        lastX = x;
        lastY = y;
        fi.pointers.push_back(p);
      }
    }
    fi.focusLost = flags & kFocusLost;
    if (in.Failed()) return Error{"cut short in frame " + std::to_string(i + 1), ErrorKind::kDamaged};
    if ((fi.held | fi.down | fi.up) & ~kKeyMask) return corrupt("holds keys that do not exist");
    if (!(f.dt >= 0 && f.dt <= kMaxFrameSeconds)) return corrupt("has a time step out of range");
    // A fixed frame time above 0 must be matched exactly by every frame; 0 lets the steps vary.
    if (h.fixedFrameTime > 0 && f.dt != h.fixedFrameTime) return corrupt("differs from the fixed frame time");
    seconds += f.dt;
    // Stops a long run while it is being read. The extra second leaves room for rounding; the
    // comparison with the header's claim comes after the loop.
    if (seconds > kMaxPlaySeconds + 1)
      return Error{"too long: the frames last more than two hours", ErrorKind::kLimit};
    lastDt = f.dt;
    lastHeld = fi.held;
    lastH = fi.horizontal;
    lastV = fi.vertical;
    replay.frames.push_back(std::move(f));
  }
  // The tolerance grows with the length: 0.0036 s for an hour, and never less than a millionth of
  // a second.
  if (std::abs(seconds - h.seconds) > 1e-6 * std::max(1.0, seconds)) {
    return Error{"corrupted: the frames last " + std::to_string(seconds) + " s, the header says " +
                     std::to_string(h.seconds) + " s",
                 ErrorKind::kDamaged};
  }
  return {};
}

}  // namespace

// The digest is taken over these bytes, so a new order of tables or columns changes the digest of
// the same data, and older replays no longer match.
std::string EncodeTables(const Tables& t) {
  ByteWriter out;
  WriteTable(out, t.chars);
  WriteTable(out, t.weapons);
  WriteTable(out, t.enemies);
  WriteTable(out, t.stages);
  return out.Take();
}

Result<Tables> DecodeTables(std::string_view bytes) {
  ByteReader in(bytes);
  Tables t;
  ReadTable(in, t.chars);
  ReadTable(in, t.weapons);
  ReadTable(in, t.enemies);
  ReadTable(in, t.stages);
  // One check covers all four tables, since a failure in an early one stays with the reader.
  // Leftover bytes are refused as well.
  if (in.Failed() || !in.AtEnd()) return Error{"corrupted: the tables cannot be read", ErrorKind::kDamaged};
  return t;
}

Sha256Digest TablesDigest(const Tables& tables) {
  return Sha256(EncodeTables(tables));
}

// The play time and frame count are worked out from the frames; the header's own seconds and
// frameCount are ignored. The tables' digest is copied as given, so the caller must have set it to
// TablesDigest of the same tables, or Read refuses the file.
std::string Write(const Replay& replay) {
  const Header& h = replay.header;
  double seconds = 0;
  for (const Frame& f : replay.frames) seconds += f.dt;
  ByteWriter out;
  // First, so the server can pick the checker of this version from a few inflated bytes.
  out.Text(h.gameVersion);
  out.Text(h.platform);
  out.SignedVar(h.character);
  out.Text(h.userId);
  out.U64(h.seed);
  for (uint8_t b : h.tablesDigest) out.U8(b);
  out.Text(EncodeTables(h.tables));
  out.SignedVar(h.startFrame);
  out.Double(h.startTime);
  out.Double(h.physicsDebt);
  out.Double(h.physicsStep);
  out.Double(h.fixedFrameTime);
  out.U8(h.autoplay ? 1 : 0);
  out.Var(replay.frames.size());
  out.Double(seconds);
  WriteFrames(out, replay);
  out.U8(replay.result ? 1 : 0);
  if (replay.result) {
    out.SignedVar(replay.result->wave);
    out.SignedVar(replay.result->score);
  }
  // The same sum of seconds goes into the head and the payload, and Read requires the two to agree
  // bit for bit.
  return protocol::WriteReplayHead(h.formatVersion, seconds, h.ticket) + Compress(out.Bytes());
}

// Covers the input and time steps, not the seed, tables or result. The fixed frame time still
// matters, as it is the base the first frame's time is compared with.
Sha256Digest FramesDigest(const Replay& replay) {
  ByteWriter out;
  WriteFrames(out, replay);
  return Sha256(out.Bytes());
}

// Cheap checks come first: size, head, version and ticket are settled before anything is
// decompressed.
Result<Replay> Read(std::string_view file, const ReadOptions& options) {
  if (file.size() > kMaxFileBytes) {
    return Error{"too large: more than " + std::to_string(kMaxFileBytes) + " bytes compressed",
                 ErrorKind::kLimit};
  }
  auto head = protocol::ReadReplayHead(file);
  if (!head)
    return Error{file.size() < 8 || file.substr(0, 4) != std::string_view(kMagic, 4)
                     ? "not a replay file"
                     : "cut short in the head",
                 ErrorKind::kDamaged};
  const uint32_t version = head->version;
  if (version > kFormatVersion) {
    return Error{"made by a newer game: format " + std::to_string(version) + ", this game reads up to " +
                     std::to_string(kFormatVersion),
                 ErrorKind::kInvalid};
  }
  if (version == 0) return Error{"corrupted: format version 0", ErrorKind::kDamaged};
  if (version < kOldestFormatVersion) {
    return Error{"older format: format " + std::to_string(version) + ", this game reads format " +
                     std::to_string(kOldestFormatVersion) + " and later",
                 ErrorKind::kInvalid};
  }
  // An empty ticket is allowed. Any other must have a ticket's length and characters; its MAC is
  // not checked here.
  if (!head->ticket.empty() && !protocol::DecodeRunTicket(head->ticket))
    return Error{"corrupted: the run ticket is not one", ErrorKind::kDamaged};
  auto payload = Decompress(file.substr(head->size), kMaxPayloadBytes);
  if (!payload) return payload.error().Within("corrupted: ");

  Replay replay;
  Header& h = replay.header;
  h.formatVersion = version;
  h.ticket = head->ticket;
  ByteReader in(*payload);
  h.gameVersion = in.Text(kMaxText);
  h.platform = in.Text(kMaxText);
  int64_t character = in.SignedVar();
  h.userId = in.Text(kMaxText);
  h.seed = in.U64();
  for (uint8_t& b : h.tablesDigest) b = in.U8();
  // Kept as raw bytes, so the digest is checked over exactly what the file holds before anything
  // is decoded from it.
  std::string tables = in.Text(kMaxPayloadBytes);
  h.startFrame = in.SignedVar();
  h.startTime = in.Double();
  h.physicsDebt = in.Double();
  h.physicsStep = in.Double();
  h.fixedFrameTime = in.Double();
  const uint8_t autoplay = in.U8();
  uint64_t frames = in.Var();
  h.seconds = in.Double();
  if (in.Failed()) return Error{"cut short in the header", ErrorKind::kDamaged};
  if (autoplay > 1) return Error{"corrupted: the built-in player's mark", ErrorKind::kDamaged};
  h.autoplay = autoplay == 1;
  // What the server weighed at upload is what the frames are held to.
  if (std::bit_cast<uint64_t>(h.seconds) != std::bit_cast<uint64_t>(head->seconds))
    return Error{"corrupted: the head and the header claim different play times", ErrorKind::kDamaged};
  if (h.platform != "desktop" && h.platform != "android")
    return Error{"corrupted: unknown platform", ErrorKind::kDamaged};
  if (!(h.seconds >= 0))
    return Error{"corrupted: the length is not a number of seconds", ErrorKind::kDamaged};
  if (h.seconds > kMaxPlaySeconds || frames > static_cast<uint64_t>(kMaxFrames)) {
    return Error{"too long: it claims " + std::to_string(frames) + " frames, " + std::to_string(h.seconds) +
                     " s of play, at most two hours",
                 ErrorKind::kLimit};
  }
  h.frameCount = static_cast<int64_t>(frames);
  // The physics debt may be slightly below zero, down to the clock's slack. The negated ranges
  // refuse NaN as well.
  if (h.startFrame < 0 || !(h.startTime >= 0 && h.startTime < 1e9) ||
      !(h.physicsDebt >= -Clock::kPhysicsSlack && h.physicsDebt < 1) ||
      !(h.physicsStep >= 1e-4 && h.physicsStep <= 1) || !(h.fixedFrameTime >= 0 && h.fixedFrameTime <= 1)) {
    return Error{"corrupted: the clock's start is out of range", ErrorKind::kDamaged};
  }
  if (Sha256(tables) != h.tablesDigest)
    return Error{"tables mismatch: the tables held are not the ones named", ErrorKind::kInvalid};
  // Without required tables, a replay is accepted on the tables it carries, whichever they are.
  if (options.requiredTables && *options.requiredTables != h.tablesDigest) {
    return Error{"tables mismatch: recorded with tables " + ToHex(h.tablesDigest).substr(0, 16) +
                     ", these are " + ToHex(*options.requiredTables).substr(0, 16),
                 ErrorKind::kInvalid};
  }
  AK_TRY(decoded, DecodeTables(tables));
  h.tables = std::move(decoded);
  // Can only be checked once the tables are decoded. The character indexes both chars and weapons,
  // so it must lie within the shorter one.
  if (character < 0 || character >= static_cast<int64_t>(h.tables.chars.size()) ||
      character >= static_cast<int64_t>(h.tables.weapons.size())) {
    return Error{"corrupted: character " + std::to_string(character) + " is not in the tables",
                 ErrorKind::kDamaged};
  }
  h.character = static_cast<int32_t>(character);
  AK_TRY_VOID(ReadFrames(in, replay));
  uint8_t hasResult = in.U8();
  if (hasResult > 1) return Error{"corrupted: the result's mark", ErrorKind::kDamaged};
  if (hasResult) {
    int64_t wave = in.SignedVar(), score = in.SignedVar();
    if (wave < 0 || wave > INT32_MAX || score < 0 || score > INT32_MAX)
      return Error{"corrupted: the result", ErrorKind::kDamaged};
    replay.result = RunResult{static_cast<int32_t>(wave), static_cast<int32_t>(score)};
  }
  if (in.Failed()) return Error{"cut short at the result", ErrorKind::kDamaged};
  if (!in.AtEnd()) return Error{"corrupted: bytes after the result", ErrorKind::kDamaged};
  return replay;
}

Result<Replay> ReadFile(const std::string& path, const ReadOptions& options) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return Error{"cannot open " + path, ErrorKind::kNotFound};
  // Never more than one byte past the limit, however large the file.
  std::string bytes(kMaxFileBytes + 1, '\0');
  file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(file.gcount()));
  // Reaching the end early is normal for a file under the limit and sets the stream's fail bit, so
  // only bad() counts as an error. A file over the limit fills the extra byte, and Read then
  // reports it as too large.
  if (file.bad()) return Error{"cannot read " + path, ErrorKind::kIo};
  return Read(bytes, options);
}

}  // namespace ak::replay
