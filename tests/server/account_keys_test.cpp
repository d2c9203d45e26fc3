// Who may write as a user: the account key a first login issues, asked of every write route,
// and the ids players sign in with (refused characters, one user for each NFC form).
#include <gtest/gtest.h>

#include <string>

#include "account_keys.hpp"
#include "protocol/base64.h"
#include "protocol/protocol.h"
#include "protocol/replay_head.h"
#include "protocol/run_ticket.h"
#include "support.hpp"

namespace ak::server::test {
namespace {

// Logs players in and posts writes through a TestServer, then reads the store beneath it to see
// what each request left there. A login hands over a key in a response header, later requests
// carry that key through post_with_key, and the store is asked whether scores, runs and replays
// changed. Server and test share one Store object, so a test can also prepare or alter a user
// behind the server's back. The parameterised tests run once for each kind of store, while the
// last test calls the key functions directly and needs neither server nor store.
const std::string kKeyHeader(protocol::kAccountKeyHeader);

class AccountKeys : public testing::TestWithParam<StoreKind> {
 protected:
  // The order matters: the store is opened from fresh_, and the server is built on a reference to
  // that store.
  void SetUp() override {
    fresh_ = std::make_unique<FreshStore>(GetParam());
    AK_REQUIRE_STORE(*fresh_);
    store_ = fresh_->open();
    ASSERT_TRUE(store_);
    server_ = std::make_unique<TestServer>(*store_);
  }
  // Taken down in the reverse of SetUp, so the server is gone before the store it refers to, and
  // the store before the FreshStore that opened it.
  void TearDown() override {
    server_.reset();
    store_.reset();
    fresh_.reset();
  }
  // The raw answer of a login, its key header included.
  httplib::Result login(const std::string& id) {
    return server_->post_with_key("/LoginCheck.php", form({{"GameCode", "1"}, {"UserId", id}}), "");
  }
  // Reads the score from the store rather than from an answer of the server. A missing user fails
  // the test and gives -1; the check is an EXPECT because a gtest ASSERT cannot be used in a
  // function that returns a value.
  std::int64_t best(const std::string& id) {
    auto found = store_->find_user(id);
    EXPECT_TRUE(found.ok() && found->has_value()) << id;
    return found.ok() && found->has_value() ? (*found)->best_score : -1;
  }

  std::unique_ptr<FreshStore> fresh_;
  std::unique_ptr<Store> store_;
  std::unique_ptr<TestServer> server_;
};

// Only lowercase hex of the exact length passes. An absent header reads as empty text and fails on
// its length, so callers need no separate test that the header was there.
bool is_key(const std::string& text) {
  return text.size() == kAccountKeyChars && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST_P(AccountKeys, OnlyTheFirstLoginOfAnIdIssuesAKeyAndTheStoreKeepsItsHashAlone) {
  auto first = login("ann");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->body, "0") << "the key goes in a header; the body stays the yes";
  const std::string key = first->get_header_value(kKeyHeader);
  EXPECT_TRUE(is_key(key)) << key;
  auto again = login("ann");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->body, "0");
  EXPECT_FALSE(again->has_header(kKeyHeader)) << "a user who has a key gets none at login";
  auto kept = store_->find_user("ann");
  ASSERT_TRUE(kept.ok() && kept->has_value());
  // The hash is computed again here from the key in the header, which ties what the client got to
  // what the store kept.
  EXPECT_EQ((*kept)->key_hash, account_key_hash(key));
  EXPECT_NE((*kept)->key_hash, key);
  EXPECT_NE(login("bob")->get_header_value(kKeyHeader), key) << "each user a key of their own";
}

TEST_P(AccountKeys, AUserFromBeforeKeysGetsOneAtTheNextLoginAndAResetIssuesANewOne) {
  // Registering straight in the store skips the login that would issue a key, so this user exists
  // with none.
  ASSERT_TRUE(store_->register_user("old").ok());  // as kept before keys existed
  ASSERT_TRUE(store_->record_run("old", 50, 99).ok());
  auto first = login("old");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->body, "0");
  const std::string key = first->get_header_value(kKeyHeader);
  ASSERT_TRUE(is_key(key));
  EXPECT_EQ(best("old"), 50) << "the player's record stays";

  // With the hash cleared the user is keyless again, so the next login takes the same path as the
  // first one and issues a key.
  ASSERT_TRUE(*store_->clear_key_hash("old"));
  const std::string renewed = login("old")->get_header_value(kKeyHeader);
  ASSERT_TRUE(is_key(renewed));
  EXPECT_NE(renewed, key);
  // By now the store holds the hash of the renewed key, so the earlier key no longer matches
  // although it once belonged to this user.
  auto stale = server_->post_with_key("/leaderboard/report",
                                      form({{"GameCode", "1"}, {"UserId", "old"}, {"Score", "60"}}), key);
  ASSERT_TRUE(stale);
  EXPECT_EQ(stale->status, 403) << "the lost device's key writes no more";
}

TEST_P(AccountKeys, EveryWriteRouteRefusesAMissingForeignOrChangedKey) {
  const std::string ann = server_->sign_in("ann");
  const std::string eve = server_->sign_in("eve");
  ASSERT_TRUE(is_key(ann) && is_key(eve));
  std::string changed = ann;
  // The replacement is another hex digit and differs from the old one whatever that was, so the
  // changed key keeps a valid form and is wrong in one character only.
  changed[17] = changed[17] == 'a' ? 'b' : 'a';
  const std::string run = "keyed-run-0123456789";
  // This accepted run sets the baseline for the checks after the refusals: a best of 100 and one
  // run. It also records the RunId that the replay upload below names.
  ASSERT_EQ(server_
                ->post_with_key("/ScoreUpdate.php",
                                form({{"GameCode", "1"},
                                      {"UserId", "ann"},
                                      {"GameScore", "100"},
                                      {"GameWave", "99"},
                                      {"RunId", run}}),
                                ann)
                ->body,
            "0");
  struct Route {
    const char* path;
    std::string body;
    bool ticket = false;  // answered with a run ticket rather than "0"
  };
  // The bodies are complete and name ann, and the last loop sends the same ones with her key and
  // expects them to succeed. The key is therefore what decides each refusal.
  const Route routes[] = {
      {"/ScoreUpdate.php",
       form({{"GameCode", "1"}, {"UserId", "ann"}, {"GameScore", "9999999"}, {"GameWave", "99"}})},
      {"/ReplayUpload.php",
       form({{"GameCode", "1"},
             {"UserId", "ann"},
             {"RunId", run},
             {"Replay", protocol::Base64Encode(
                            protocol::WriteReplayHead(protocol::kReplayHeadVersion, 0, run) + "frames")}})},
      {"/leaderboard/report", form({{"GameCode", "1"}, {"UserId", "ann"}, {"Score", "9999999"}})},
      {"/RunStart.php",
       form({{"GameCode", "1"}, {"UserId", "ann"}, {"Platform", "desktop"}, {"Character", "0"}}), true},
  };
  struct Key {
    const char* what;
    std::string key;
    std::string says;
  };
  // A request without a key gets its own message, and the wrong keys share another. The stored
  // hash is no substitute for the key, since what is sent is hashed before it is compared.
  const Key keys[] = {
      {"no key", "", "account key missing"},
      {"another user's key", eve, "account key refused"},
      {"one byte changed", changed, "account key refused"},
      {"the key with a byte more", ann + "0", "account key refused"},
      {"the key's hash", account_key_hash(ann), "account key refused"},
  };
  for (const auto& route : routes) {
    for (const auto& k : keys) {
      SCOPED_TRACE(std::string(route.path) + ", " + k.what);
      auto res = server_->post_with_key(route.path, route.body, k.key);
      ASSERT_TRUE(res);
      EXPECT_EQ(res->status, 403);
      EXPECT_EQ(res->body, k.says);
    }
  }
  // The refused bodies carried a score of 9999999, so a best still at 100 shows that none of them
  // was written before the key was checked. The run count and the replay state show the same for
  // the other records.
  EXPECT_EQ(best("ann"), 100) << "no refused write reached the board";
  EXPECT_EQ(*store_->run_count("ann"), 1);
  EXPECT_EQ(*store_->replay_state("ann", run), std::nullopt);
  // The upload can succeed here because its run was recorded at the start of the test, and the two
  // score writes lift the best from 100 to 9999999.
  for (const auto& route : routes) {
    SCOPED_TRACE(route.path);
    auto res = server_->post_with_key(route.path, route.body, ann);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200) << res->body;
    if (route.ticket) {
      EXPECT_TRUE(protocol::DecodeRunTicket(res->body)) << res->body;
    } else {
      EXPECT_EQ(res->body, "0");
    }
  }
  EXPECT_EQ(best("ann"), 9999999);
}

TEST_P(AccountKeys, IdsThatHideOrTurnTextAreRefusedAndEachNfcFormIsOneUser) {
  struct Case {
    const char* what;
    std::string id;
  };
  // Some literals are split because a hex escape takes in every hex digit after it: an "a"
  // straight after \xbf would become part of the escape.
  const Case refused[] = {
      {"a control character", "ann\x07"},
      {"DEL", "ann\x7f"},
      {"a C1 control", "ann\xc2\x85"},
      {"zero-width space", "an\xe2\x80\x8bn"},
      {"zero-width joiner", "an\xe2\x80\x8dn"},
      {"word joiner", "an\xe2\x81\xa0n"},
      {"byte order mark",
       "\xef\xbb\xbf"
       "ann"},
      {"soft hyphen", "an\xc2\xadn"},
      {"left-to-right mark", "ann\xe2\x80\x8e"},
      {"right-to-left mark", "ann\xe2\x80\x8f"},
      {"right-to-left override",
       "\xe2\x80\xae"
       "nna"},
      {"left-to-right embedding",
       "\xe2\x80\xaa"
       "ann"},
      {"right-to-left isolate",
       "\xe2\x81\xa7"
       "ann"},
      {"pop directional isolate", "ann\xe2\x81\xa9"},
      {"Arabic letter mark", "ann\xd8\x9c"},
      {"Hangul filler", "ann\xe3\x85\xa4"},
      {"unassigned code point", "ann\xf0\xb0\x80\x80\xf3\xa0\x80\x80"},
      {"not UTF-8", "ann\xff"},
      {"a lone surrogate", "ann\xed\xa0\x80"},
      {"an overlong slash", "ann\xc0\xaf"},
      {"cut off", "ann\xe2\x80"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    auto res = login(c.id);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400) << res->body;
    EXPECT_FALSE(res->has_header(kKeyHeader));
  }
  // The store began empty, so an empty list shows that the refusals came before any user was
  // written.
  EXPECT_TRUE(store_->list_users()->empty()) << "none was registered";

  // "José" composed and decomposed, and a Hangul syllable against its jamo.
  const std::pair<std::string, std::string> forms[] = {
      {"Jos\xc3\xa9", "Jose\xcc\x81"},
      {"\xed\x95\x9c", "\xe1\x84\x92\xe1\x85\xa1\xe1\x86\xab"},
  };
  // The composed form must log in first: it creates the user and receives the key, which leaves
  // the decomposed login to find that user and get none.
  for (const auto& [nfc, nfd] : forms) {
    SCOPED_TRACE(nfc);
    auto composed = login(nfc);
    ASSERT_TRUE(composed);
    EXPECT_EQ(composed->body, "0");
    const std::string key = composed->get_header_value(kKeyHeader);
    EXPECT_TRUE(is_key(key));
    auto decomposed = login(nfd);
    ASSERT_TRUE(decomposed);
    EXPECT_EQ(decomposed->body, "0");
    EXPECT_FALSE(decomposed->has_header(kKeyHeader)) << "the decomposed form is the same user";
    // The store itself does not find the decomposed spelling, though a login with it works, so ids
    // are normalised before they reach the store. Code that calls the store directly has to pass
    // NFC.
    EXPECT_FALSE(store_->find_user(nfd)->has_value()) << "kept in NFC only";
    // The other form writes with the key as the same player, and reads the same row.
    auto report = server_->post_with_key("/leaderboard/report",
                                         form({{"GameCode", "1"}, {"UserId", nfd}, {"Score", "321"}}), key);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->body, "0");
    EXPECT_EQ(best(nfc), 321);
  }
  // Four spellings logged in, two for each pair, and they left two users.
  EXPECT_EQ(store_->list_users()->size(), 2u);
  // Letters of any script that show and keep their direction stay ids.
  for (const std::string id :
       {"\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd", "\xe5\xa4\xaa\xe9\x83\x8e", "\xd8\xb3\xd8\xa7\xd8\xb1\xd8\xa7"}) {
    auto res = login(id);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, "0") << id;
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, AccountKeys, testing::Values(StoreKind::Sqlite, StoreKind::Postgres),
                         store_name);

TEST(AccountKeyText, OnlyTheKeyItselfMatchesItsHash) {
  // Two keys are drawn so that the second can serve as a well-formed key that belongs to someone
  // else.
  auto key = new_account_key();
  ASSERT_TRUE(key.ok());
  ASSERT_TRUE(is_key(*key));
  auto other = new_account_key();
  ASSERT_TRUE(other.ok());
  EXPECT_NE(*key, *other);
  const std::string hash = account_key_hash(*key);
  EXPECT_TRUE(account_key_matches(*key, hash));
  EXPECT_FALSE(account_key_matches(*other, hash));
  EXPECT_FALSE(account_key_matches(*key, "")) << "a user without a key matches no key";
  EXPECT_FALSE(account_key_matches("", account_key_hash("")));
  // SHA-256 of "abc", so the hash is the standard one a store's operator can check.
  EXPECT_EQ(account_key_hash("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace ak::server::test
