// The game's side of the server exchanges: against a real agekeeper-server on loopback,
// and against a local responder for the answers a healthy server never gives.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "app/object_names.h"
#include "data/data_controller.h"
#include "data/json_helper.h"
#include "data/run_id.h"
#include "data/server_exchange.h"
#include "form.hpp"
#include "platform/net/account_keys.h"
#include "platform/net/http_client.h"
#include "protocol/base64.h"
#include "protocol/forms.h"
#include "protocol/protocol.h"
#include "tests/data/game_server.h"
#include "tests/support/local_responder.h"
#include "tests/support/test_engine.h"

namespace ak {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Without AK_SOURCE_DIR the path is relative to the working directory, so the tests must then be
// run from the root of the source tree.
fs::path ShippedTables() {
  const char* source = std::getenv("AK_SOURCE_DIR");
  return fs::path(source ? source : ".") / "assets" / "Data";
}

// Binary mode keeps the bytes as they are on disk, because one test compares this text with the
// server's answer byte for byte. A file that cannot be opened gives an empty string, not an error.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Counts the notifications its object receives.
class Sender : public Component {
 public:
  // Nothing resets this. A test that uses one sender for several exchanges therefore sees the
  // running total.
  int done = 0;

 protected:
  void OnCreate() override {
    // The text is the operation's name and must match what the data holder sends. Otherwise the
    // engine logs that GetDataDone has no receiver and the count stays at 0.
    Receive("GetDataDone", [this] { ++done; });
  }
};

// Tests start an exchange, then advance the engine's frames with the helpers below until the
// effect shows. The derived fixtures add the server to talk to and a data holder pointed at it.
class Exchange : public test::TestEngine {
 protected:
  // The base constructor runs before the members of derived fixtures are made, so the client is
  // already installed when they create their data holder.
  Exchange() { InstallHttpClient(engine); }

  // The data holder, made once the "server" setting is in place (it reads it on creation).
  Ref<DataController> MakeData(const std::string& baseUrl) {
    engine.settings().Set("server", baseUrl);
    return engine.CreateObject(kGameSystemObject)->AddComponent<DataController>();
  }
  Ref<Sender> MakeSender(const std::string& name) {
    return engine.CreateObject(name)->AddComponent<Sender>();
  }

  // Frames until `done` holds; the wall-clock bound only keeps a broken exchange from
  // hanging the run.
  template <class Pred>
  bool StepUntil(Pred done) {
    // The steady clock is not moved by changes to the system time. The limit must stay above the 8
    // s for which one handler below may hold back its answer.
    auto end = std::chrono::steady_clock::now() + 10s;
    while (!done() && std::chrono::steady_clock::now() < end) {
      Step();
      std::this_thread::sleep_for(2ms);
    }
    // The condition is asked once more after the loop, so one that came true in the last frame
    // still counts. It is called many times and must have no side effects.
    return done();
  }
  bool StepUntilIdle() {
    // This counts the sequences of the whole engine, and it holds at once, without a single frame,
    // when none is running. Start the exchange before calling it.
    return StepUntil([&] { return engine.SequenceCount() == 0; });
  }
  WebResponse Await(const Async<WebResponse>& request) {
    // The ASSERT macros return without a value and cannot be used in this function. A timeout is
    // recorded as a failure and the caller gets a default response, which its own checks then have
    // to judge.
    EXPECT_TRUE(StepUntil([&] { return request.Done(); }));
    return request.Done() ? request.Value() : WebResponse{};
  }
  // The copies keep the order of the log, so the last element is the line written latest.
  std::vector<std::string> LinesStartingWith(std::string_view prefix) const {
    std::vector<std::string> out;
    for (const auto& m : Messages()) {
      if (m.starts_with(prefix)) out.push_back(m);
    }
    return out;
  }
};

TEST_F(Exchange, TheDataAddressIsTheBaseUrlWithTheDataScript) {
  // The base has a path and no slash at its end, so this checks both that "ak" is kept and that
  // one slash is put before the script's name.
  EXPECT_EQ(MakeData("http://games.example/ak")->url, "http://games.example/ak/DataResponse.php");
}

TEST(ServerYes, OnlyTheExactTextZero) {
  EXPECT_TRUE(protocol::IsYes("0"));
  // These are near misses of the yes: white space on either side, the digit doubled, nothing at
  // all, another digit and the letter O.
  for (std::string_view no : {"0\n", "0 ", " 0", "\n0", "00", "", "1", "O", "0\r\n"}) {
    EXPECT_FALSE(protocol::IsYes(no)) << "[" << no << "]";
  }
}

class RealServer : public Exchange {
 protected:
  // Members are made in the order they are declared. The server has to come first because the data
  // holder below needs its address.
  test::GameServer server{ShippedTables()};
  Ref<DataController> data = MakeData(server.BaseUrl());
};

TEST_F(RealServer, LoginThenUserRecordCarryIdsWithSpacesAndNonAsciiLettersUnchanged) {
  // The last id holds the characters that mean something in a form. Sent unescaped, "&" would end
  // the field, "+" would be read as a space and "%20" would be decoded to one.
  for (std::string id : {"UTest", "Ana María", "Łukasz Żółw 日本", "a+b&c=d%20 ~"}) {
    SCOPED_TRACE(id);
    // Clearing here, before the login, means the exact count of three lines below also proves that
    // the login itself logs nothing.
    engine.log().ClearLines();
    WebResponse login = Await(PostToServer(protocol::kLoginScript, protocol::LoginForm(id)));
    ASSERT_TRUE(login.ok) << login.error;
    EXPECT_TRUE(protocol::IsYes(login.text)) << login.text;
    auto stored = server.store().find_user(id);
    // There are two levels to check: the outer value says whether the lookup worked, the inner one
    // whether it found the user.
    ASSERT_TRUE(stored && stored->has_value()) << "the server did not register the id as sent";
    // The score and wave are written straight into the store, so the record that comes back can be
    // told from one with default values.
    ASSERT_TRUE(server.store().record_run(id, 4321, 7));

    auto sender = MakeSender("Title");
    data->GetUserData(id, sender->Object());
    ASSERT_TRUE(StepUntil([&] { return sender->done > 0; }));

    // The wait ends at any count above zero, so this is what catches a second notification in the
    // same frame.
    EXPECT_EQ(sender->done, 1);
    ASSERT_EQ(data->userData.size(), 1u);
    EXPECT_EQ(data->userData[0].uID, id);
    EXPECT_EQ(data->userData[0].uGameScore, 4321);
    EXPECT_EQ(data->userData[0].uGameWave, 7);
    auto lines = Messages();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Get User Data from Tavrel server...");
    EXPECT_TRUE(lines[1].starts_with("User Data: [{")) << lines[1];
    EXPECT_EQ(lines[2], "Get User Data completed!");
    EXPECT_TRUE(Errors().empty());
  }
}

TEST_F(RealServer, AnUnknownUserIsAFailedRequestThatKeepsTheRecordAndTellsNoOne) {
  // The record is filled beforehand so that a failed request which cleared or replaced it would be
  // noticed.
  data->userData = {UserData{"7", "Kept", 10, 2}};
  auto sender = MakeSender("Ready");
  data->GetUserData("nobody here", sender->Object());
  ASSERT_TRUE(StepUntilIdle());
  EXPECT_EQ(Errors(), std::vector<std::string>{"HTTP/1.1 404 Not Found"});
  EXPECT_EQ(sender->done, 0);
  ASSERT_EQ(data->userData.size(), 1u);
  EXPECT_EQ(data->userData[0].uID, "Kept");
  EXPECT_FALSE(Logged("Get User Data completed!"));
}

TEST_F(RealServer, TwoRecordRequestsInFlightEachNotifyTheirOwnSenderAndTheLaterAnswerWins) {
  for (std::string id : {"first", "second"}) ASSERT_TRUE(server.store().register_user(id));
  auto title = MakeSender("Title");
  auto ready = MakeSender("Ready");
  data->GetUserData("first", title->Object());
  data->GetUserData("second", ready->Object());
  // No frame has run yet, so both requests must have been sent from within the calls themselves,
  // the second without waiting for the first.
  EXPECT_EQ(engine.GetSystem<HttpClient>()->InFlight(), 2u);
  // A sum of 2 could also be one sender told twice, which is why each count is checked on its own
  // afterwards.
  ASSERT_TRUE(StepUntil([&] { return title->done + ready->done == 2; }));
  EXPECT_EQ(title->done, 1);
  EXPECT_EQ(ready->done, 1);
  auto answers = LinesStartingWith("User Data: ");
  ASSERT_EQ(answers.size(), 2u);
  ASSERT_EQ(data->userData.size(), 1u);
  // Either answer may arrive first, so no fixed id can be expected. The record held must be the
  // one in the answer logged last: if that line names "second", the record must be "second" too.
  EXPECT_NE(answers.back().find("\"uID\":\"" + data->userData[0].uID + "\""), std::string::npos);
}

TEST_F(RealServer, TheRemoteLoadersReplaceEachTableWithTheServersRows) {
  // Nine default rows stand in each table beforehand. A loader that appended to them, or left them
  // alone, would fail the comparison of rows.
  data->enemyData.assign(9, EnemyData{});
  data->charData.assign(9, CharacterData{});
  data->weaponData.assign(9, WeaponData{});
  data->stageData.assign(9, StageData{});
  struct Case {
    Sequence (DataController::*loader)();
    const char* file;
    const char* prefix;
    const char* completion;
    std::function<std::string()> rows;
    // The file's text is parsed and written out again, so both sides of the comparison pass
    // through the same ToJson and the file's spacing does not matter.
    std::function<std::string(const std::string&)> fileRows;
  };
  // A lambda cannot capture a member by name, so the handle is copied into a local for the row
  // readers to hold.
  auto d = data;
  const Case cases[] = {
      {&DataController::GetEnemyDataSequence, "Enemy.json", "Enemy Data: ", "Get Enemy Data completed!",
       [d] { return JsonHelper::ToJson(d->enemyData); },
       [](const std::string& t) { return JsonHelper::ToJson(JsonHelper::FromJson<EnemyData>(t).value()); }},
      {&DataController::GetCharDataSequence, "Char.json", "Character Data: ", "Get Character Data completed!",
       [d] { return JsonHelper::ToJson(d->charData); },
       [](const std::string& t) {
         return JsonHelper::ToJson(JsonHelper::FromJson<CharacterData>(t).value());
       }},
      {&DataController::GetWeaponDataSequence, "Weapon.json", "Weapon Data: ", "Get Weapon Data completed!",
       [d] { return JsonHelper::ToJson(d->weaponData); },
       [](const std::string& t) { return JsonHelper::ToJson(JsonHelper::FromJson<WeaponData>(t).value()); }},
      {&DataController::GetStageDataSequence, "Stage.json", "Stage Data: ", "Get Stage Data completed!",
       [d] { return JsonHelper::ToJson(d->stageData); },
       [](const std::string& t) { return JsonHelper::ToJson(JsonHelper::FromJson<StageData>(t).value()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    engine.log().ClearLines();
    // Calling through the member pointer only creates the sequence. StartSequence is what makes it
    // run.
    data->StartSequence(((*data).*c.loader)());
    ASSERT_TRUE(StepUntilIdle());
    std::string text = ReadFile(ShippedTables() / c.file);
    // The whole log must be these two lines, with the answer equal to the shipped file byte for
    // byte.
    EXPECT_EQ(Messages(), (std::vector<std::string>{c.prefix + text, c.completion}));
    EXPECT_EQ(c.rows(), c.fileRows(text));
  }
  // This check comes last because only now have all four tables been replaced by the server's
  // rows.
  EXPECT_TRUE(data->CheckTables().ok());
}

TEST_F(RealServer, ARemoteLoaderDoesNothingUntilStarted) {
  Sequence unstarted = data->GetStageDataSequence();
  // A few frames pass so that a loader which began by itself would have had the chance to send its
  // request.
  Step(3);
  // Never started, by design of this test: dropped on purpose.
  unstarted.Discard();
  EXPECT_EQ(engine.GetSystem<HttpClient>()->InFlight(), 0u);
  EXPECT_TRUE(Messages().empty());
  EXPECT_TRUE(data->stageData.empty());
}

TEST_F(RealServer, ASenderGoneBeforeTheAnswerIsNotAnError) {
  ASSERT_TRUE(server.store().register_user("UTest"));
  auto sender = MakeSender("Title");
  data->GetUserData("UTest", sender->Object());
  // The request is already under way and no frame has run since, so the sender is gone before the
  // answer can be handled.
  engine.Destroy(sender->Object());
  ASSERT_TRUE(StepUntilIdle());
  EXPECT_TRUE(Logged("Get User Data completed!"));
  EXPECT_TRUE(Errors().empty());
}

TEST_F(RealServer, ASenderWithoutTheOperationIsReportedByTheEngine) {
  ASSERT_TRUE(server.store().register_user("UTest"));
  // No component is added to this object, so nothing on it receives the notification.
  data->GetUserData("UTest", engine.CreateObject("Mute"));
  ASSERT_TRUE(StepUntilIdle());
  EXPECT_TRUE(Logged("Get User Data completed!"));
  EXPECT_EQ(Errors(), std::vector<std::string>{"SendMessage GetDataDone has no receiver!"});
}

TEST_F(RealServer, TheControllerGoneWhileARequestIsInFlightEndsItQuietly) {
  ASSERT_TRUE(server.store().register_user("UTest"));
  auto sender = MakeSender("Title");
  data->GetUserData("UTest", sender->Object());
  engine.Destroy(data->Object());
  auto* client = engine.GetSystem<HttpClient>();
  // The wait is on the client and not on the sequence count, which can reach zero with the
  // controller while the request is still open.
  ASSERT_TRUE(StepUntil([&] { return client->InFlight() == 0; }));
  // Two more frames give a late answer the chance to be handled before the checks that nothing
  // came of it.
  Step(2);
  EXPECT_EQ(sender->done, 0);
  EXPECT_FALSE(Logged("Get User Data completed!"));
  EXPECT_TRUE(Errors().empty());
}

// Answers a real server never gives, from a local responder.
class OddServer : public Exchange {
 protected:
  test::LocalResponder responder;
  Ref<DataController> data = MakeData(responder.Url("/"));
};

TEST_F(OddServer, AFailedOrUnreadableAnswerKeepsTheRecordAndTellsNoOne) {
  struct Case {
    int status;
    std::string body;
    std::string error;  // the error line, or its start when it ends with "..."
  };
  // The 403 carries a well-formed record, which shows that the status decides before the body is
  // read. The 200 answers fail in different ways: no JSON, an object where an array is expected, a
  // number as uID, and an array without rows.
  const Case cases[] = {
      {500, "0", "HTTP/1.1 500 Internal Server Error"},
      {403, R"([{"uCode":"1","uID":"x","uGameScore":1,"uGameWave":1}])", "HTTP/1.1 403 Forbidden"},
      {200, "not json", "Cannot read User Data: ..."},
      {200, R"({"uCode":"1","uID":"x","uGameScore":1,"uGameWave":1})", "Cannot read User Data: ..."},
      {200, R"([{"uCode":"1","uID":5,"uGameScore":1,"uGameWave":1}])", "Cannot read User Data: ..."},
      {200, "[]", "Cannot read User Data: the answer holds no user row"},
  };
  // The responder runs its handler on another thread, so this guards both the case being served
  // and the body received.
  std::mutex m;
  const Case* current = nullptr;
  std::string body;
  responder.server().Post("/DataResponse.php", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(m);
    body = req.body;
    res.status = current->status;
    res.set_content(current->body, "text/plain");
  });
  auto sender = MakeSender("Title");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    {
      // The lock must be released before the frames run. Held any longer, it would block the
      // handler and the answer would not come.
      std::lock_guard lock(m);
      current = &c;
    }
    engine.log().ClearLines();
    // The record is set anew for each case, so damage done by one cannot carry over into the next.
    data->userData = {UserData{"7", "Kept", 10, 2}};
    data->GetUserData("Ana María", sender->Object());
    ASSERT_TRUE(StepUntilIdle());
    auto errors = Errors();
    ASSERT_EQ(errors.size(), 1u);
    if (c.error.ends_with("...")) {
      // The three dots are cut off before comparing. "Cannot read User Data: ..." has 26
      // characters, so the line must start with the first 23 and, by the next check, be longer
      // than that.
      EXPECT_TRUE(errors[0].starts_with(c.error.substr(0, c.error.size() - 3))) << errors[0];
      EXPECT_GT(errors[0].size(), c.error.size() - 3) << "the reading error is named";
    } else {
      EXPECT_EQ(errors[0], c.error);
    }
    // Both sides are truth values. A 200 answer is logged even when it turns out to be unreadable,
    // while the body of a 403 or 500 is not.
    EXPECT_EQ(Logged("User Data: " + c.body), c.status < 400) << "only an answer is logged as one";
    EXPECT_EQ(sender->done, 0);
    ASSERT_EQ(data->userData.size(), 1u);
    EXPECT_EQ(data->userData[0].uID, "Kept");
    std::lock_guard lock(m);
    // In form encoding a space becomes "+", and "í", which is the bytes C3 AD in UTF-8, becomes
    // "%C3%AD".
    EXPECT_EQ(body, "GameCode=1&ReqData=UserData&UserId=Ana+Mar%C3%ADa");
  }
}

TEST_F(OddServer, AnUnreadableTableKeepsTheHeldTable) {
  std::string body;
  responder.server().Post("/DataResponse.php", [&](const httplib::Request& req, httplib::Response& res) {
    body = req.body;
    // The text stops inside its first row, like an answer cut short on the way.
    res.set_content(R"([{"eName": "Half")", "application/json");
  });
  data->enemyData.assign(6, EnemyData{});
  data->StartSequence(data->GetEnemyDataSequence());
  ASSERT_TRUE(StepUntilIdle());
  // A request for a table names no user, unlike the one for a record.
  EXPECT_EQ(body, "GameCode=1&ReqData=EnemyData");
  EXPECT_TRUE(Logged(R"(Enemy Data: [{"eName": "Half")"));
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_TRUE(Errors()[0].starts_with("Cannot read Enemy Data: ")) << Errors()[0];
  EXPECT_EQ(data->enemyData.size(), 6u);
  EXPECT_FALSE(Logged("Get Enemy Data completed!"));
}

TEST_F(OddServer, TheLaterAnswerWinsWhateverOrderTheRequestsWentIn) {
  // The first request's answer is held until the second one's has been handled. The
  // handler shares the gate, so a failed check that leaves it waiting harms nothing.
  struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
  };
  auto gate = std::make_shared<Gate>();
  responder.server().Post("/DataResponse.php", [gate](const httplib::Request& req, httplib::Response& res) {
    std::string id = req.get_param_value("UserId");
    std::unique_lock lock(gate->m);
    // Waiting releases the mutex, so the handler for "late" can take it and answer meanwhile. The
    // limit of 8 s is below the 10 s of StepUntil, and the predicate guards against waking without
    // cause.
    if (id == "early") gate->cv.wait_for(lock, 8s, [&] { return gate->open; });
    res.set_content(R"([{"uCode":"1","uID":")" + id + R"(","uGameScore":1,"uGameWave":1}])",
                    "application/json");
  });
  auto a = MakeSender("A");
  auto b = MakeSender("B");
  data->GetUserData("early", a->Object());
  data->GetUserData("late", b->Object());
  ASSERT_TRUE(StepUntil([&] { return b->done == 1; }));
  EXPECT_EQ(a->done, 0);
  EXPECT_EQ(data->userData.at(0).uID, "late");
  {
    std::lock_guard lock(gate->m);
    // The flag is set under the mutex so that the handler cannot test it, miss the change and then
    // sleep through the notification.
    gate->open = true;
  }
  gate->cv.notify_all();
  ASSERT_TRUE(StepUntil([&] { return a->done == 1; }));
  EXPECT_EQ(b->done, 1);
  ASSERT_EQ(data->userData.size(), 1u);
  // The answer to the request sent first arrived last, and it has replaced the record of "late".
  EXPECT_EQ(data->userData[0].uID, "early");
}

TEST_F(Exchange, ARefusedConnectionLogsCurlsErrorAndEnds) {
  int port = test::ClosedPort();
  auto data = MakeData("http://127.0.0.1:" + std::to_string(port) + "/");
  auto sender = MakeSender("Title");
  data->GetUserData("UTest", sender->Object());
  ASSERT_TRUE(StepUntilIdle());
  ASSERT_EQ(Errors().size(), 1u);
  // Only the start is compared, because the rest of curl's message can differ from run to run.
  EXPECT_TRUE(Errors()[0].starts_with("Failed to connect to 127.0.0.1 port " + std::to_string(port)))
      << Errors()[0];
  EXPECT_EQ(sender->done, 0);
  EXPECT_TRUE(data->userData.empty());
}

// What an upload's answer means, as the error kind the queues and the popup act on: the
// server's own no is refused for good, 429 is a limit to wait out, the rest may pass later.
TEST_F(OddServer, AnUploadsAnswerIsTakenRefusedLimitedOrUnavailable) {
  struct Case {
    const char* what;
    int status;  // 0: no server at the address
    std::string body;
    std::optional<ErrorKind> kind;  // none: taken
    // Kind and verdict are both checked because neither replaces the other: a limit and an
    // unavailable server are different kinds that share the verdict kTryLater.
    UploadVerdict verdict;
  };
  const Case cases[] = {
      {"the yes", 200, "0", std::nullopt, UploadVerdict::kTaken},
      {"the server's own no", 200, "1", ErrorKind::kRefused, UploadVerdict::kRefused},
      {"a page in front of the server", 200, "<html>portal</html>", ErrorKind::kUnavailable,
       UploadVerdict::kTryLater},
      {"403", 403, "banned", ErrorKind::kRefused, UploadVerdict::kRefused},
      {"429", 429, "slow down", ErrorKind::kLimit, UploadVerdict::kTryLater},
      {"503", 503, "store unavailable", ErrorKind::kUnavailable, UploadVerdict::kTryLater},
      {"a refused connection", 0, "", ErrorKind::kUnavailable, UploadVerdict::kTryLater},
  };
  // The status comes from the path and the body from the form. For "/status/429" the first group
  // is "429", so one handler serves every case without shared state.
  responder.server().Post(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    res.status = std::stoi(req.matches[1]);
    res.set_content(req.get_param_value("body"), "text/plain");
  });
  const std::string closed = "http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/x";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string url = c.status ? responder.Url("/status/" + std::to_string(c.status)) : closed;
    const WebResponse answer = Await(PostForm(engine, url, WebForm().Add("body", c.body)));
    const Result<void> taken = UploadAnswer(answer);
    EXPECT_EQ(taken.ok(), !c.kind);
    // Both must be present before either is read. If only one is, the check above has already
    // failed and this block is skipped.
    if (!taken && c.kind) {
      // Names are compared instead of the enum values, so a failure prints something readable.
      EXPECT_EQ(ErrorKindName(taken.error().kind), ErrorKindName(*c.kind)) << taken.error().message;
      EXPECT_EQ(taken.error().message, UploadFailureText(answer));
    }
    EXPECT_EQ(JudgeUpload(answer), c.verdict);
  }
}

// The game's forms against the server's reading of them: every form as the game builds and
// encodes it, taken by the real server with the fields it names.
class ServerForms : public RealServer {
 protected:
  // Only the number of rows is compared here; their contents are covered by the test of the remote
  // loaders. A failed ASSERT leaves just this helper, and the caller goes on to the next table.
  template <class T>
  void ExpectTable(std::string_view reqData, const char* file) {
    SCOPED_TRACE(std::string(reqData));
    WebResponse answer = Await(PostToServer(protocol::kDataScript, protocol::TableForm(reqData)));
    ASSERT_TRUE(answer.ok) << answer.error;
    auto rows = JsonHelper::FromJson<T>(answer.text);
    ASSERT_TRUE(rows) << rows.error().message;
    auto shipped = JsonHelper::FromJson<T>(ReadFile(ShippedTables() / file));
    ASSERT_TRUE(shipped);
    EXPECT_EQ(rows->size(), shipped->size());
  }
  // A failed lookup and an unknown user both come back as nothing, so callers cannot tell them
  // apart.
  std::optional<server::UserRecord> Stored(const std::string& id) {
    auto found = server.store().find_user(id);
    return found ? *found : std::nullopt;
  }
};

TEST_F(ServerForms, EachFormTheGameSendsIsTakenByTheServerAsMeant) {
  const std::string id = "Ana María+&=%";
  WebResponse login = Await(PostToServer(protocol::kLoginScript, protocol::LoginForm(id)));
  ASSERT_TRUE(login.ok) << login.error;
  EXPECT_TRUE(protocol::IsYes(login.text)) << login.text;
  ASSERT_TRUE(Stored(id)) << "the server registered another id than the one sent";
  // Kept as the title keeps it; each write below goes with it.
  const std::string key = login.Header(protocol::kAccountKeyHeader);
  ASSERT_TRUE(account_keys::IsKey(key));
  // This local hides the fixture's server inside the test, while Stored still uses the fixture's.
  // The key is kept under this address and the id, so the writes below must pass the same pair.
  const std::string server = ServerBaseUrl(engine.settings());
  ASSERT_TRUE(account_keys::Keep(account_keys::File(engine.settings()), server, id, key));

  WebResponse record = Await(PostToServer(protocol::kDataScript, protocol::UserDataForm(id)));
  ASSERT_TRUE(record.ok) << record.error;
  auto rows = JsonHelper::FromJson<UserData>(record.text);
  ASSERT_TRUE(rows && rows->size() == 1u) << record.text;
  EXPECT_EQ((*rows)[0].uID, id);

  ExpectTable<EnemyData>(protocol::request::kEnemyData, "Enemy.json");
  ExpectTable<CharacterData>(protocol::request::kCharData, "Char.json");
  ExpectTable<WeaponData>(protocol::request::kWeaponData, "Weapon.json");
  ExpectTable<StageData>(protocol::request::kStageData, "Stage.json");

  // The scores rise from 1234 to 1500 to 5000. Each write beats the best so far, so the stored
  // best shows whether that write was taken.
  WebResponse run = Await(
      PostAsWriter(protocol::kScoreScript, protocol::ScoreUploadForm(id, 1234, NewRunId()), server, id));
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_TRUE(protocol::IsYes(run.text)) << run.text;
  ASSERT_TRUE(Stored(id));
  EXPECT_EQ(Stored(id)->best_score, 1234);
  // The upload form is built without a wave, so the stored one must be the fixed value from the
  // protocol.
  EXPECT_EQ(Stored(id)->best_wave, protocol::kUploadedWave);

  // The run id is left empty here, and the server must still take the score.
  WebResponse older =
      Await(PostAsWriter(protocol::kScoreScript, protocol::ScoreUploadForm(id, 1500, ""), server, id));
  ASSERT_TRUE(older.ok) << older.error;
  EXPECT_TRUE(protocol::IsYes(older.text)) << older.text;
  EXPECT_EQ(Stored(id)->best_score, 1500);

  WebResponse report =
      Await(PostAsWriter(protocol::kLeaderboardReportRoute,
                         protocol::LeaderboardReportForm("agekeeper.board", id, 5000), server, id));
  ASSERT_TRUE(report.ok) << report.error;
  EXPECT_TRUE(protocol::IsYes(report.text)) << report.text;
  EXPECT_EQ(Stored(id)->best_score, 5000);
}

// The same forms through the server's form reader alone, with the values that encoding can
// get wrong, and the replay upload, whose script is the server's newest.
TEST(GameForms, TheServersReaderReadsEveryFieldAsTheGameBuiltIt) {
  const std::string id = "Łukasz Ż+&=%;日本 ~";
  const std::string runId = NewRunId();
  std::string replay;
  // The replay holds every byte value once, zero included. The counter is an int because an
  // unsigned char would wrap from 255 to 0 and the loop would not end.
  for (int b = 0; b < 256; ++b) replay += static_cast<char>(b);
  // The scores are the largest 32-bit signed integer and zero, and the run id is given once and
  // left empty once.
  const protocol::Fields forms[] = {
      protocol::LoginForm(id),
      protocol::UserDataForm(id),
      protocol::TableForm(protocol::request::kStageData),
      protocol::ScoreUploadForm(id, 2147483647, runId),
      protocol::ScoreUploadForm(id, 0, ""),
      protocol::ReplayUploadForm(id, runId, protocol::Base64Encode(replay)),
      protocol::LeaderboardReportForm("agekeeper board", id, 1),
  };
  for (const protocol::Fields& fields : forms) {
    const std::string body = WebForm(fields).Encode();
    SCOPED_TRACE(body);
    auto read = server::parse_form(body);
    ASSERT_TRUE(read) << read.error().message;
    // The expected form is built from the fields before encoding, so a field that is lost, added
    // or changed on the way makes the two differ.
    EXPECT_EQ(*read, server::Form(fields.begin(), fields.end()));
    EXPECT_EQ(fields.front(), (std::pair{std::string(protocol::field::kGameCode), std::string("1")}));
    // Not every form carries each of these fields, a table request for one names no user, so they
    // are looked up and checked only where present.
    if (auto user = read->find(protocol::field::kUserId); user != read->end()) {
      EXPECT_TRUE(server::check_user_id(user->second, server::Limits{})) << user->second;
    }
    if (auto run = read->find(protocol::field::kRunId); run != read->end()) {
      EXPECT_TRUE(server::check_run_id(run->second)) << run->second;
    }
    if (auto file = read->find(protocol::field::kReplay); file != read->end()) {
      EXPECT_EQ(protocol::Base64Decode(file->second), replay);
    }
  }
}

TEST(GameForms, TheLargestReplayUploadFitsTheBodyBothSidesAgreeOn) {
  // Every byte of this id and of this replay's base64 ("++++...") takes three when encoded.
  std::string id;
  while (id.size() < protocol::kMaxUserIdBytes) id += "\xc3\xa9";
  // The bytes FB EF BE are the bits 111110 four times over. That is 62 each time, which base64
  // writes as "+", and each "+" becomes "%2B" in the form.
  std::string replay;
  while (replay.size() < protocol::kMaxReplayBytes) replay += "\xfb\xef\xbe";
  // The loop adds three bytes at a time and can overshoot the limit, so the replay is cut back to
  // exactly the largest size.
  replay.resize(protocol::kMaxReplayBytes);
  const std::string runId(protocol::kRunIdLongest, '-');
  const std::string base64 = protocol::Base64Encode(replay);
  // This ties the two limits together: if the replay limit changes, the base64 limit must change
  // with it.
  EXPECT_EQ(base64.size(), protocol::kMaxReplayBase64Bytes);
  const std::string body = WebForm(protocol::ReplayUploadForm(id, runId, base64)).Encode();
  // With the longest id, run id and replay in one form, this is the size the shared body limit has
  // to hold. Raising any of those limits may mean raising this one.
  EXPECT_LE(body.size(), protocol::kMaxReplayFormBytes);
  auto read = server::parse_form(body);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_TRUE(server::check_user_id(read->at(std::string(protocol::field::kUserId)), server::Limits{}));
  // The replay must come back whole, which shows that a body of this size is read to its end and
  // not cut.
  EXPECT_EQ(protocol::Base64Decode(read->at(std::string(protocol::field::kReplay))), replay);
}

}  // namespace
}  // namespace ak
