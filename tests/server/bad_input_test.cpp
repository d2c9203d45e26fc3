// Every kind of bad request, as one table: each gets a status of 400 or above and a short
// plain-text reason (never "0"), and none of them changes the store.
#include "support.hpp"

namespace ak::server::test {
namespace {

// Hands a live server a table of raw request texts and checks that each is refused with a short
// reason while the store stays as it was. request() and its wrappers write the texts, cases()
// gathers them with the expected status, and the BadInput test sends them one after another, once
// per store kind. Working on raw text allows requests that a normal HTTP client would not send,
// such as one with two Content-Length headers. The users alice and banned must be in the store
// before the table runs, since many rows rely on them. The store is compared once, after the last
// row.
std::string request(const std::string& method, const std::string& path, const char* content_type,
                    const std::string& body, const std::string& extra_headers = "") {
  std::string r = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  // A null content_type leaves the header out altogether, which is what the "no content type" row
  // needs; an empty string would still send the header, with no value.
  if (content_type) r += std::string("Content-Type: ") + content_type + "\r\n";
  // A GET without a body goes out without a length. Other methods state it even when it is 0, so
  // the server knows that nothing follows the head.
  if (method != "GET" || !body.empty()) r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  // extra_headers must consist of whole lines, each ending in \r\n. Without that ending, the \r\n
  // added here would only finish the last line and the head would have no closing blank line.
  return r + extra_headers + "\r\n" + body;
}

constexpr const char* kForm = "application/x-www-form-urlencoded";

// The body goes out exactly as written, with no encoding step, so rows can carry broken escapes
// such as %E or bytes such as %FF.
std::string post(const std::string& path, const std::string& body) {
  return request("POST", path, kForm, body);
}
// GameCode=1 comes first so that the tail alone decides the outcome. login("") sends
// "GameCode=1&", which tests a missing UserId rather than a missing GameCode.
std::string login(const std::string& tail) {
  return post("/LoginCheck.php", "GameCode=1&" + tail);
}
std::string data(const std::string& tail) {
  return post("/DataResponse.php", "GameCode=1&" + tail);
}
std::string score(const std::string& tail) {
  return post("/ScoreUpdate.php", "GameCode=1&" + tail);
}

struct Case {
  const char* what;
  std::string raw;
  int status;  // the exact status expected
};

std::vector<Case> cases() {
  const std::string long_id(65, 'a');
  // Together with its other fields the Pad row passes 5000 bytes. The chunked row sends 5000 bytes
  // too, announced as 1388 in hexadecimal.
  const std::string big(5000, 'x');
  std::string many_lines;
  // These 64 lines come on top of the four headers request() writes itself, 68 in all. They add up
  // to under 1 KB, so the 431 expected for them is about the number of lines; the "header too
  // long" row covers size with one value of 9000 bytes.
  for (int i = 0; i < 64; ++i) many_lines += "X-Line-" + std::to_string(i) + ": x\r\n";
  // Rows that expect 403 or 404 for a user are otherwise well formed, so the user is the only
  // ground for refusal. In "score with space" the plus sign decodes to a space, giving " 5". In
  // "Content-Length cutting the form short" the length of 5 leaves the body "GameC", which holds
  // no GameCode, and the remaining bytes stand where a next request would begin. With two lengths,
  // 21 is the true size of the form and 5 is not. zed is not registered by the test, so storing
  // that name would show up in the snapshot.
  return {
      {"no GameCode", post("/LoginCheck.php", "UserId=alice"), 400},
      {"GameCode 2", post("/LoginCheck.php", "GameCode=2&UserId=alice"), 400},
      {"GameCode 01", post("/LoginCheck.php", "GameCode=01&UserId=alice"), 400},
      {"GameCode empty", post("/LoginCheck.php", "GameCode=&UserId=alice"), 400},
      {"no UserId", login(""), 400},
      {"empty UserId", login("UserId="), 400},
      {"UserId too long", login("UserId=" + long_id), 400},
      {"UserId not UTF-8", login("UserId=%FFabc"), 400},
      {"UserId overlong UTF-8", login("UserId=%C0%AF"), 400},
      {"UserId with newline", login("UserId=eve%0Aadmin"), 400},
      {"UserId with NUL", login("UserId=eve%00"), 400},
      {"UserId twice", login("UserId=alice&UserId=eve"), 400},
      {"broken percent-encoding", login("UserId=%E"), 400},
      {"no ReqData", data("UserId=alice"), 400},
      {"unknown ReqData", data("ReqData=Users"), 400},
      {"ReqData in other case", data("ReqData=userdata&UserId=alice"), 400},
      {"ReqData path trick", data("ReqData=../../etc/passwd"), 400},
      {"UserData without UserId", data("ReqData=UserData"), 400},
      {"UserData unknown user", data("ReqData=UserData&UserId=nobody"), 404},
      {"UserData banned user", data("ReqData=UserData&UserId=banned"), 403},
      {"score without GameScore", score("UserId=alice&GameWave=99"), 400},
      {"score without GameWave", score("UserId=alice&GameScore=5"), 400},
      {"score without UserId", score("GameScore=5&GameWave=99"), 400},
      {"score unknown user", score("UserId=nobody&GameScore=5&GameWave=99"), 404},
      {"score banned user", score("UserId=banned&GameScore=5&GameWave=99"), 403},
      {"score negative", score("UserId=alice&GameScore=-5&GameWave=99"), 400},
      {"score fraction", score("UserId=alice&GameScore=1.5&GameWave=99"), 400},
      {"score with letters", score("UserId=alice&GameScore=12abc&GameWave=99"), 400},
      {"score with space", score("UserId=alice&GameScore=+5&GameWave=99"), 400},
      {"score empty", score("UserId=alice&GameScore=&GameWave=99"), 400},
      {"score past plausible", score("UserId=alice&GameScore=10000001&GameWave=99"), 400},
      {"score past 64 bits", score("UserId=alice&GameScore=99999999999999999999999&GameWave=99"), 400},
      {"score carrying SQL", score("UserId=alice&GameScore=1%3B%20DROP%20TABLE%20runs&GameWave=99"), 400},
      {"wave negative", score("UserId=alice&GameScore=5&GameWave=-1"), 400},
      {"wave past plausible", score("UserId=alice&GameScore=5&GameWave=10001"), 400},
      {"report without Score", post("/leaderboard/report", "GameCode=1&UserId=alice"), 400},
      {"report negative Score", post("/leaderboard/report", "GameCode=1&UserId=alice&Score=-1"), 400},
      {"report past plausible", post("/leaderboard/report", "GameCode=1&UserId=alice&Score=10000001"), 400},
      {"report unknown user", post("/leaderboard/report", "GameCode=1&UserId=nobody&Score=5"), 404},
      {"report banned user", post("/leaderboard/report", "GameCode=1&UserId=banned&Score=5"), 403},
      {"report as GET", request("GET", "/leaderboard/report", nullptr, ""), 405},
      {"fields in the query, not the body",
       request("POST", "/ScoreUpdate.php?GameCode=1&UserId=alice&GameScore=5&GameWave=99", kForm, ""), 400},
      {"GET a script", request("GET", "/LoginCheck.php?GameCode=1&UserId=alice", nullptr, ""), 405},
      {"PUT a script",
       request("PUT", "/ScoreUpdate.php", kForm, "GameCode=1&UserId=alice&GameScore=5&GameWave=99"), 405},
      {"DELETE a script", request("DELETE", "/ScoreUpdate.php", nullptr, ""), 405},
      {"POST the leaderboard", request("POST", "/leaderboard", kForm, "GameCode=1"), 405},
      {"JSON body",
       request("POST", "/LoginCheck.php", "application/json", R"({"GameCode":1,"UserId":"alice"})"), 415},
      {"text body", request("POST", "/LoginCheck.php", "text/plain", "GameCode=1&UserId=alice"), 415},
      {"multipart body",
       request("POST", "/LoginCheck.php", "multipart/form-data; boundary=b",
               "--b\r\nContent-Disposition: form-data; name=\"GameCode\"\r\n\r\n1\r\n--b--\r\n"),
       415},
      {"no content type", request("POST", "/LoginCheck.php", nullptr, "GameCode=1&UserId=alice"), 415},
      {"latin-1 form",
       request("POST", "/LoginCheck.php", "application/x-www-form-urlencoded; charset=latin1",
               "GameCode=1&UserId=alice"),
       415},
      {"oversized body", login("UserId=alice&Pad=" + big), 413},
      {"unknown script", post("/Admin.php", "GameCode=1"), 404},
      {"script name in other case", post("/logincheck.php", "GameCode=1&UserId=alice"), 404},
      {"script with a suffix", post("/LoginCheck.php.bak", "GameCode=1&UserId=alice"), 404},
      {"script below itself", post("/LoginCheck.php/x", "GameCode=1&UserId=alice"), 404},
      {"dot segments", post("/x/../../ScoreUpdate.php/..", "GameCode=1&UserId=alice&GameScore=5&GameWave=99"),
       404},
      {"Content-Length cutting the form short",
       "POST /LoginCheck.php HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded"
       "\r\nContent-Length: 5\r\n\r\nGameCode=1&UserId=zed",
       400},
      {"oversized chunked body",
       "POST /LoginCheck.php HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Type: "
       "application/x-www-form-urlencoded"
       "\r\nTransfer-Encoding: chunked\r\n\r\n1388\r\n" +
           std::string(5000, 'a') + "\r\n0\r\n\r\n",
       413},
      {"Expect 100-continue with a body past the limit: 413 at once, no 100 Continue",
       "POST /LoginCheck.php HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded"
       "\r\nExpect: 100-continue\r\nContent-Length: 100000\r\n\r\n",
       413},
      {"header too long",
       request("POST", "/LoginCheck.php", kForm, "GameCode=1&UserId=zed",
               "X-Junk: " + std::string(9000, 'j') + "\r\n"),
       431},
      {"too many header lines",
       request("POST", "/LoginCheck.php", kForm, "GameCode=1&UserId=zed", many_lines), 431},
      {"two different Content-Lengths",
       "POST /LoginCheck.php HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded"
       "\r\nContent-Length: 21\r\nContent-Length: 5\r\n\r\nGameCode=1&UserId=zed",
       400},
      {"score -0", score("UserId=alice&GameScore=-0&GameWave=99"), 400},
      {"wave -0", score("UserId=alice&GameScore=5&GameWave=-0"), 400},
      {"RunId too short", score("UserId=alice&GameScore=5&GameWave=99&RunId=abc"), 400},
      {"RunId too long", score("UserId=alice&GameScore=5&GameWave=99&RunId=" + std::string(65, 'r')), 400},
      {"RunId with a dot", score("UserId=alice&GameScore=5&GameWave=99&RunId=run.0123456789abcdef"), 400},
      {"RunId with a space", score("UserId=alice&GameScore=5&GameWave=99&RunId=run+0123456789abcdef"), 400},
      {"RunId empty", score("UserId=alice&GameScore=5&GameWave=99&RunId="), 400},
      {"RunId twice",
       score("UserId=alice&GameScore=5&GameWave=99&RunId=0123456789abcdef&RunId=0123456789abcdeg"), 400},
      {"leaderboard query with broken percent-encoding", request("GET", "/leaderboard?user=%zz", nullptr, ""),
       400},
      {"leaderboard.json query cut inside an escape",
       request("GET", "/leaderboard.json?user=a%4", nullptr, ""), 400},
      {"not HTTP", "HELLO /LoginCheck.php\r\n\r\n", 400},
  };
}

// "HTTP/1.1 " takes 9 characters, so the code sits at positions 9 to 11 and at least 12 characters
// are needed. An empty answer or one without a status line gives 0, which no row expects.
int status_of(const std::string& response) {
  if (response.rfind("HTTP/1.1 ", 0) != 0 || response.size() < 12) return 0;
  return std::stoi(response.substr(9, 3));
}

// Declared ahead of its definition because body_of needs it first.
std::string header_of(const std::string& response, const std::string& name);

// The first answer's body: a connection kept open may carry the answer to what followed.
std::string body_of(const std::string& response) {
  auto split = response.find("\r\n\r\n");
  if (split == std::string::npos) return "";
  // Without a Content-Length everything after the blank line counts as the body. With one, bytes
  // beyond it are left out, so a second answer on the same connection is not mistaken for part of
  // the reason.
  std::string length = header_of(response, "Content-Length");
  return response.substr(split + 4, length.empty() ? std::string::npos : std::stoul(length));
}

std::string header_of(const std::string& response, const std::string& name) {
  // Cutting at the blank line keeps text in the body from being taken for a header.
  auto head = response.substr(0, response.find("\r\n\r\n"));
  // The leading \r\n ties the match to the start of a line, so "Type" does not match inside
  // "Content-Type". The name must be given in the letter case the server sends.
  auto at = head.find("\r\n" + name + ": ");
  if (at == std::string::npos) return "";
  // The 4 covers the \r\n before the name and the ": " after it. For "Content-Type", 12 characters
  // long, the value starts 16 past the match.
  auto start = at + name.size() + 4;
  // The last header has no \r\n after it, because the head was cut there. find then returns npos,
  // the count stays huge, and substr stops at the end of the head.
  return head.substr(start, head.find("\r\n", start) - start);
}

// Everything the store holds that a request could change.
std::string snapshot(Store& store) {
  std::string s;
  auto users = store.list_users();
  if (!users) return "error: " + users.error().message;
  for (const auto& u : *users) {
    // The run count is there beside the best values because a stored score of 5 would not raise
    // alice's best of 100, but would still add a run.
    s += u.id + "|" + std::to_string(u.banned) + "|" + std::to_string(u.best_score) + "|" +
         std::to_string(u.best_wave) + "|runs=" + std::to_string(*store.run_count(u.id)) + "\n";
  }
  return s;
}

// The parameter picks the store behind the server, so SQLite and PostgreSQL must both pass the
// same table.
class BadInput : public testing::TestWithParam<StoreKind> {};

TEST_P(BadInput, IsRefusedWithAReasonAndChangesNothing) {
  FreshStore fresh(GetParam());
  AK_REQUIRE_STORE(fresh);
  auto store = fresh.open();
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->register_user("alice").ok());
  // Gives alice a run and non-zero bests, so that a lost run or an overwritten best would show as
  // well as an added one.
  ASSERT_TRUE(store->record_run("alice", 100, 3).ok());
  // The 403 rows need a user who is known and banned; an unknown one is expected to give 404
  // instead.
  ASSERT_TRUE(store->register_user("banned").ok());
  ASSERT_TRUE(store->set_banned("banned", true).ok());
  // The server works on this store, which is declared earlier and therefore outlives it.
  TestServer server(*store);
  const std::string before = snapshot(*store);

  for (const auto& c : cases()) {
    SCOPED_TRACE(c.what);
    std::string response = raw_exchange(server.port(), c.raw);
    // The checks in this loop are EXPECTs, so one failing row does not hide the rest, and the
    // trace above names the row.
    EXPECT_EQ(status_of(response), c.status) << response.substr(0, 200);
    std::string body = body_of(response);
    EXPECT_FALSE(body.empty());
    // "0" is the answer to a successful login, as the end of this test shows, so a refusal must
    // not look like it.
    EXPECT_NE(body, "0");
    EXPECT_LE(body.size(), 80u) << "a short reason, not a page";
    // Comparing only the start lets a charset follow. A missing header gives an empty string,
    // which fails the check.
    EXPECT_EQ(header_of(response, "Content-Type").rfind("text/plain", 0), 0u) << response.substr(0, 300);
  }
  // One comparison covers the whole table: a difference says that some row changed the store, but
  // not which one.
  EXPECT_EQ(snapshot(*store), before);
  // The server is still well after all of that.
  auto ok = server.post("/LoginCheck.php", form({{"GameCode", "1"}, {"UserId", "alice"}}));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->body, "0");
}

INSTANTIATE_TEST_SUITE_P(Stores, BadInput, testing::Values(StoreKind::Sqlite, StoreKind::Postgres),
                         store_name);

}  // namespace
}  // namespace ak::server::test
