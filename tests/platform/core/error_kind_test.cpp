// The kind of an error is set where it arises and survives being passed on, so a caller can
// tell a missing file from a damaged one without reading the words.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include "platform/core/compress.h"
#include "platform/core/durable_file.h"
#include "platform/core/resources.h"
#include "platform/core/result.h"
#include "platform/core/settings.h"

namespace ak {
namespace {

namespace fs = std::filesystem;

// Makes real calls fail on real files and checks the kind each error carries, then checks that the
// kind outlives being handed up through callers. Folder gives a test its own temporary tree and
// removes it at the end. The table test runs one failing call per row and compares kinds, while
// Parse, Doubled and InFile form a short chain in which an error arises, is passed on and gains
// context.
class Folder {
 public:
  Folder() {
    path_ = fs::temp_directory_path() /
            ("ak-kinds-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A tree left by a run that died before its destructor would mix old files into this one, so
    // it is cleared first.
    fs::remove_all(path_);
    fs::create_directories(path_ / "Data");
  }
  ~Folder() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }
  // An ofstream makes no folders, so the path must lie in the root or in Data, the only folder
  // made above.
  void Write(const std::string& relative, const std::string& text) const {
    std::ofstream(path_ / relative, std::ios::binary) << text;
  }

 private:
  fs::path path_;
};

TEST(ErrorKinds, AreSetWhereTheErrorArises) {
  Folder dir;
  dir.Write("Data/Char.json", "[]");
  dir.Write("bad.ini", "ok = 1\nnot a setting\n");
  dir.Write("plain", "a file where a folder should be");
  Resources resources;
  resources.SetRoot(dir.path());
  // The bound decides the kind: half of this stream is damaged even with room for 1000 bytes,
  // while the whole stream under a bound of 999 is one byte over the limit.
  const std::string packed = Compress(std::string(1000, 'x'));

  struct Case {
    const char* what;
    std::function<Result<void>()> run;
    ErrorKind kind;
  };
  // The calls return results of different value types; this keeps only success or the error, so
  // that all of them fit the one function type in the table.
  auto drop = [](auto result) -> Result<void> {
    AK_TRY_VOID(std::move(result));
    return {};
  };
  const Case cases[] = {
      {"a resource that is not there", [&] { return drop(resources.LoadText("Data/Stage")); },
       ErrorKind::kNotFound},
      {"a path that leaves the resources", [&] { return drop(resources.LoadText("../Data/Char")); },
       ErrorKind::kInvalid},
      {"a settings line without =", [&] { return Settings().LoadFile(dir.path() / "bad.ini"); },
       ErrorKind::kDamaged},
      {"a settings file that is a folder", [&] { return Settings().LoadFile(dir.path() / "Data"); },
       ErrorKind::kInvalid},
      {"bytes that are not zlib's", [&] { return drop(Decompress("not zlib at all", 100)); },
       ErrorKind::kDamaged},
      {"zlib cut short", [&] { return drop(Decompress(packed.substr(0, packed.size() / 2), 1000)); },
       ErrorKind::kDamaged},
      {"zlib inflating past its bound", [&] { return drop(Decompress(packed, 999)); }, ErrorKind::kLimit},
      {"a write under a plain file", [&] { return WriteFileDurably(dir.path() / "plain" / "kept.ini", "x"); },
       ErrorKind::kIo},
      {"setting aside a file that is not there",
       [&] { return drop(SetFileAside(dir.path() / "none", ".bad")); }, ErrorKind::kNotFound},
  };
  for (const Case& c : cases) {
    Result<void> r = c.run();
    ASSERT_FALSE(r.ok()) << c.what;
    // Names are compared rather than enum values so that a mismatch prints as words.
    EXPECT_EQ(ErrorKindName(r.error().kind), ErrorKindName(c.kind)) << c.what << ": " << r.error().message;
  }
}

Result<int> Parse(std::string_view text) {
  if (text.empty()) return Error{"is empty", ErrorKind::kDamaged};
  return static_cast<int>(text.size());
}

Result<int> Doubled(std::string_view text) {
  AK_TRY(n, Parse(text));
  return 2 * n;
}

Result<int> InFile(std::string_view text) {
  auto n = Doubled(text);
  // The context goes in front of the message and the kind stays: "is empty" becomes "table.json:
  // is empty", still damaged.
  if (!n) return n.error().Within("table.json: ");
  return n;
}

TEST(ErrorKinds, SurvivePassingOnAndContext) {
  EXPECT_EQ(*InFile("abc"), 6);
  const Result<int> r = InFile("");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "table.json: is empty");
  EXPECT_TRUE(r.error().Is(ErrorKind::kDamaged));
  EXPECT_TRUE(Error{"x"}.Is(ErrorKind::kFailed)) << "an error of no stated kind is plain failed";
}

TEST(ErrorKinds, EachHasItsOwnName) {
  const ErrorKind all[] = {ErrorKind::kFailed,      ErrorKind::kNotFound, ErrorKind::kDamaged,
                           ErrorKind::kInvalid,     ErrorKind::kRefused,  ErrorKind::kLimit,
                           ErrorKind::kUnavailable, ErrorKind::kIo};
  std::set<std::string_view> names;
  // A set keeps equal names once, so two kinds sharing a name would leave it smaller than the
  // list.
  for (ErrorKind k : all) names.insert(ErrorKindName(k));
  EXPECT_EQ(names.size(), std::size(all));
  EXPECT_EQ(ErrorKindName(ErrorKind::kNotFound), "not found");
}

}  // namespace
}  // namespace ak
