#include "replay/replay_recorder.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <utility>
#include <vector>

#include "app/scene_names.h"
#include "data/data_controller.h"
#include "platform/core/durable_file.h"
#include "protocol/run_ticket.h"
#include "replay/replay_player.h"
#include "stage/gameover_popup_controller.h"
#include "stage/stage_controller.h"

namespace ak::replay {

static_assert(kMaxFileBytes == PendingReplays::kMaxReplayBytes, "a kept replay is one the reader takes");

namespace {

// Joins UTC time, process id and a counter, so two games sharing a folder, or two runs ending in
// the same second, get different names. The third name made by process 4321 ends in
// -4321-0003.akreplay; after 9999 the counter goes on with 0000.
std::string NewName() {
  static std::atomic<int> count{0};
  std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  char n[16];
  std::snprintf(n, sizeof n, "%04d", ++count % 10000);
  return std::string(stamp) + "-" + std::to_string(::getpid()) + "-" + n + kFileExtension;
}

// Earlier games wrote a replay as "<name>.part" and renamed it; one killed in between left the
// run's only copy under that name. A whole replay takes its name, anything else is removed.
void RecoverPartWrites(const std::filesystem::path& folder) {
  std::error_code ec;
  std::vector<std::filesystem::path> parts;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::filesystem::path& p = entry.path();
    if (p.extension() == ".part" && p.stem().extension() == kFileExtension) parts.push_back(p);
  }
  for (const auto& part : parts) {
    std::filesystem::path whole = part;
    whole.replace_extension();
    if (ReadFile(part.string()).ok() && !std::filesystem::exists(whole, ec)) {
      std::filesystem::rename(part, whole, ec);
      if (!ec) continue;
    }
    std::filesystem::remove(part, ec);
  }
}

}  // namespace

std::filesystem::path ReplaysFolder(const Settings& settings) {
  if (auto folder = settings.Get("replays_folder")) return *folder;
  return Settings::DataFolder() / "replays";
}

Result<std::filesystem::path> KeepReplay(const std::filesystem::path& folder, const std::string& bytes,
                                         int keep) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return Error{"cannot make " + folder.string() + ": " + ec.message(), ErrorKind::kIo};
  const std::filesystem::path file = folder / NewName();
  // A kill may have left the temporary file of an earlier game's write here.
  RemoveStrayWrites(folder);
  RecoverPartWrites(folder);
  AK_TRY_VOID(WriteFileDurably(file, bytes));
  // Names start with the time, so the oldest sort first. Another game may prune at once:
  // a file already gone is fine.
  std::vector<std::filesystem::path> kept;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    if (entry.path().extension() == kFileExtension) kept.push_back(entry.path());
  }
  std::sort(kept.begin(), kept.end());
  for (size_t i = 0; i + static_cast<size_t>(std::max(keep, 1)) < kept.size(); ++i) {
    std::filesystem::remove(kept[i], ec);
  }
  return file;
}

ReplayRecorder::ReplayRecorder(Engine& engine, InputSystem& input, RecorderOptions options)
    : engine_(engine), input_(input), options_(std::move(options)) {
  // The old run has to end first, because StageBuilding replaces run_. Restarting the stage from
  // the stage passes through both lines.
  engine_.scenes().SetActivationListener([this](const std::string& name) {
    if (recording_) Finish();
    if (name == kStageScene) StageBuilding();
  });
  input_.SetFrameObserver([this](const InputFrame& frame) { Record(frame); });
}

ReplayRecorder::~ReplayRecorder() {
  engine_.scenes().SetActivationListener({});
  input_.SetFrameObserver({});
}

void ReplayRecorder::StageBuilding() {
  // A run played back is someone's recorded run, not one of this player's.
  if (engine_.settings().GetOr(kPlaybackSetting, "") == "1") return;
  // A run's replay belongs to its own upload, never to a later run's.
  finished_.reset();
  run_.emplace();
  Header& h = run_->header;
  h.gameVersion = options_.gameVersion;
  h.platform = engine_.settings().GetOr("platform", "desktop");
  // The seed of the run the server dealt, or one of the stage's own; either way the run plays
  // the same whatever came before it.
  Ref<DataController> data = DataController::Instance();
  if (auto ticket = data ? protocol::DecodeRunTicket(data->runTicket) : std::nullopt) {
    h.ticket = data->runTicket;
    h.seed = ticket->seed;
  } else {
    h.seed = engine_.random().NextSeed();
  }
  engine_.random().Seed(h.seed);
  h.autoplay = options_.autoplay;
  const Clock& clock = engine_.clock();
  h.startFrame = clock.Frame();
  h.startTime = clock.Time();
  h.physicsDebt = clock.PhysicsDebt();
  h.physicsStep = clock.PhysicsStep();
  h.fixedFrameTime = clock.IsFixed() ? clock.FixedFrameTime() : 0;
  recording_ = true;
  described_ = false;
  seconds_ = 0;
}

// The first frame seen after the stage is built also completes the header; if there is no stage,
// data holder or user by then, the run is dropped.
void ReplayRecorder::Record(const InputFrame& frame) {
  if (!recording_) return;
  if (!described_) {
    // The stage's set-up has loaded the tables by now; without a stage there is no run.
    Ref<DataController> data = DataController::Instance();
    if (!data || !StageController::Instance() || data->userData.empty()) {
      recording_ = false;
      run_.reset();
      return;
    }
    Header& h = run_->header;
    h.tables = {data->charData, data->weaponData, data->enemyData, data->stageData};
    h.tablesDigest = TablesDigest(h.tables);
    h.character = data->selectedChar;
    h.userId = data->userData.front().uID;
    described_ = true;
  }
  run_->frames.push_back({engine_.clock().DeltaTime(), frame});
  seconds_ += engine_.clock().DeltaTime();
  // Exactly kMaxFrames, 1,728,000 frames, is still kept and one more drops the run. At 60 frames a
  // second the time limit comes first, after about 432,000 frames.
  if (seconds_ > kMaxPlaySeconds || static_cast<int64_t>(run_->frames.size()) > kMaxFrames) {
    // No reader would take it: the run goes on unrecorded rather than keep growing.
    engine_.log().Error("Replay: the run is longer than two hours and is no longer recorded");
    recording_ = false;
    run_.reset();
  }
}

void ReplayRecorder::OnRender() {
  EndIfShown();
}

// Both OnRender and TakeFinishedRun come here, in either order. The first to see the result ends
// the run and clears recording_, so the second finds nothing to do.
void ReplayRecorder::EndIfShown() {
  if (!recording_ || !described_) return;
  Ref<GameoverPopupController> popup = GameoverPopupController::Instance();
  if (!popup || !popup->shownResult) return;
  run_->result = RunResult{popup->shownResult->first, popup->shownResult->second};
  End();
}

std::optional<std::string> ReplayRecorder::TakeFinishedRun() {
  EndIfShown();
  return std::exchange(finished_, std::nullopt);
}

void ReplayRecorder::Finish() {
  if (recording_) End();
}

void ReplayRecorder::End() {
  recording_ = false;
  if (!described_) return;
  const std::string bytes = Write(*run_);
  if (!options_.recordFile.empty()) {
    if (auto r = WriteFileDurably(options_.recordFile, bytes); !r)
      engine_.log().Error("Replay: " + r.error().message);
  }
  if (run_->result) finished_ = bytes;
  if (run_->result && !options_.keepIn.empty()) {
    if (auto r = KeepReplay(options_.keepIn, bytes, options_.keep); !r) {
      engine_.log().Error("Replay: " + r.error().message);
    }
  }
}

ReplayRecorder* InstallReplayRecorder(Engine& engine, RecorderOptions options) {
  InputSystem* input = engine.GetSystem<InputSystem>();
  if (!input) return nullptr;
  return &engine.AddSystem<ReplayRecorder>(engine, *input, std::move(options));
}

}  // namespace ak::replay
