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
#include "data/server_exchange.h"
#include "platform/net/http_client.h"
#include "protocol/forms.h"
#include "protocol/protocol.h"
#include "tests/data/game_server.h"
#include "tests/support/local_responder.h"
#include "tests/support/test_engine.h"

namespace ak {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path ShippedTables() {
  const char* source = std::getenv("AK_SOURCE_DIR");
  return fs::path(source ? source : ".") / "assets" / "Data";
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Counts the notifications its object receives.
class Sender : public Component {
 public:
  int done = 0;

 protected:
  void OnCreate() override {
    Receive("GetDataDone", [this] { ++done; });
  }
};

class Exchange : public test::TestEngine {
 protected:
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
    auto end = std::chrono::steady_clock::now() + 10s;
    while (!done() && std::chrono::steady_clock::now() < end) {
      Step();
      std::this_thread::sleep_for(2ms);
    }
    return done();
  }
  bool StepUntilIdle() {
    return StepUntil([&] { return engine.SequenceCount() == 0; });
  }
  WebResponse Await(const Async<WebResponse>& request) {
    EXPECT_TRUE(StepUntil([&] { return request.Done(); }));
    return request.Done() ? request.Value() : WebResponse{};
  }
  std::vector<std::string> LinesStartingWith(std::string_view prefix) const {
    std::vector<std::string> out;
    for (const auto& m : Messages()) {
      if (m.starts_with(prefix)) out.push_back(m);
    }
    return out;
  }
};

TEST_F(Exchange, TheDataAddressIsTheBaseUrlWithTheDataScript) {
  EXPECT_EQ(MakeData("http://games.example/ak")->url, "http://games.example/ak/DataResponse.php");
}

TEST(ServerYes, OnlyTheExactTextZero) {
  EXPECT_TRUE(protocol::IsYes("0"));
  for (std::string_view no : {"0\n", "0 ", " 0", "\n0", "00", "", "1", "O", "0\r\n"}) {
    EXPECT_FALSE(protocol::IsYes(no)) << "[" << no << "]";
  }
}

class RealServer : public Exchange {
 protected:
  test::GameServer server{ShippedTables()};
  Ref<DataController> data = MakeData(server.BaseUrl());
};

TEST_F(RealServer, LoginThenUserRecordCarryIdsWithSpacesAndNonAsciiLettersUnchanged) {
  for (std::string id : {"UTest", "Ana María", "Łukasz Żółw 日本", "a+b&c=d%20 ~"}) {
    SCOPED_TRACE(id);
    engine.log().ClearLines();
    WebResponse login = Await(PostToServer(protocol::kLoginScript, protocol::LoginForm(id)));
    ASSERT_TRUE(login.ok) << login.error;
    EXPECT_TRUE(protocol::IsYes(login.text)) << login.text;
    auto stored = server.store().find_user(id);
    ASSERT_TRUE(stored && stored->has_value()) << "the server did not register the id as sent";
    ASSERT_TRUE(server.store().record_run(id, 4321, 7));

    auto sender = MakeSender("Title");
    data->GetUserData(id, sender->Object());
    ASSERT_TRUE(StepUntil([&] { return sender->done > 0; }));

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
  EXPECT_EQ(engine.GetSystem<HttpClient>()->InFlight(), 2u);
  ASSERT_TRUE(StepUntil([&] { return title->done + ready->done == 2; }));
  EXPECT_EQ(title->done, 1);
  EXPECT_EQ(ready->done, 1);
  auto answers = LinesStartingWith("User Data: ");
  ASSERT_EQ(answers.size(), 2u);
  ASSERT_EQ(data->userData.size(), 1u);
  EXPECT_NE(answers.back().find("\"uID\":\"" + data->userData[0].uID + "\""), std::string::npos);
}

TEST_F(RealServer, TheRemoteLoadersReplaceEachTableWithTheServersRows) {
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
    std::function<std::string(const std::string&)> fileRows;
  };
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
    data->StartSequence(((*data).*c.loader)());
    ASSERT_TRUE(StepUntilIdle());
    std::string text = ReadFile(ShippedTables() / c.file);
    EXPECT_EQ(Messages(), (std::vector<std::string>{c.prefix + text, c.completion}));
    EXPECT_EQ(c.rows(), c.fileRows(text));
  }
  EXPECT_EQ(data->TablesProblem(), std::nullopt);
}

TEST_F(RealServer, ARemoteLoaderDoesNothingUntilStarted) {
  {
    Sequence unstarted = data->GetStageDataSequence();
    Step(3);
  }
  EXPECT_EQ(engine.GetSystem<HttpClient>()->InFlight(), 0u);
  EXPECT_TRUE(Messages().empty());
  EXPECT_TRUE(data->stageData.empty());
}

TEST_F(RealServer, ASenderGoneBeforeTheAnswerIsNotAnError) {
  ASSERT_TRUE(server.store().register_user("UTest"));
  auto sender = MakeSender("Title");
  data->GetUserData("UTest", sender->Object());
  engine.Destroy(sender->Object());
  ASSERT_TRUE(StepUntilIdle());
  EXPECT_TRUE(Logged("Get User Data completed!"));
  EXPECT_TRUE(Errors().empty());
}

TEST_F(RealServer, ASenderWithoutTheOperationIsReportedByTheEngine) {
  ASSERT_TRUE(server.store().register_user("UTest"));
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
  ASSERT_TRUE(StepUntil([&] { return client->InFlight() == 0; }));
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
  const Case cases[] = {
      {500, "0", "HTTP/1.1 500 Internal Server Error"},
      {403, R"([{"uCode":"1","uID":"x","uGameScore":1,"uGameWave":1}])", "HTTP/1.1 403 Forbidden"},
      {200, "not json", "Cannot read User Data: ..."},
      {200, R"({"uCode":"1","uID":"x","uGameScore":1,"uGameWave":1})", "Cannot read User Data: ..."},
      {200, R"([{"uCode":"1","uID":5,"uGameScore":1,"uGameWave":1}])", "Cannot read User Data: ..."},
      {200, "[]", "Cannot read User Data: the answer holds no user row"},
  };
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
      std::lock_guard lock(m);
      current = &c;
    }
    engine.log().ClearLines();
    data->userData = {UserData{"7", "Kept", 10, 2}};
    data->GetUserData("Ana María", sender->Object());
    ASSERT_TRUE(StepUntilIdle());
    auto errors = Errors();
    ASSERT_EQ(errors.size(), 1u);
    if (c.error.ends_with("...")) {
      EXPECT_TRUE(errors[0].starts_with(c.error.substr(0, c.error.size() - 3))) << errors[0];
      EXPECT_GT(errors[0].size(), c.error.size() - 3) << "the reading error is named";
    } else {
      EXPECT_EQ(errors[0], c.error);
    }
    EXPECT_EQ(Logged("User Data: " + c.body), c.status < 400) << "only an answer is logged as one";
    EXPECT_EQ(sender->done, 0);
    ASSERT_EQ(data->userData.size(), 1u);
    EXPECT_EQ(data->userData[0].uID, "Kept");
    std::lock_guard lock(m);
    EXPECT_EQ(body, "GameCode=1&ReqData=UserData&UserId=Ana+Mar%C3%ADa");
  }
}

TEST_F(OddServer, AnUnreadableTableKeepsTheHeldTable) {
  std::string body;
  responder.server().Post("/DataResponse.php", [&](const httplib::Request& req, httplib::Response& res) {
    body = req.body;
    res.set_content(R"([{"eName": "Half")", "application/json");
  });
  data->enemyData.assign(6, EnemyData{});
  data->StartSequence(data->GetEnemyDataSequence());
  ASSERT_TRUE(StepUntilIdle());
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
    gate->open = true;
  }
  gate->cv.notify_all();
  ASSERT_TRUE(StepUntil([&] { return a->done == 1; }));
  EXPECT_EQ(b->done, 1);
  ASSERT_EQ(data->userData.size(), 1u);
  EXPECT_EQ(data->userData[0].uID, "early");
}

TEST_F(Exchange, ARefusedConnectionLogsCurlsErrorAndEnds) {
  int port = test::ClosedPort();
  auto data = MakeData("http://127.0.0.1:" + std::to_string(port) + "/");
  auto sender = MakeSender("Title");
  data->GetUserData("UTest", sender->Object());
  ASSERT_TRUE(StepUntilIdle());
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_TRUE(Errors()[0].starts_with("Failed to connect to 127.0.0.1 port " + std::to_string(port)))
      << Errors()[0];
  EXPECT_EQ(sender->done, 0);
  EXPECT_TRUE(data->userData.empty());
}

}  // namespace
}  // namespace ak
