/*
 * Turns the text of a sound recipe into instruments and a flat list of timed notes. SplitLines
 * cuts the text into numbered lines of words, and Reader takes them in order, remembering which
 * section it is in to decide what a line means. Patterns are kept as rows of steps and become
 * notes only when a track names them, so instruments must come before the rows and plays that use
 * them, and patterns before their tracks. Reading stops at the first problem, which ParseRecipe
 * reports with the file name and line.
 */
#include "tools/synth/recipe.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <set>

namespace synth {

// Moves by equal ratios rather than equal steps: from 100 to 400 over 2 s it is at 200 after 1 s.
// Both ends must be above zero, which the lower limits passed to GlideArgs ensure.
double Glide::At(double t) const {
  if (seconds <= 0 || t >= seconds) return to;
  return from * std::pow(to / from, t / seconds);
}

// Returns 0 for anything that is not a note name, which Hz uses to try the word as a number.
// Octaves run from 0 to 8 and change at C, so A4 is 12 * 5 + 9 = 69, or 440 Hz, and Cb4 is 59, the
// same as B3.
double NoteHz(std::string_view name) {
  static constexpr int kSemitone[] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  if (name.size() < 2 || name[0] < 'A' || name[0] > 'G') return 0;
  int semitone = kSemitone[name[0] - 'A'];
  size_t i = 1;
  if (name[i] == '#')
    ++semitone, ++i;
  else if (name[i] == 'b')
    --semitone, ++i;
  // The length is tested first, so a bare "C#" is refused before a character past its end is read.
  if (i + 1 != name.size() || name[i] < '0' || name[i] > '8') return 0;
  int midi = 12 * (name[i] - '0' + 1) + semitone;
  return 440.0 * std::pow(2.0, (midi - 69) / 12.0);
}

namespace {

constexpr double kMaxMusicSeconds = 600;

// The words are never empty in a line from SplitLines, so the Reader can use the first one without
// a test.
struct Line {
  int number = 0;
  std::vector<std::string> words;
};

struct Failure {
  int line;
  std::string message;
};

// Blank and comment lines are dropped but still counted, so the numbers match the file. A carriage
// return counts as white space, so CRLF files read the same.
std::vector<Line> SplitLines(std::string_view text) {
  std::vector<Line> lines;
  int number = 0;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view row = text.substr(pos, end - pos);
    ++number;
    Line line{number, {}};
    size_t i = 0;
    while (i < row.size()) {
      while (i < row.size() && std::isspace(static_cast<unsigned char>(row[i]))) ++i;
      if (i == row.size()) break;
      if (row[i] == '#') break;  // a comment starts a word, so "C#4" stays a note
      size_t start = i;
      while (i < row.size() && !std::isspace(static_cast<unsigned char>(row[i]))) ++i;
      line.words.emplace_back(row.substr(start, i - start));
    }
    if (!line.words.empty()) lines.push_back(std::move(line));
    pos = end + 1;
  }
  return lines;
}

// Words that Statement acts on in any section. An instrument with such a name could never start a
// pattern row, because the row would be taken for that statement. Instrument keys such as "wave"
// are absent since they mean something only inside an instrument.
const std::set<std::string, std::less<>> kKeywords = {"clip",   "drive",      "peak",    "tempo", "steps",
                                                      "length", "instrument", "pattern", "play",  "track"};

// Letters, digits and underscores only, which also keeps out the '*' that Track reads as a repeat
// mark.
bool IsName(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return !kKeywords.contains(s);
}

// One step of a row: a rest, a tie holding the notes before it, or notes (a chord) starting.
struct Step {
  // A rest has neither a tie nor any frequencies.
  bool tie = false;
  std::vector<double> hz;
};

// The instrument is an index into the recipe's instruments. Row sees to it that there is at least
// one step and that all rows of a pattern are equally long.
struct PatternRow {
  size_t instrument = 0;
  std::vector<Step> steps;
};

struct Pattern {
  // Where the pattern was opened, for the message when it turns out to have no rows.
  int line = 0;
  std::vector<PatternRow> rows;
};

// Every step answers with its value or the first problem, with the line it was found on.
template <class T = void>
using Parsed = ak::Result<T, Failure>;

// Reads one recipe and is then spent, because Finish moves the result out. The lines must outlive
// the call to Read, since line_ points into them.
class Reader {
 public:
  Parsed<Recipe> Read(const std::vector<Line>& lines) {
    for (const Line& line : lines) {
      line_ = &line;
      AK_TRY_VOID(Statement(line.words));
    }
    return Finish(lines.empty() ? 1 : lines.back().number);
  }

 private:
  // The header ends at the first instrument, pattern, play or track and never returns. Instruments
  // and patterns may still be opened after the body has begun.
  enum class Section { kHeader, kInstrument, kPattern, kBody };

  // Needs a current line. Finish names its lines itself, because line_ is still null when the
  // recipe is empty.
  Failure Fail(std::string message) const { return Failure{line_->number, std::move(message)}; }

  // Stores a value read, or passes its problem on.
  template <class T>
  static Parsed<> Set(T& field, Parsed<T> value) {
    AK_TRY(v, std::move(value));
    field = v;
    return {};
  }

  // Counts the words after the key. The usage text finishes the sentence "'clip' takes one value".
  Parsed<> Args(const std::vector<std::string>& w, size_t least, size_t most, const char* usage) const {
    if (w.size() - 1 < least || w.size() - 1 > most) return Fail("'" + w[0] + "' takes " + usage);
    return {};
  }

  Parsed<double> Number(const std::string& word, double low, double high, const char* what) const {
    double value = 0;
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    // The whole word must be used up, so "1.5x" fails. The finite test is needed because
    // from_chars also accepts "inf" and "nan".
    if (ec != std::errc() || end != word.data() + word.size() || !std::isfinite(value)) {
      return Fail(std::string(what) + " '" + word + "' is not a number");
    }
    if (value < low || value > high) {
      return Fail(std::string(what) + " " + word + " is out of range (" + Format(low) + " to " +
                  Format(high) + ")");
    }
    return value;
  }

  // Gives the shortest text that reads back as the same value, so a limit shows as 0.05 and not
  // 0.050000.
  static std::string Format(double v) {
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, end) : std::string("?");
  }

  // The range is checked before the cast, so the value fits an int. "2.0" is accepted and "2.5" is
  // not.
  Parsed<int> Whole(const std::string& word, int low, int high, const char* what) const {
    AK_TRY(v, Number(word, low, high, what));
    if (v != std::floor(v)) return Fail(std::string(what) + " " + word + " must be a whole number");
    return static_cast<int>(v);
  }

  // The limits of 1 to 20000 apply to plain numbers only. A word that starts with neither a digit
  // nor a dot is reported as an unknown note rather than as a bad number.
  Parsed<double> Hz(const std::string& word, const char* what) const {
    if (double hz = NoteHz(word); hz > 0) return hz;
    if (!word.empty() && (std::isdigit(static_cast<unsigned char>(word[0])) || word[0] == '.')) {
      return Number(word, 1, 20000, what);
    }
    return Fail("unknown note '" + word + "' (a name such as A4, C#3, Bb2, or Hz)");
  }

  Parsed<Glide> GlideArgs(const std::vector<std::string>& w, double low, double high,
                          const char* what) const {
    AK_TRY_VOID(Args(w, 1, 3, "a value, or a start value, an end value and seconds"));
    // The key is counted here, so three words mean a start and an end without a time.
    if (w.size() == 3)
      return Fail("'" + w[0] + "' takes a value, or a start value, an end value and seconds");
    Glide g;
    AK_TRY_VOID(Set(g.from, Number(w[1], low, high, what)));
    // A single value is a glide that ends where it starts.
    g.to = g.from;
    if (w.size() == 4) {
      AK_TRY_VOID(Set(g.to, Number(w[2], low, high, what)));
      AK_TRY_VOID(Set(g.seconds, Number(w[3], 0.001, 10, "glide time")));
    }
    return g;
  }

  // The order of the tests matters: words that open something work in every section, header words
  // are refused once the header is over, and only then does the section decide between an
  // instrument key and a pattern row.
  Parsed<> Statement(const std::vector<std::string>& w) {
    const std::string& key = w[0];
    if (key == "instrument") return BeginInstrument(w);
    if (key == "pattern") return BeginPattern(w);
    if (key == "play") return Play(w);
    if (key == "track") return Track(w);
    if (key == "clip" || key == "peak" || key == "drive" || key == "tempo" || key == "steps" ||
        key == "length") {
      if (section_ != Section::kHeader) return Fail("'" + key + "' belongs before the first instrument");
      return Header(w);
    }
    if (section_ == Section::kInstrument) return InstrumentKey(w);
    if (section_ == Section::kPattern) return Row(w);
    return Fail("unknown key '" + key + "'");
  }

  Parsed<> Header(const std::vector<std::string>& w) {
    const std::string& key = w[0];
    AK_TRY_VOID(Args(w, 1, 1, "one value"));
    if (key == "clip") {
      if (haveClip_) return Fail("a second 'clip' line");
      if (w[1] != "effect" && w[1] != "music") return Fail("clip is 'effect' or 'music', not '" + w[1] + "'");
      haveClip_ = true;
      recipe_.music = w[1] == "music";
      recipe_.clipLine = line_->number;
      // The default peak depends on the kind of clip, and a 'peak' line may come before or after
      // 'clip'. The flag keeps this default from overwriting a value already given.
      if (!havePeak_) recipe_.peakDb = recipe_.music ? -10 : -1;
      return {};
    }
    if (key == "drive") return Set(recipe_.driveDb, Number(w[1], 0, 24, "drive (dB)"));
    if (key == "peak") {
      havePeak_ = true;
      return Set(recipe_.peakDb, Number(w[1], -40, -0.1, "peak (dBFS)"));
    }
    if (key == "tempo") return Set(recipe_.tempo, Number(w[1], 30, 300, "tempo (beats a minute)"));
    if (key == "steps") return Set(recipe_.stepsPerBeat, Whole(w[1], 1, 8, "steps a beat"));
    // Only remembered here, because 'length' may stand before the 'clip' line that says whether it
    // is allowed. Finish refuses it for music.
    lengthLine_ = line_->number;
    return Set(recipe_.length, Number(w[1], 0.01, 120, "length (seconds)"));
  }

  Parsed<> NeedClip() const {
    if (!haveClip_) return Fail("the recipe starts with 'clip effect' or 'clip music'");
    return {};
  }

  Parsed<> BeginInstrument(const std::vector<std::string>& w) {
    AK_TRY_VOID(NeedClip());
    AK_TRY_VOID(Args(w, 1, 1, "a name"));
    if (!IsName(w[1])) return Fail("'" + w[1] + "' is not a usable name");
    if (instrumentIndex_.contains(w[1])) return Fail("instrument '" + w[1] + "' is defined twice");
    AK_TRY_VOID(ClosePattern());
    // Stored as an index because the vector may move its elements as it grows.
    instrumentIndex_[w[1]] = recipe_.instruments.size();
    recipe_.instruments.emplace_back().name = w[1];
    section_ = Section::kInstrument;
    return {};
  }

  Parsed<> InstrumentKey(const std::vector<std::string>& w) {
    // This section is entered only through BeginInstrument, so the last instrument exists and is
    // the one being described.
    Instrument& in = recipe_.instruments.back();
    const std::string& key = w[0];
    if (key == "wave") {
      AK_TRY_VOID(Args(w, 1, 1, "one of sine, square, saw, triangle, noise"));
      static const std::map<std::string, Wave, std::less<>> kWaves = {{"sine", Wave::kSine},
                                                                      {"square", Wave::kSquare},
                                                                      {"saw", Wave::kSaw},
                                                                      {"triangle", Wave::kTriangle},
                                                                      {"noise", Wave::kNoise}};
      auto it = kWaves.find(w[1]);
      if (it == kWaves.end()) return Fail("unknown wave '" + w[1] + "' (sine, square, saw, triangle, noise)");
      in.wave = it->second;
      return {};
    }
    if (key == "duty") {
      AK_TRY_VOID(Args(w, 1, 1, "one value"));
      return Set(in.duty, Number(w[1], 0.05, 0.95, "duty"));
    }
    if (key == "note") {
      AK_TRY_VOID(Args(w, 1, 1, "a note name or Hz"));
      return Set(in.note, Hz(w[1], "note (Hz)"));
    }
    if (key == "envelope") {
      AK_TRY_VOID(Args(w, 4, 4, "attack, decay, sustain and release"));
      AK_TRY_VOID(Set(in.attack, Number(w[1], 0, 10, "attack (seconds)")));
      AK_TRY_VOID(Set(in.decay, Number(w[2], 0, 10, "decay (seconds)")));
      AK_TRY_VOID(Set(in.sustain, Number(w[3], 0, 1, "sustain (level)")));
      return Set(in.release, Number(w[4], 0, 10, "release (seconds)"));
    }
    if (key == "pitch") return Set(in.pitch, GlideArgs(w, 0.01, 100, "pitch (ratio)"));
    if (key == "vibrato") {
      AK_TRY_VOID(Args(w, 2, 2, "a rate in Hz and a depth in semitones"));
      AK_TRY_VOID(Set(in.vibratoHz, Number(w[1], 0.1, 30, "vibrato rate (Hz)")));
      return Set(in.vibratoSemitones, Number(w[2], 0, 12, "vibrato depth (semitones)"));
    }
    if (key == "lowpass" || key == "highpass") {
      return Set(key == "lowpass" ? in.lowpass : in.highpass, GlideArgs(w, 10, 20000, "cutoff (Hz)"));
    }
    if (key == "gain") {
      AK_TRY_VOID(Args(w, 1, 1, "one value"));
      return Set(in.gain, Number(w[1], 0, 4, "gain"));
    }
    if (key == "detune") {
      AK_TRY_VOID(Args(w, 1, 1, "cents"));
      return Set(in.detuneCents, Number(w[1], -100, 100, "detune (cents)"));
    }
    if (key == "echo") {
      AK_TRY_VOID(Args(w, 3, 3, "a delay in seconds, a feedback and a number of repeats"));
      AK_TRY_VOID(Set(in.echoSeconds, Number(w[1], 0.01, 2, "echo delay (seconds)")));
      AK_TRY_VOID(Set(in.echoFeedback, Number(w[2], 0, 0.95, "echo feedback")));
      return Set(in.echoRepeats, Whole(w[3], 1, 8, "echo repeats"));
    }
    return Fail("unknown instrument key '" + key + "'");
  }

  Parsed<> BeginPattern(const std::vector<std::string>& w) {
    AK_TRY_VOID(NeedClip());
    if (!recipe_.music) return Fail("patterns belong in a music clip; an effect uses 'play'");
    AK_TRY_VOID(Args(w, 1, 1, "a name"));
    if (!IsName(w[1])) return Fail("'" + w[1] + "' is not a usable name");
    if (patterns_.contains(w[1])) return Fail("pattern '" + w[1] + "' is defined twice");
    AK_TRY_VOID(ClosePattern());
    // A map does not move its entries when others are added, so this pointer stays good while the
    // pattern is being filled.
    current_ = &patterns_[w[1]];
    current_->line = line_->number;
    section_ = Section::kPattern;
    return {};
  }

  // Runs before any other section begins and once more in Finish. As a result each pattern a track
  // can find has a first row, which Track reads without a test.
  Parsed<> ClosePattern() {
    if (current_ && current_->rows.empty()) return Failure{current_->line, "the pattern has no rows"};
    current_ = nullptr;
    return {};
  }

  Parsed<size_t> InstrumentNamed(const std::string& name) const {
    auto it = instrumentIndex_.find(name);
    if (it == instrumentIndex_.end()) return Fail("unknown instrument '" + name + "'");
    return it->second;
  }

  Parsed<> Row(const std::vector<std::string>& w) {
    AK_TRY(instrument, InstrumentNamed(w[0]));
    PatternRow row{instrument, {}};
    if (w.size() < 2) return Fail("the row has no steps");
    // A tie looks back only within its own row, so a note cannot be carried over from an earlier
    // pattern or repeat.
    if (w[1] == "-") return Fail("a tie '-' with no note before it");
    for (size_t i = 1; i < w.size(); ++i) {
      Step step;
      step.tie = w[i] == "-";
      if (w[i] != "." && !step.tie) {
        // Splits a chord at each plus: "C4+E4+G4" gives three frequencies. An empty part, as in
        // "C4+", fails as an unknown note.
        size_t from = 0;
        while (true) {
          size_t plus = w[i].find('+', from);
          std::string part = w[i].substr(from, plus == std::string::npos ? std::string::npos : plus - from);
          if (part == "x") {
            // The instrument's own note is final by now, since its keys cannot be reopened once a
            // pattern has begun.
            step.hz.push_back(recipe_.instruments[row.instrument].note);
          } else {
            AK_TRY(hz, Hz(part, "note (Hz)"));
            step.hz.push_back(hz);
          }
          if (plus == std::string::npos) break;
          from = plus + 1;
        }
      }
      row.steps.push_back(std::move(step));
    }
    // Track moves on by the length of the first row, so a longer row would run into the next
    // pattern.
    if (!current_->rows.empty() && row.steps.size() != current_->rows[0].steps.size()) {
      return Fail("the row has " + std::to_string(row.steps.size()) + " steps, the pattern's first row has " +
                  std::to_string(current_->rows[0].steps.size()));
    }
    current_->rows.push_back(std::move(row));
    return {};
  }

  Parsed<> Play(const std::vector<std::string>& w) {
    AK_TRY_VOID(NeedClip());
    if (recipe_.music) return Fail("'play' belongs in an effect clip; music uses patterns and tracks");
    AK_TRY_VOID(ClosePattern());
    section_ = Section::kBody;
    if (w.size() < 2)
      return Fail("'play' takes an instrument, then 'at SECONDS', 'for SECONDS' and maybe 'note N'");
    AK_TRY(instrument, InstrumentNamed(w[1]));
    std::optional<double> at, gate, hz;
    // The words come in pairs, in whatever order. When one is given twice, the later value counts.
    for (size_t i = 2; i < w.size(); i += 2) {
      if (i + 1 >= w.size()) return Fail("'" + w[i] + "' needs a value");
      std::optional<double>* slot = nullptr;
      Parsed<double> value = 0.0;
      if (w[i] == "at") {
        slot = &at;
        value = Number(w[i + 1], 0, 60, "start (seconds)");
      } else if (w[i] == "for") {
        slot = &gate;
        value = Number(w[i + 1], 0, 60, "length (seconds)");
      } else if (w[i] == "note") {
        slot = &hz;
        value = Hz(w[i + 1], "note (Hz)");
      } else {
        return Fail("unknown play word '" + w[i] + "' (at, for, note)");
      }
      AK_TRY(v, std::move(value));
      *slot = v;
    }
    if (!at || !gate) return Fail("'play' needs 'at SECONDS' and 'for SECONDS'");
    // Without 'note' the play uses the instrument's own note.
    recipe_.notes.push_back({instrument, *at, *gate, hz ? *hz : recipe_.instruments[instrument].note});
    return {};
  }

  // Tracks play side by side from the start: drums on one, the bass line on another.
  Parsed<> Track(const std::vector<std::string>& w) {
    AK_TRY_VOID(NeedClip());
    if (!recipe_.music) return Fail("a track belongs in a music clip");
    if (recipe_.tempo <= 0) return Fail("a music clip needs a 'tempo' before its tracks");
    AK_TRY_VOID(ClosePattern());
    section_ = Section::kBody;
    if (w.size() < 2) return Fail("the track names no pattern");
    // Seconds for one step: a tempo of 120 with 4 steps a beat gives 60 / 480 = 0.125 s.
    double step = 60.0 / (recipe_.tempo * recipe_.stepsPerBeat);
    size_t offset = 0;
    for (size_t i = 1; i < w.size(); ++i) {
      std::string name = w[i];
      int repeat = 1;
      // "verse*4" plays the pattern four times. The count is read before the name is cut at the
      // star.
      if (size_t star = name.find('*'); star != std::string::npos) {
        AK_TRY_VOID(Set(repeat, Whole(name.substr(star + 1), 1, 256, "repeat count")));
        name.resize(star);
      }
      auto it = patterns_.find(name);
      if (it == patterns_.end()) return Fail("unknown pattern '" + name + "'");
      for (int r = 0; r < repeat; ++r) {
        for (const PatternRow& row : it->second.rows) AddRow(row, offset, step);
        // All rows of the pattern start at the same offset; only after the last one does the track
        // move on.
        offset += it->second.rows[0].steps.size();
      }
    }
    // Equal lengths keep every part in step with the loop.
    if (trackLine_ && offset != trackSteps_) {
      return Fail("the track has " + std::to_string(offset) + " steps, the first track has " +
                  std::to_string(trackSteps_));
    }
    // Exactly 600 s still passes: 4800 steps of 0.125 s are accepted, 4801 are not.
    if (static_cast<double>(offset) * step > kMaxMusicSeconds) {
      return Fail("the track lasts " + Format(static_cast<double>(offset) * step) + " s, more than " +
                  Format(kMaxMusicSeconds));
    }
    if (!trackLine_) trackLine_ = line_->number;
    trackSteps_ = offset;
    // Measured in steps rather than from the last note, so rests at the end stay part of the clip.
    recipe_.length = static_cast<double>(offset) * step;
    return {};
  }

  // Writes one note for each frequency, lengthened by the ties after it. With steps of 0.125 s, a
  // note in column 2 at offset 16 starts at 2.25 s, and two ties make it 0.375 s long. Tie steps
  // hold no frequencies and so add no notes of their own.
  void AddRow(const PatternRow& row, size_t offset, double step) {
    const std::vector<Step>& steps = row.steps;
    for (size_t i = 0; i < steps.size(); ++i) {
      size_t held = 1;
      while (i + held < steps.size() && steps[i + held].tie) ++held;
      for (double hz : steps[i].hz) {
        recipe_.notes.push_back(
            {row.instrument, static_cast<double>(offset + i) * step, static_cast<double>(held) * step, hz});
      }
    }
  }

  // Checks what can be judged only once all lines are read, beginning with a last pattern that may
  // still be open.
  Parsed<Recipe> Finish(int lastLine) {
    if (!haveClip_) return Failure{1, "the recipe starts with 'clip effect' or 'clip music'"};
    AK_TRY_VOID(ClosePattern());
    if (recipe_.music) {
      if (lengthLine_) return Failure{lengthLine_, "a music clip's length comes from its tracks"};
      if (!trackLine_) return Failure{lastLine, "a music clip needs at least one 'track' line"};
    } else if (recipe_.notes.empty()) {
      return Failure{lastLine, "an effect clip needs at least one 'play' line"};
    }
    return std::move(recipe_);
  }

  Recipe recipe_;
  const Line* line_ = nullptr;
  Section section_ = Section::kHeader;
  bool haveClip_ = false, havePeak_ = false;
  // Line numbers start at 1, so 0 means that no such line has been seen.
  int lengthLine_ = 0, trackLine_ = 0;
  size_t trackSteps_ = 0;
  std::map<std::string, size_t, std::less<>> instrumentIndex_;
  std::map<std::string, Pattern, std::less<>> patterns_;
  // Null unless a pattern is open; it points into patterns_.
  Pattern* current_ = nullptr;
};

}  // namespace

// The split lines are a temporary that lives until Read has returned, and the result keeps no
// pointer to them.
ak::Result<Recipe> ParseRecipe(std::string_view text, std::string_view fileName) {
  auto read = Reader().Read(SplitLines(text));
  if (!read)
    return ak::Error{
        std::string(fileName) + ":" + std::to_string(read.error().line) + ": " + read.error().message,
        ak::ErrorKind::kDamaged};
  return std::move(read).value();
}

}  // namespace synth
