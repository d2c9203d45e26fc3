#pragma once
// A stand-in for the game server on a free loopback port: it lets every user in, hands out a
// user record and answers score and replay uploads as the test says, each with any answer a
// failing network or server can give (silence, a stall after the head, a body cut off, a
// redirect, ...). It notes every upload it was sent, with its RunId, in the order they came.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "protocol/protocol.h"
#include "tests/support/local_responder.h"

namespace ak::test {

class StandInServer {
 public:
  enum class Answer {
    kYes,             // 200 "0"
    kNo,              // 200 "1": the protocol's no
    kBadRequest,      // 400
    kBanned,          // 403
    kServerError,     // 500 "0"
    kUnavailable,     // 503
    kRequestTimeout,  // 408
    kTooMany,         // 429 with Retry-After: 3
    kRedirect,        // 308 to https
    kPage,            // 200 with a web page, as a captive portal answers
    kOverLong,        // 200 with 5 MiB of "0"
    kSilent,          // no answer at all until the stand-in goes
    kStallAfterHead,  // 200 and its headers, then no body until the stand-in goes
    kCutOff,          // 200 announcing 100 bytes, then "0" and the connection closed
  };
  static constexpr double kRetryAfterSeconds = 3;

  struct Upload {
    std::string body;
    std::string userId, score, runId;
    Answer answer;
    int order = 0;    // among every upload of either kind
    std::string key;  // the account key header sent, empty when none
  };
  struct ReplayUpload {
    std::string body;
    std::string userId, runId, replay;  // the replay as sent, in base64
    Answer answer;
    int order = 0;
    std::string key;
  };

  explicit StandInServer(Answer answer = Answer::kYes, int port = 0) : answer_(answer), responder_(port) {
    auto& s = responder_.server();
    s.Post("/LoginCheck.php",
           [](const httplib::Request&, httplib::Response& res) { res.set_content("0", "text/plain"); });
    s.Post("/DataResponse.php", [this](const httplib::Request& req, httplib::Response& res) {
      ++recordsServed_;
      res.set_content(
          R"([{"uCode":"1","uID":")" + req.get_param_value("UserId") + R"(","uGameScore":0,"uGameWave":0}])",
          "application/json");
    });
    s.Post("/leaderboard/report", [this](const httplib::Request&, httplib::Response& res) {
      if (boardFails_) {
        res.status = 503;
        res.set_content("board unavailable", "text/plain");
      } else {
        res.set_content("0", "text/plain");
      }
    });
    s.Post("/ScoreUpdate.php",
           [this](const httplib::Request& req, httplib::Response& res) { Score(req, res); });
    // Read as it comes: the library refuses a form body of more than 8 KiB on its own.
    s.Post("/ReplayUpload.php",
           [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& read) {
             std::string body;
             read([&body](const char* data, size_t size) {
               body.append(data, size);
               return true;
             });
             Replay(body, req.get_header_value(std::string(protocol::kAccountKeyHeader)), res);
           });
  }
  ~StandInServer() { stopping_ = true; }
  StandInServer(const StandInServer&) = delete;
  StandInServer& operator=(const StandInServer&) = delete;

  std::string Url() const { return responder_.Url(); }
  void SetAnswer(Answer answer) { answer_ = answer; }
  void SetReplayAnswer(Answer answer) { replayAnswer_ = answer; }
  // While held, an upload is noted at once but answered only once released.
  void HoldAnswers(bool hold) { holding_ = hold; }
  void SetBoardFails(bool fails) { boardFails_ = fails; }
  std::vector<Upload> Uploads() const {
    std::lock_guard lock(mutex_);
    return uploads_;
  }
  std::vector<ReplayUpload> ReplayUploads() const {
    std::lock_guard lock(mutex_);
    return replays_;
  }
  // User records handed out: the player is in.
  int RecordsServed() const { return recordsServed_; }
  // The uploads with this RunId that got the yes.
  int TakenWith(const std::string& runId) const {
    int n = 0;
    for (const Upload& u : Uploads()) n += u.runId == runId && u.answer == Answer::kYes;
    return n;
  }

 private:
  void Score(const httplib::Request& req, httplib::Response& res) {
    const Answer answer = answer_;
    {
      std::lock_guard lock(mutex_);
      uploads_.push_back({req.body, req.get_param_value("UserId"), req.get_param_value("GameScore"),
                          req.get_param_value("RunId"), answer, ++order_,
                          req.get_header_value(std::string(protocol::kAccountKeyHeader))});
    }
    while (holding_ && !stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    Respond(answer, res);
  }
  void Replay(const std::string& body, const std::string& key, httplib::Response& res) {
    const Answer answer = replayAnswer_;
    httplib::Params fields;
    httplib::detail::parse_query_text(body, fields);
    auto field = [&fields](const char* name) {
      auto at = fields.find(name);
      return at == fields.end() ? std::string() : at->second;
    };
    {
      std::lock_guard lock(mutex_);
      replays_.push_back({body, field("UserId"), field("RunId"), field("Replay"), answer, ++order_, key});
    }
    Respond(answer, res);
  }
  void Respond(Answer answer, httplib::Response& res) {
    auto text = [&](int status, const std::string& body) {
      res.status = status;
      res.set_content(body, "text/plain");
    };
    switch (answer) {
      case Answer::kYes:
        return text(200, "0");
      case Answer::kNo:
        return text(200, "1");
      case Answer::kBadRequest:
        return text(400, "GameScore out of range");
      case Answer::kBanned:
        return text(403, "user is banned");
      case Answer::kServerError:
        return text(500, "0");
      case Answer::kUnavailable:
        return text(503, "store unavailable");
      case Answer::kRequestTimeout:
        return text(408, "request timed out");
      case Answer::kTooMany:
        res.set_header("Retry-After", std::to_string(static_cast<int>(kRetryAfterSeconds)));
        return text(429, "too many requests for this user");
      case Answer::kRedirect:
        res.set_header("Location", "https://127.0.0.1:1/ScoreUpdate.php");
        return text(308, "");
      case Answer::kPage:
        res.set_content("<html><body>Sign in to use this network</body></html>", "text/html");
        return;
      case Answer::kOverLong:
        return text(200, std::string(size_t{5} << 20, '0'));
      case Answer::kSilent:
        Hold();
        return text(503, "gone");
      case Answer::kStallAfterHead:
        res.set_chunked_content_provider("text/plain", [this](size_t, httplib::DataSink&) {
          Hold();
          return false;
        });
        return;
      case Answer::kCutOff:
        res.set_content_provider(100, "text/plain", [](size_t, size_t, httplib::DataSink& sink) {
          sink.write("0", 1);
          return false;
        });
        return;
    }
  }
  // Until the stand-in goes: a client that gives up first has closed its end by then.
  void Hold() const {
    while (!stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  std::atomic<Answer> answer_;
  std::atomic<Answer> replayAnswer_{Answer::kYes};
  std::atomic<bool> boardFails_{false};
  std::atomic<bool> holding_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<int> recordsServed_{0};
  mutable std::mutex mutex_;
  std::vector<Upload> uploads_;
  std::vector<ReplayUpload> replays_;
  int order_ = 0;
  // Last, so it stops (and waits for its handlers) while the fields above still live.
  LocalResponder responder_;
};

}  // namespace ak::test
