#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "doorkit/platform/platform.h"
#include "testing/fake_platform.h"

namespace {

constexpr long kWholeLength = -100;

// A file whose every transfer reports `result` (kWholeLength: the length asked for)
// and moves no bytes, so a short count can be had without a full disk.
class ReportingFile : public kit::File {
 public:
  explicit ReportingFile(long result) : result_(result) {}
  long ReadAt(uint64_t, void*, size_t length) override { return Report(length); }
  long WriteAt(uint64_t, const void*, size_t length) override { return Report(length); }
  int64_t Size() override { return 0; }
  bool Truncate(uint64_t) override { return true; }
  bool Sync() override { return true; }
  int calls = 0;

 private:
  long Report(size_t length) {
    ++calls;
    return result_ == kWholeLength ? long(length) : result_;
  }
  long result_;
};

TEST(FileTest, ExactlyMeansTheWholeLengthAndZeroNeedsNoCall) {
  struct Case {
    const char* name;
    size_t length;
    long reported;
    bool expected;
    int calls;
  };
  // clang-format off
  const Case cases[] = {
      {"whole",          610, kWholeLength, true,  1},
      {"short",          610, 609,          false, 1},
      {"nothing moved",  610, 0,            false, 1},
      {"error",          610, -1,           false, 1},
      {"too much",       610, 611,          false, 1},
      {"zero length",    0,   -1,           true,  0},
  };
  // clang-format on
  char buffer[610] = {};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReportingFile reads(c.reported), writes(c.reported);
    EXPECT_EQ(reads.ReadExactly(0, buffer, c.length), c.expected);
    EXPECT_EQ(writes.WriteExactly(0, buffer, c.length), c.expected);
    EXPECT_EQ(reads.calls, c.calls);
    EXPECT_EQ(writes.calls, c.calls);
  }
}

// On the fake platform's real files: the end of the file makes a short read, an
// injected fault a failed write, and an empty write costs no I/O call, so a
// fail-the-Nth loop over a pack counts the same calls as before.
TEST(FileTest, ExactlyOnTheFakePlatformsFiles) {
  kit::FakePlatform fake;
  fake.PutFile("DATA.BIN", "0123456789");
  std::unique_ptr<kit::File> file;
  ASSERT_EQ(fake.OpenLocked("DATA.BIN", kit::OpenMode::kReadWrite, &file), kit::OpenResult::kOk);

  char got[8] = {};
  EXPECT_TRUE(file->ReadExactly(6, got, 4));
  EXPECT_EQ(std::string(got, 4), "6789");
  EXPECT_FALSE(file->ReadExactly(6, got, 5));
  EXPECT_TRUE(file->ReadExactly(10, got, 0));

  fake.FailNth(1, kit::IoKind::kWrite);
  EXPECT_TRUE(file->WriteExactly(0, "ab", 0));
  EXPECT_EQ(fake.IoCount(kit::IoKind::kWrite), 0);
  EXPECT_FALSE(file->WriteExactly(0, "ab", 2));
  EXPECT_TRUE(fake.FaultHit());
  EXPECT_TRUE(file->WriteExactly(0, "ab", 2));
  file.reset();
  EXPECT_EQ(fake.GetFile("DATA.BIN"), "ab23456789");
}

}  // namespace
