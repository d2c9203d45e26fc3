#pragma once
// Every form the game sends, each field in the order the game sends it. A form is its fields
// as text, ready for the game's form encoding (platform/net/web_form.h) and, in the tests,
// for the server's reading of it.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "protocol/protocol.h"

namespace ak::protocol {

using Fields = std::vector<std::pair<std::string, std::string>>;

namespace detail {
inline std::pair<std::string, std::string> Field(std::string_view name, std::string_view value) {
  return {std::string(name), std::string(value)};
}
inline std::pair<std::string, std::string> Field(std::string_view name, int64_t value) {
  return {std::string(name), std::to_string(value)};
}
inline std::pair<std::string, std::string> GameCode() {
  return Field(field::kGameCode, kGameCodeText);
}
}  // namespace detail

// LoginCheck.php: may this user play?
inline Fields LoginForm(std::string_view userId) {
  return {detail::GameCode(), detail::Field(field::kUserId, userId)};
}

// RunStart.php: a ticket for the run about to begin ("desktop" or "android", the character's
// index in the tables).
// The daily run's adds Daily=1 last.
inline Fields RunStartForm(std::string_view userId, std::string_view platform, int64_t character,
                           bool daily = false) {
  Fields fields{detail::GameCode(), detail::Field(field::kUserId, userId),
                detail::Field(field::kPlatform, platform), detail::Field(field::kCharacter, character)};
  if (daily) fields.push_back(detail::Field(field::kDaily, std::string_view("1")));
  return fields;
}

// DailyRank.php: the player's place on today's board of the daily run.
inline Fields DailyRankForm(std::string_view userId) {
  return {detail::GameCode(), detail::Field(field::kUserId, userId)};
}

// DataResponse.php for the user's record.
inline Fields UserDataForm(std::string_view userId) {
  return {detail::GameCode(), detail::Field(field::kReqData, request::kUserData),
          detail::Field(field::kUserId, userId)};
}

// DataResponse.php for one of the tables (request::kEnemyData and the others).
inline Fields TableForm(std::string_view reqData) {
  return {detail::GameCode(), detail::Field(field::kReqData, reqData)};
}

// ScoreUpdate.php. "RunId" goes last, and only when the run has one.
inline Fields ScoreUploadForm(std::string_view userId, int64_t score, std::string_view runId) {
  Fields form{detail::GameCode(), detail::Field(field::kUserId, userId),
              detail::Field(field::kGameScore, score), detail::Field(field::kGameWave, kUploadedWave)};
  if (!runId.empty()) form.push_back(detail::Field(field::kRunId, runId));
  return form;
}

// ReplayUpload.php: the run's replay file, compressed and in base64, under the run's id.
inline Fields ReplayUploadForm(std::string_view userId, std::string_view runId,
                               std::string_view replayBase64) {
  return {detail::GameCode(), detail::Field(field::kUserId, userId), detail::Field(field::kRunId, runId),
          detail::Field(field::kReplay, replayBase64)};
}

// The games-service layer's score report (kLeaderboardReportRoute).
inline Fields LeaderboardReportForm(std::string_view leaderboardId, std::string_view userId, int64_t score) {
  return {detail::GameCode(), detail::Field(field::kLeaderboardId, leaderboardId),
          detail::Field(field::kUserId, userId), detail::Field(field::kScore, score)};
}

}  // namespace ak::protocol
