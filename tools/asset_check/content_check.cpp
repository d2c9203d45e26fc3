#include "tools/asset_check/content_check.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>

#include "platform/anim/clip.h"
#include "platform/anim/controller.h"
#include "platform/anim/rig.h"
#include "tools/asset_check/svg_check.h"

namespace ak::tools {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Binary mode keeps the bytes as they are on disk, so offsets into the text match the file. A file
// that cannot be opened gives nullopt; an empty one gives an empty string, which the parsers then
// judge.
std::optional<std::string> Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The extension is appended to the string, not set with replace_extension, so a dot inside a
// sprite's name survives.
bool HasSprite(const fs::path& assets, std::string_view path) {
  return fs::is_regular_file(assets / (std::string(path) + ".svg")) ||
         fs::is_regular_file(assets / (std::string(path) + ".png"));
}

// The line a parser's message points at: the last name it quotes, found in the text.
int LineFor(std::string_view text, const std::string& message) {
  // For the message: bone "arm" has no parent "body", the last pair of quotes gives "body", and
  // the search keeps the quotes so that a longer name does not match. The test for close > 0
  // matters: at 0, close - 1 would wrap round and the second search would find the same quote
  // again.
  size_t close = message.rfind('"');
  if (close != std::string::npos && close > 0) {
    size_t open = message.rfind('"', close - 1);
    if (open != std::string::npos) return LineOf(text, message.substr(open, close - open + 1));
  }
  // A message that quotes nothing still needs a line to show, so it points at the top of the file.
  return 1;
}

std::optional<Json> ParseJson(std::string_view text, const std::string& shown, std::vector<Finding>& out) {
  try {
    return Json::parse(text);
  } catch (const Json::parse_error& e) {
    // The library counts bytes from 1 and LineAt takes an offset from 0, so byte 1 becomes offset
    // 0. The guard keeps a byte of 0 from wrapping. For text that breaks off early the offset can
    // equal the text's length.
    const size_t at = e.byte > 0 ? e.byte - 1 : 0;
    out.push_back({shown, LineAt(text, at), "malformed JSON"});
  }
  return std::nullopt;
}

// Holds the events of the rig's clips against kHandledEvents, by name and then by argument range.
// `text` is the file being reported on and serves just to find line numbers.
void CheckEvents(const anim::Rig& rig, std::string_view text, const std::string& shown,
                 std::vector<Finding>& out) {
  for (const auto& [name, clip] : rig.animations) {
    for (const anim::Event& e : clip->events) {
      auto handled = std::find_if(std::begin(kHandledEvents), std::end(kHandledEvents),
                                  [&](const HandledEvent& h) { return h.name == e.name; });
      const int line = LineOf(text, "\"" + e.name + "\"");
      // An unknown name is reported first, since `handled` may be read only when it is not the
      // end. An event without an argument counts as 0, and both bounds are allowed: with a range
      // of 0 to 2, 2 passes and 3 is reported.
      if (handled == std::end(kHandledEvents)) {
        out.push_back({shown, line,
                       "animation \"" + name + "\": event \"" + e.name + "\" is not one the game answers"});
      } else if (const int arg = e.argument.value_or(0);
                 arg < handled->minArgument || arg > handled->maxArgument) {
        out.push_back({shown, LineOf(text, "\"int\": " + std::to_string(arg)),
                       "animation \"" + name + "\": event \"" + e.name + "\" with " + std::to_string(arg) +
                           " does nothing (" + std::to_string(handled->minArgument) + " to " +
                           std::to_string(handled->maxArgument) + ")"});
      }
    }
  }
}

// Returns nullopt only when the rig cannot be parsed at all. Lesser problems go to `out` and the
// rig is still returned, so callers must not take a returned rig to mean that nothing was found.
std::optional<anim::Rig> ReadRig(const fs::path& assets, std::string_view text, const std::string& shown,
                                 std::vector<Finding>& out) {
  anim::RigSources sources;
  // The parser asks for clips by path relative to the assets folder, without extension. The clip's
  // path is put in front of its error because the finding is shown under the rig's file, not the
  // clip's.
  sources.clip = [&](std::string_view path) -> Result<std::shared_ptr<const anim::Clip>> {
    auto clipText = Read(assets / (std::string(path) + ".json"));
    if (!clipText) return Error{"clip " + std::string(path) + " not found", ErrorKind::kNotFound};
    auto clip = anim::ParseClip(*clipText);
    if (!clip) return clip.error().Within("clip " + std::string(path) + ": ");
    return std::make_shared<const anim::Clip>(std::move(*clip));
  };
  sources.spriteExists = [&](std::string_view sprite) { return HasSprite(assets, sprite); };
  std::vector<std::string> problems;
  auto rig = anim::ParseRig(text, sources, problems);
  if (!rig) {
    out.push_back({shown, LineFor(text, rig.error().message), rig.error().message});
    return std::nullopt;
  }
  // These did not stop the parse, so the checks below still run and one pass can report them all.
  for (const std::string& p : problems) out.push_back({shown, LineFor(text, p), p});
  // Sprites that animations swap in must be there as well.
  for (const auto& [name, clip] : rig->animations) {
    for (const anim::Track& t : clip->tracks) {
      if (t.property != anim::Property::kSprite) continue;
      for (const anim::Key& k : t.keys) {
        if (!HasSprite(assets, k.sprite)) {
          out.push_back({shown, LineOf(text, "\"" + k.sprite + "\""),
                         "animation \"" + name + "\": part " + k.sprite + " not found"});
        }
      }
    }
  }
  CheckEvents(*rig, text, shown, out);
  return std::move(*rig);
}

void CheckController(const fs::path& assets, const fs::path& file, std::string_view text,
                     const std::string& shown, std::vector<Finding>& out) {
  // The controller's folder has the same name as the rig beside it:
  // Objects/Enemy/X/Controller.json belongs to Objects/Enemy/X.json. NeedFigure relies on the same
  // layout.
  auto c = anim::ParseController(text);
  if (!c) {
    out.push_back({shown, LineFor(text, c.error().message), c.error().message});
    return;
  }
  // A controller beside its figure's parts plays the figure's named animations.
  const fs::path rigFile = file.parent_path().string() + ".json";
  auto rigText = Read(rigFile);
  std::vector<Finding> ignored;  // the rig's own check reports its problems
  std::optional<anim::Rig> rig = rigText ? ReadRig(assets, *rigText, shown, ignored) : std::nullopt;
  // A rig that exists but does not parse ends the check, or each named animation would be reported
  // as missing on top of the real error. With no rig file at all the check goes on, and any state
  // that names an animation is reported.
  if (rigText && !rig) return;  // nothing to hold the states against
  for (const anim::State& s : c->states) {
    if (!s.animation.empty() && (!rig || !rig->Animation(s.animation))) {
      out.push_back({shown, LineOf(text, "\"" + s.animation + "\""),
                     "state \"" + s.name + "\": the figure has no animation \"" + s.animation + "\""});
    }
    // A clip is a file of its own under the assets folder, so this test does not need a rig.
    if (!s.clip.empty() && !fs::is_regular_file(assets / (s.clip + ".json"))) {
      out.push_back({shown, LineOf(text, "\"" + s.clip + "\""),
                     "state \"" + s.name + "\": clip " + s.clip + " not found"});
    }
  }
}

}  // namespace

std::vector<Finding> CheckFile(const fs::path& assets, const fs::path& file, const std::string& shown) {
  std::vector<Finding> out;
  auto text = Read(file);
  if (!text) return {{shown, 0, "cannot be read"}};
  if (file.extension() == ".svg") {
    // CheckSvg sees text and no path, so the name to show is filled in here.
    for (Finding f : CheckSvg(*text)) {
      f.file = shown;
      out.push_back(std::move(f));
    }
    return out;
  }
  // Other files, such as PNG pictures, pass without a finding.
  if (file.extension() != ".json") return out;
  // This parse serves to catch malformed JSON and to tell the kind of file. The animation parsers
  // below start again from the text.
  auto json = ParseJson(*text, shown, out);
  if (!json) return out;
  // The order of the tests decides when a file has several of the keys: "bones" makes it a rig
  // even if "states" is there too, and "states" comes before "tracks".
  if (!json->is_object()) {
    out.push_back({shown, 1, "not a rig, clip or controller (a JSON object)"});
  } else if (json->contains("bones")) {
    ReadRig(assets, *text, shown, out);
  } else if (json->contains("states")) {
    CheckController(assets, file, *text, shown, out);
  } else if (json->contains("tracks") || json->contains("duration")) {
    auto clip = anim::ParseClip(*text);
    if (!clip) {
      out.push_back({shown, LineFor(*text, clip.error().message), clip.error().message});
    } else {
      // CheckEvents takes a rig, so a lone clip is put in an otherwise empty one under its file
      // name: walk.json is reported as animation "walk".
      anim::Rig holder;
      holder.animations[file.stem().string()] = std::make_shared<const anim::Clip>(std::move(*clip));
      CheckEvents(holder, *text, shown, out);
    }
  } else {
    out.push_back({shown, 1, "not a rig (\"bones\"), clip (\"tracks\") or controller (\"states\")"});
  }
  return out;
}

std::vector<Finding> CheckAssets(const fs::path& assets) {
  std::vector<Finding> out;
  std::vector<fs::path> files;
  for (const char* top : {"Objects", "GameUI"}) {
    // With the error code, a top folder that does not exist gives an empty walk instead of an
    // exception, and a failed step ends the walk of that folder.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(assets / top, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_regular_file()) files.push_back(it->path());
    }
  }
  // Directory order is unspecified; sorting makes the report the same from run to run.
  std::sort(files.begin(), files.end());
  for (const fs::path& f : files) {
    std::vector<Finding> found = CheckFile(assets, f, f.string());
    out.insert(out.end(), found.begin(), found.end());
  }
  std::vector<Finding> paths = CheckGamePaths(assets);
  out.insert(out.end(), paths.begin(), paths.end());
  return out;
}

namespace {

// Reads one text column of a table. A table that is missing, malformed or not an array is reported
// and gives no names, so the caller's loops over it do nothing. Rows without text in that column
// are skipped.
std::vector<std::string> Names(const fs::path& assets, const char* table, const char* field,
                               std::vector<Finding>& out) {
  const fs::path file = assets / "Data" / (std::string(table) + ".json");
  std::vector<std::string> names;
  auto text = Read(file);
  if (!text) {
    out.push_back({file.string(), 0, "table not found"});
    return names;
  }
  auto json = ParseJson(*text, file.string(), out);
  if (!json) return names;
  if (!json->is_array()) {
    out.push_back({file.string(), 1, "a table must be an array of rows"});
    return names;
  }
  for (const Json& row : *json) {
    if (row.is_object() && row.contains(field) && (*row.find(field)).is_string()) {
      names.push_back((*row.find(field)).get<std::string>());
    }
  }
  return names;
}

// The numbers of one column of a table, in row order (0 where a row lacks it).
std::vector<float> Numbers(const fs::path& assets, const char* table, const char* field) {
  // Failures are silent here because CheckGamePaths has already read the same table through Names,
  // which reports them.
  std::vector<float> out;
  auto text = Read(assets / "Data" / (std::string(table) + ".json"));
  if (!text) return out;
  // With exceptions off, malformed text gives a discarded value, which is not an array, so the
  // next test covers both cases.
  Json json = Json::parse(*text, nullptr, false);
  if (!json.is_array()) return out;
  for (const Json& row : json) {
    auto v = row.is_object() ? row.find(field) : row.end();
    // A row without a number still adds a 0, so that index i stays row i of the table.
    out.push_back(row.is_object() && v != row.end() && v->is_number() ? v->get<float>() : 0.f);
  }
  return out;
}

// "0.45": seconds as an author writes them.
std::string Seconds(float s) {
  // Stream output drops trailing zeros, where std::to_string would write 0.450000.
  std::ostringstream out;
  out << s;
  return out.str();
}

// What the game expects of one figure. Empty lists, an empty name and 0 each switch their check
// off. CheckGamePaths fills it by position, so the order of the fields matters, and the views do
// not own their text: it must outlive the struct.
struct FigureNeeds {
  std::vector<std::string_view> triggers;
  std::vector<std::pair<std::string_view, int>> events;  // name and argument
  std::vector<std::string_view> animations;
  // An animation that must be over by then: the game removes the figure at that time.
  std::string_view endsBefore;
  float endsBeforeSeconds = 0;
  // The throw must leave before the next "isFire" restarts the attack.
  float throwBefore = 0;
};

// Checks the rig at `path`.json and then, if triggers are asked for, the controller at
// `path`/Controller.json.
void NeedFigure(const fs::path& assets, const std::string& path, const FigureNeeds& needs,
                std::vector<Finding>& out) {
  const fs::path rigFile = assets / (path + ".json");
  auto rigText = Read(rigFile);
  if (!rigText) {
    out.push_back({rigFile.string(), 0, "missing: the game asks for the figure " + path});
    return;
  }
  std::vector<Finding> ignored;  // reported by the file's own check
  auto rig = ReadRig(assets, *rigText, rigFile.string(), ignored);
  if (!rig) return;
  for (std::string_view a : needs.animations) {
    if (!rig->Animation(a))
      out.push_back({rigFile.string(), 1, "the figure needs an animation \"" + std::string(a) + "\""});
  }
  // Any animation may send the event, but the argument must match exactly. An event without one
  // meets a need for 0 and not a need for 1.
  for (const auto& [name, arg] : needs.events) {
    bool found = false;
    for (const auto& [n, clip] : rig->animations) {
      found |= std::any_of(clip->events.begin(), clip->events.end(), [&](const anim::Event& e) {
        return e.name == name && e.argument.value_or(0) == arg;
      });
    }
    if (!found) {
      out.push_back({rigFile.string(), 1,
                     "no animation sends \"" + std::string(name) + "\" with " + std::to_string(arg)});
    }
  }
  // The limit itself is too late: with 1 s allowed, 0.9 s passes and 1 s is reported. A figure
  // without this animation adds no finding here.
  if (const anim::Clip* clip = needs.endsBefore.empty() ? nullptr : rig->Animation(needs.endsBefore);
      clip && clip->duration >= needs.endsBeforeSeconds) {
    out.push_back({rigFile.string(), LineOf(*rigText, "\"" + std::string(needs.endsBefore) + "\""),
                   "animation \"" + std::string(needs.endsBefore) + "\" lasts " + Seconds(clip->duration) +
                       " s; the figure is gone after " + Seconds(needs.endsBeforeSeconds) + " s"});
  }
  // The throw is the "PlayEffectSound" event with argument 0 or none. With a delay of 0.5 s, a
  // throw at 0.45 s passes and one at 0.5 s is reported.
  if (const anim::Clip* attack = needs.throwBefore > 0 ? rig->Animation("attack") : nullptr) {
    for (const anim::Event& e : attack->events) {
      if (e.name == "PlayEffectSound" && e.argument.value_or(0) == 0 && e.time >= needs.throwBefore) {
        out.push_back({rigFile.string(), LineOf(*rigText, "\"attack\""),
                       "the throw comes " + Seconds(e.time) +
                           " s into \"attack\", not before the weapon's next " + Seconds(needs.throwBefore) +
                           " s: throws would be lost"});
      }
    }
  }
  // A figure without triggers needs no controller file. This return must stay below the rig
  // checks, or such a figure would skip them.
  if (needs.triggers.empty()) return;
  const fs::path controllerFile = assets / (path + "/Controller.json");
  auto text = Read(controllerFile);
  if (!text) {
    out.push_back({controllerFile.string(), 0, "missing: the figure " + path + " needs its controller"});
    return;
  }
  auto c = anim::ParseController(*text);
  if (!c) return;  // reported by the file's own check
  for (std::string_view t : needs.triggers) {
    if (!c->HasTrigger(t))
      out.push_back(
          {controllerFile.string(), 1, "no transition takes the trigger \"" + std::string(t) + "\""});
  }
}

// Either picture format will do; the finding names the .svg path.
void NeedSprite(const fs::path& assets, const std::string& path, std::vector<Finding>& out) {
  if (!HasSprite(assets, path))
    out.push_back({(assets / (path + ".svg")).string(), 0, "missing: the game shows " + path});
}

}  // namespace

// Asks for what the game loads by name. As names come from the tables, a new row brings its own
// demands for figures and pictures.
std::vector<Finding> CheckGamePaths(const fs::path& assets) {
  std::vector<Finding> out;
  const std::vector<std::string> chars = Names(assets, "Char", "cName", out);
  const std::vector<std::string> weapons = Names(assets, "Weapon", "wName", out);
  const std::vector<std::string> enemies = Names(assets, "Enemy", "eName", out);
  const FigureNeeds character{
      {"isFire", "isDamage", "isDead"},
      {{"StartAttack", 0}, {"StopAttack", 0}, {"PlayEffectSound", 0}, {"PlayEffectSound", 1}},
      {"idle"},
      {},
      0,
      0};
  // Enemies and buildings must finish their last animation in under a second. Neither has a limit
  // on throws.
  const FigureNeeds enemy{{"isAttack", "isDamage", "isDead"}, {{"PlayEffectSound", 0}}, {}, "dead", 1.0f, 0};
  const FigureNeeds building{{"isDamage", "isDestroy"}, {}, {}, "destroy", 1.0f, 0};
  // The character of row i throws the weapon of row i.
  const std::vector<float> delays = Numbers(assets, "Weapon", "wDelay");
  for (int age = 0; age < 3; ++age) {
    // Figures and weapons take the bare age and the pictures a leading zero: for age 1, a
    // character X needs Objects/Player/X_1 and GameUI/Stage/Photo_X_01.
    const std::string a = std::to_string(age);
    for (size_t i = 0; i < chars.size(); ++i) {
      const std::string& c = chars[i];
      FigureNeeds needs = character;
      // The limit differs by character, so each gets a copy of the shared needs. A character
      // beyond the last weapon row gets 0, which turns the throw check off.
      needs.throwBefore = i < delays.size() ? delays[i] : 0;
      NeedFigure(assets, "Objects/Player/" + c + "_" + a, needs, out);
      NeedSprite(assets, "GameUI/Stage/Photo_" + c + "_0" + a, out);
    }
    for (const std::string& w : weapons) NeedSprite(assets, "Objects/Player/" + w + "_" + a, out);
    NeedSprite(assets, "Objects/Stage/Back_0" + a, out);
    NeedSprite(assets, "GameUI/Stage/Icon_Age_0" + a, out);
    NeedSprite(assets, "GameUI/Gameover/Icon_Age_0" + a, out);
  }
  // These pictures go by the character's place in the list, counted from 0, not by name: the third
  // is Info_Character_02.
  for (size_t i = 0; i < chars.size(); ++i)
    NeedSprite(assets, "Objects/Ready/Info_Character_0" + std::to_string(i), out);
  for (const std::string& e : enemies) NeedFigure(assets, "Objects/Enemy/" + e, enemy, out);
  // The building names are fixed here and do not come from a table, so a change of name must be
  // made here too.
  for (const char* b : {"StoneAgeArch", "BronzeAgeArch", "MiddleAgeArch"}) {
    NeedFigure(assets, std::string("Objects/Stage/") + b, building, out);
  }
  // The curtain needs two animations and no triggers, so no controller is asked for.
  NeedFigure(assets, "GameUI/Stage/Curtain", {{}, {}, {"open", "close"}, {}, 0, 0}, out);
  for (const char* s : {"Objects/Effect/Hit", "GameUI/Stage/PauseBtn", "GameUI/Stage/SkillBtn"})
    NeedSprite(assets, s, out);
  return out;
}

}  // namespace ak::tools
