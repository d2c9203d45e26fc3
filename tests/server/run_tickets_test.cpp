// Run tickets: the MAC (RFC 4231's vectors), a changed byte in any field of a ticket or its
// user, RunStart.php's answers, and ScoreUpdate.php taking a ticket only from its own user, on
// both stores.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>

#include "protocol/run_ticket.h"
#include "run_tickets.hpp"
#include "support.hpp"

namespace ak::server::test {
namespace {

// Each byte gives two lower-case digits, high half first, so 0x0b becomes "0b" and the text
// compares directly with the RFC's printed values.
std::string hex(const Mac& mac) {
  static const char* const kHex = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : mac) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

TEST(HmacSha256, GivesRfc4231sValues) {
  // Case 4's key is the bytes 0x01 to 0x19, counted up here because they are easier to build than
  // to spell out.
  std::string key4;
  for (int i = 1; i <= 25; ++i) key4 += static_cast<char>(i);
  struct Case {
    const char* name;
    std::string key, message;
    const char* mac;
  };
  // The keys of 131 bytes are longer than SHA-256's 64-byte block, so HMAC must hash them down
  // first; the shorter ones are padded with zeros. Case 7 also has a message that spans several
  // blocks. The keys with bytes above 0x7f would show any sign extension of a char.
  const Case cases[] = {
      {"1", std::string(20, '\x0b'), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"2", "Jefe", "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {"3", std::string(20, '\xaa'), std::string(50, '\xdd'),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {"4", key4, std::string(50, '\xcd'),
       "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      {"6", std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {"7", std::string(131, '\xaa'),
       "This is a test using a larger than block-size key and a larger than block-size data. The key needs "
       "to "
       "be hashed before being used by the HMAC algorithm.",
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
  };
  for (const Case& c : cases) EXPECT_EQ(hex(hmac_sha256(c.key, c.message)), c.mac) << "test case " << c.name;
  // A ticket's seal, from its padded keys hashed once, is the same MAC for any length of key.
  for (std::size_t length : {32u, 63u, 64u, 65u, 131u}) {
    const std::string secret(length, '\xaa');
    // The left side goes through the key state RunTickets keeps, the right side starts from the
    // secret each time. Both cover the same sealed text, so a difference points at the kept state.
    EXPECT_EQ(hex(RunTickets(secret).seal(42, 1000, "Ann")),
              hex(hmac_sha256(secret, protocol::RunTicketSealed(42, 1000, "Ann"))))
        << length;
  }
}

// The 48 bytes a ticket's text spells, and back.
std::string raw_of(const protocol::RunTicket& t) {
  std::string raw;
  // Bytes 0 to 7, lowest byte first.
  for (int i = 0; i < 8; ++i) raw += static_cast<char>((t.seed >> (8 * i)) & 0xFF);
  // Bytes 8 to 13 hold the low 48 bits of the time. The cast to unsigned comes before the shift so
  // that no sign bit is carried down.
  for (int i = 0; i < 6; ++i)
    raw += static_cast<char>((static_cast<std::uint64_t>(t.issuedMs) >> (8 * i)) & 0xFF);
  // Bytes 14 and 15, low byte first: day 20'454 is 0x4FE6 and gives 0xE6, then 0x4F. The MAC
  // follows from byte 16.
  raw += static_cast<char>(t.day & 0xFF);
  raw += static_cast<char>(t.day >> 8);
  for (std::uint8_t b : t.mac) raw += static_cast<char>(b);
  return raw;
}
// Undoes raw_of byte for byte and does not check the length, so the caller must pass all 48 bytes.
protocol::RunTicket ticket_of(const std::string& raw) {
  protocol::RunTicket t;
  // Starts from the highest byte and shifts it up as the lower ones come in. Without the cast to
  // unsigned char, a byte such as 0xE6 could widen to a negative number and set all the bits above
  // it.
  for (int i = 7; i >= 0; --i)
    t.seed = (t.seed << 8) | static_cast<unsigned char>(raw[static_cast<std::size_t>(i)]);
  std::uint64_t issued = 0;
  for (int i = 13; i >= 8; --i)
    issued = (issued << 8) | static_cast<unsigned char>(raw[static_cast<std::size_t>(i)]);
  t.issuedMs = static_cast<std::int64_t>(issued);
  t.day = static_cast<std::uint16_t>(static_cast<unsigned char>(raw[14]) |
                                     (static_cast<unsigned char>(raw[15]) << 8));
  for (std::size_t i = 0; i < t.mac.size(); ++i) t.mac[i] = static_cast<std::uint8_t>(raw[16 + i]);
  return t;
}

TEST(RunTicket, AChangedByteInAnyFieldOrInTheUserIsNoTicketOfThisServer) {
  const RunTickets tickets(std::string(32, 's'));
  const std::string user = "Ann Lee";
  const std::string text = tickets.deal(user, 1'767'225'600'000).value();
  ASSERT_EQ(text.size(), protocol::kRunTicketLength);
  ASSERT_TRUE(protocol::IsRunId(text)) << "a ticket is a RunId";
  const auto dealt = tickets.check(text, user);
  ASSERT_TRUE(dealt);
  EXPECT_EQ(dealt->issuedMs, 1'767'225'600'000);
  // 64 characters of 6 bits are exactly 48 bytes. No spare bits are left over, so a ticket has one
  // spelling only and must encode back to the same text.
  EXPECT_EQ(protocol::EncodeRunTicket(*dealt), text);

  const std::string raw = raw_of(*dealt);
  // The loops below index up to byte 47, so the size has to hold before they run.
  ASSERT_EQ(raw.size(), protocol::kRunTicketBytes);
  struct Field {
    const char* name;
    std::size_t from, to;
  };
  // The ranges are half open and follow each other without a gap: 8 + 6 + 2 + 32 = 48 bytes.
  for (const Field& f :
       {Field{"seed", 0, 8}, Field{"issue time", 8, 14}, Field{"day", 14, 16}, Field{"MAC", 16, 48}}) {
    for (std::size_t at = f.from; at < f.to; ++at) {
      // The lowest and the highest bit of each byte, which makes 96 changed tickets in all.
      for (int bit : {0, 7}) {
        std::string changed = raw;
        changed[at] = static_cast<char>(changed[at] ^ (1 << bit));
        // The changed bytes are encoded anew, so the text still has a ticket's length and
        // alphabet. A refusal therefore comes from what the ticket says, not from how it is
        // written.
        const std::string forged = protocol::EncodeRunTicket(ticket_of(changed));
        EXPECT_FALSE(tickets.check(forged, user)) << f.name << " byte " << at << " bit " << bit;
      }
    }
  }
  for (std::size_t at = 0; at < user.size(); ++at) {
    std::string other = user;
    // Flipping the lowest bit keeps the length and gives a near neighbour: 'A' becomes '@', a
    // space becomes '!'.
    other[at] = static_cast<char>(other[at] ^ 1);
    EXPECT_FALSE(tickets.check(text, other)) << "user byte " << at;
  }
  EXPECT_FALSE(tickets.check(text, user + " ")) << "a longer user";
  EXPECT_FALSE(tickets.check(text, "")) << "no user";
  EXPECT_FALSE(RunTickets(std::string(32, 't')).check(text, user)) << "another server's secret";
  // User and time are the same as in the first deal, so the seed is what must make the texts
  // differ.
  EXPECT_NE(tickets.deal(user, 1'767'225'600'000).value(), text) << "each ticket has a seed of its own";
}

TEST(RunTicket, OnlyATextOfItsLengthAndAlphabetReads) {
  // Decoding looks at the form alone and needs no secret: a row of 'A's reads as a ticket though
  // nobody sealed it.
  const std::string good(protocol::kRunTicketLength, 'A');
  EXPECT_TRUE(protocol::DecodeRunTicket(good));
  // Taking one character off before adding one keeps the length right, so only the last character
  // is at fault. '=', '+' and '/' belong to standard Base64 but not to this alphabet. The zero
  // byte is built as a string of length 1, since appending the literal "\0" would add nothing and
  // only test a short text.
  for (const std::string& bad :
       {std::string(), good.substr(1), good + "A", good.substr(1) + "=", good.substr(1) + "+",
        good.substr(1) + "/", good.substr(1) + " ", good.substr(1) + std::string(1, '\0'),
        std::string(protocol::kRunTicketLength, '\xff')})
    EXPECT_FALSE(protocol::DecodeRunTicket(bad)) << bad;
  // The issue time is 48 bits of milliseconds from 1970, never negative; the two bytes above
  // it are the daily run's day.
  protocol::RunTicket daily{1, 1'767'225'600'000, {}, 20'454};
  // The day matches the issue time: 20'454 days of 86'400'000 ms are 1'767'225'600'000 ms.
  // Comparing whole tickets covers the empty MAC too.
  const auto read = protocol::DecodeRunTicket(protocol::EncodeRunTicket(daily));
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, daily);
  // 24 characters of value 63 are 144 set bits, or 18 bytes of 0xFF: the seed, the issue time, the
  // day and the first two bytes of the MAC. The time then reads as its largest value, one below
  // the limit, and not as -1.
  const auto top =
      protocol::DecodeRunTicket(std::string(24, protocol::kRunIdAlphabet[63]) + std::string(40, 'A'));
  ASSERT_TRUE(top);
  EXPECT_EQ(top->issuedMs, protocol::kTicketTimeLimit - 1);
  EXPECT_EQ(top->day, 0xFFFF);
}

// Gives each test a store of its own with a server over it, and three users who hold account keys,
// one of them banned.
class Tickets : public testing::TestWithParam<StoreKind> {
 protected:
  void SetUp() override {
    fresh_ = std::make_unique<FreshStore>(GetParam());
    // Without a usable Postgres the store has no location, so this has to come before open().
    AK_REQUIRE_STORE(*fresh_);
    store_ = fresh_->open();
    ASSERT_TRUE(store_);
    server_ = std::make_unique<TestServer>(*store_);
    ASSERT_TRUE(store_->register_user("ann").ok());
    ASSERT_TRUE(store_->register_user("bob").ok());
    ASSERT_TRUE(store_->register_user("cheat").ok());
    ASSERT_TRUE(store_->set_banned("cheat", true).ok());
    // Each as after a login: asking for a run is a write, with the account key.
    for (const char* user : {"ann", "bob", "cheat"}) server_->keep_key(user, give_key(*store_, user));
  }
  httplib::Result start(std::initializer_list<std::pair<std::string, std::string>> fields) {
    return server_->post("/RunStart.php", form(fields));
  }
  // Returns an empty text if no answer came, and the body as it is for any other status; neither
  // is a ticket, so the caller's own checks fail too.
  std::string ticket_for(const std::string& user) {
    auto res = start({{"GameCode", "1"}, {"UserId", user}, {"Platform", "desktop"}, {"Character", "1"}});
    EXPECT_TRUE(res);
    if (!res) return {};
    EXPECT_EQ(res->status, 200) << res->body;
    return res->body;
  }
  httplib::Result score(const std::string& user, int points, const std::string& run_id) {
    return server_->post("/ScoreUpdate.php", form({{"GameCode", "1"},
                                                   {"UserId", user},
                                                   {"GameScore", std::to_string(points)},
                                                   {"GameWave", "99"},
                                                   {"RunId", run_id}}));
  }

  // Members are destroyed from the last to the first: the server stops, then the store closes,
  // then the database or folder is removed. Another order would leave the server running on a
  // store that is gone.
  std::unique_ptr<FreshStore> fresh_;
  std::unique_ptr<Store> store_;
  std::unique_ptr<TestServer> server_;
};

TEST_P(Tickets, RunStartDealsToAKnownUserAndRefusesEveryOtherAsking) {
  const std::string ticket = ticket_for("ann");
  const auto read = protocol::DecodeRunTicket(ticket);
  ASSERT_TRUE(read) << ticket;
  // Read after the answer has come, so a ticket stamped by the same clock cannot be later than
  // this.
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  EXPECT_LE(read->issuedMs, now);
  EXPECT_GT(read->issuedMs, now - 60'000);
  EXPECT_NE(ticket_for("ann"), ticket);
  EXPECT_TRUE(protocol::DecodeRunTicket(ticket_for("bob")));

  // An initializer_list only points at its elements. Building the cases in place with braces keeps
  // those elements alive as long as the array; copying a Case elsewhere would not take them along.
  struct Case {
    const char* what;
    std::initializer_list<std::pair<std::string, std::string>> fields;
    int status;
    const char* says;
  };
  // Each case has one thing wrong, so the status and the word in the answer show which check
  // refused it. "nobody" has no key to send and must still get 404.
  const Case cases[] = {
      {"unknown user",
       {{"GameCode", "1"}, {"UserId", "nobody"}, {"Platform", "desktop"}, {"Character", "0"}},
       404,
       "unknown user"},
      {"banned",
       {{"GameCode", "1"}, {"UserId", "cheat"}, {"Platform", "desktop"}, {"Character", "0"}},
       403,
       "banned"},
      {"another platform",
       {{"GameCode", "1"}, {"UserId", "ann"}, {"Platform", "ios"}, {"Character", "0"}},
       400,
       "Platform"},
      {"no character", {{"GameCode", "1"}, {"UserId", "ann"}, {"Platform", "android"}}, 400, "Character"},
      {"a character out of range",
       {{"GameCode", "1"}, {"UserId", "ann"}, {"Platform", "android"}, {"Character", "-1"}},
       400,
       "Character"},
      {"GameCode 2",
       {{"GameCode", "2"}, {"UserId", "ann"}, {"Platform", "desktop"}, {"Character", "0"}},
       400,
       "GameCode"},
      {"no user", {{"GameCode", "1"}, {"Platform", "desktop"}, {"Character", "0"}}, 400, "UserId"},
  };
  for (const Case& c : cases) {
    auto res = start(c.fields);
    ASSERT_TRUE(res) << c.what;
    EXPECT_EQ(res->status, c.status) << c.what << ": " << res->body;
    EXPECT_NE(res->body.find(c.says), std::string::npos) << c.what << ": " << res->body;
  }
}

TEST_P(Tickets, AScoreTakesOnlyATicketDealtToItsUserAndOneRunATicket) {
  const std::string anns = ticket_for("ann");
  std::string forged = anns;
  // Changes one character for certain, whatever it was. Character 32 of 64 starts at byte 24,
  // inside the MAC, so the seed, time and day stay as dealt.
  forged[forged.size() / 2] = forged[forged.size() / 2] == 'A' ? 'B' : 'A';
  struct Case {
    const char* what;
    std::string user, run_id;
    int status;
  };
  // All three read as tickets, so they must be refused for their seal and not be taken for a run
  // the game named itself.
  const Case cases[] = {
      {"another user's ticket", "bob", anns, 400},
      {"a forged ticket", "ann", forged, 400},
      {"a ticket of another server", "ann", protocol::EncodeRunTicket({7, 1, {}}), 400},
  };
  for (const Case& c : cases) {
    auto res = score(c.user, 9'999'999, c.run_id);
    ASSERT_TRUE(res) << c.what;
    EXPECT_EQ(res->status, c.status) << c.what << ": " << res->body;
    EXPECT_EQ(res->body, "RunId is not a run ticket dealt to this user") << c.what;
  }
  EXPECT_EQ(store_->run_count("bob").value(), 0);
  EXPECT_EQ(store_->run_count("ann").value(), 0);

  auto taken = score("ann", 500, anns);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->body, "0");
  // The higher score would show up in best_score if the ticket were counted twice.
  auto again = score("ann", 9'999'999, anns);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->body, "0") << "a second score for the ticket is answered as the first";
  EXPECT_EQ(store_->run_count("ann").value(), 1);
  EXPECT_EQ(store_->find_user("ann").value()->best_score, 500) << "and changes nothing";
  // A run the game named itself (no server to deal it) is still taken, to be shown unchecked.
  auto offline = score("ann", 300, "offline-run-0123456789abcdef");
  // This id has 28 characters where a ticket has 64, so it cannot be read as a ticket.
  ASSERT_TRUE(offline);
  EXPECT_EQ(offline->body, "0");
  EXPECT_EQ(store_->run_count("ann").value(), 2);
}

TEST_P(Tickets, TheSecretIsMadeOnceAndSharedByEveryProcessOfTheStore) {
  auto other = fresh_->open();  // a second process's store
  ASSERT_TRUE(other);
  // Two objects on two connections, each asking for the secret itself. Since another secret
  // refuses a ticket, the check below passes only if both got the same one.
  auto mine = RunTickets::open(*store_, "");
  auto theirs = RunTickets::open(*other, "");
  ASSERT_TRUE(mine.ok() && theirs.ok());
  const std::string dealt = mine->deal("ann", 1000).value();
  EXPECT_TRUE(theirs->check(dealt, "ann")) << "a ticket one process deals, another takes";
  if (GetParam() == StoreKind::Sqlite) {
    // For SQLite the secret lies beside the database: "sqlite:/x/store.sqlite3" gives
    // "/x/store.sqlite3.run-secret".
    const std::string file = fresh_->location().substr(std::string("sqlite:").size()) + ".run-secret";
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0) << file;
    // The mask drops the file type, which st_mode carries above the permission bits.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, static_cast<off_t>(kRunSecretBytes));
    // A secret others could read is not used.
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    EXPECT_FALSE(RunTickets::open(*other, "").ok());
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, Tickets, testing::Values(StoreKind::Sqlite, StoreKind::Postgres),
                         store_name);

}  // namespace
}  // namespace ak::server::test
