// The account keys the game keeps: one a server and user, in a file only the player reads.
#include "platform/net/account_keys.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "protocol/protocol.h"
#include "tests/support/test_engine.h"

namespace ak {
namespace {

// Gives each test an empty directory of its own, and through TestEngine the log lines that the
// tests search for errors and leaked keys.
class KeptAccountKeys : public test::TestEngine {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side out of each other's files. What an
    // earlier run with the same id left behind is removed first.
    dir = std::filesystem::temp_directory_path() / ("ak-keys-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    // The "agekeeper" directory is not created here, so the first Keep has to make it.
    file = dir / "agekeeper" / "account_keys.txt";
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string Text() const {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::filesystem::path dir, file;
};

// Both keys have the accepted shape of 64 characters, and they differ so that a mix-up of entries
// shows.
const std::string kAnn(64, 'a');
const std::string kBob = std::string(63, '0') + "f";

TEST_F(KeptAccountKeys, EachServerAndUserKeepsItsOwnKeyInAFileOnlyThePlayerReads) {
  EXPECT_EQ(account_keys::Find(file, "http://a/", "ann"), "") << "no file yet: no key";
  ASSERT_TRUE(account_keys::Keep(file, "http://a/", "ann", kAnn));
  // The file separates fields by tabs and entries by newlines, so a user name holding both must be
  // encoded to come back as one entry.
  ASSERT_TRUE(account_keys::Keep(file, "http://a", "bob\tthe\nsecond", kBob));
  ASSERT_TRUE(account_keys::Keep(file, "http://b/", "ann", kBob));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask drops the file type bits; 0600 is read and write for the owner and nothing for anyone
  // else.
  EXPECT_EQ(st.st_mode & 0777, 0600);
  struct Case {
    const char* server;
    const char* user;
    std::string key;
  };
  const Case cases[] = {
      {"http://a/", "ann", kAnn},
      {"http://a", "ann", kAnn},  // one base URL with or without its '/'
      {"http://a/", "bob\tthe\nsecond", kBob},
      {"http://b/", "ann", kBob},
      {"http://b/", "bob\tthe\nsecond", ""},
      {"http://c/", "ann", ""},
      {"http://a/", "Ann", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(account_keys::Find(file, c.server, c.user), c.key) << c.server << c.user;

  // A new key for the same server and user replaces the old one.
  ASSERT_TRUE(account_keys::Keep(file, "http://a/", "ann", kBob));
  EXPECT_EQ(account_keys::Find(file, "http://a/", "ann"), kBob);
  EXPECT_EQ(account_keys::Find(file, "http://b/", "ann"), kBob);
  EXPECT_EQ(account_keys::Header(kBob), (HttpHeaders{{std::string(protocol::kAccountKeyHeader), kBob}}));
  EXPECT_TRUE(account_keys::Header("").empty());
  // No step above may log an error, not even the lookup before the file existed.
  for (const auto& line : Errors()) ADD_FAILURE() << line;
}

TEST_F(KeptAccountKeys, WhatIsNoKeyIsNeitherKeptNorLoggedAndADamagedLineCostsOnlyItself) {
  ASSERT_TRUE(account_keys::Keep(file, "http://a/", "ann", kAnn));
  // One character short, one too many, upper case, 64 characters with a newline as the last, and
  // empty.
  for (const std::string& bad : {std::string(63, 'a'), std::string(65, 'a'), std::string(64, 'A'),
                                 std::string(63, 'a') + "\n", std::string("")}) {
    const Result<void> kept = account_keys::Keep(file, "http://a/", "eve", bad);
    ASSERT_FALSE(kept);
    EXPECT_TRUE(kept.error().Is(ErrorKind::kInvalid));
    // A run of 60 is shorter than the runs of 'a' in these keys, so a message quoting one with a
    // few characters cut off is caught too.
    EXPECT_EQ(kept.error().message.find(std::string(60, 'a')), std::string::npos) << kept.error().message;
    EXPECT_EQ(account_keys::Find(file, "http://a/", "eve"), "");
  }
  // This covers the accepted key as well, since it is 64 times 'a'.
  for (const auto& line : Messages()) EXPECT_EQ(line.find(std::string(60, 'a')), std::string::npos) << line;
  {
    std::ofstream out(file, std::ios::app);
    // Three kinds of damage after the good line: no fields at all, a value that is not a key, and
    // a server name with a broken percent escape beside a well-formed key.
    out << "no tabs here\nhttp%3A%2F%2Fa%2F\tzed\tnot-a-key\n%ZZ\tyan\t" << kBob << "\n";
  }
  EXPECT_EQ(account_keys::Find(file, "http://a/", "ann"), kAnn);
  EXPECT_EQ(account_keys::Find(file, "http://a/", "zed"), "");
  // Keeping another key rewrites the file from the entries that could be read, which is what the
  // next two checks look at.
  ASSERT_TRUE(account_keys::Keep(file, "http://a/", "bob", kBob));
  EXPECT_EQ(account_keys::Find(file, "http://a/", "ann"), kAnn) << "rewriting keeps the readable keys";
  EXPECT_EQ(Text().find("not-a-key"), std::string::npos) << "and drops the damaged lines";
}

}  // namespace
}  // namespace ak
