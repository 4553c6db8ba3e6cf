#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>

#include "doorkit/platform/platform.h"
#include "testing/fake_platform.h"

namespace {

constexpr long kWholeLength = -100;

// A file whose every transfer reports `result` bytes moved (kWholeLength: the
// length asked for; below 0: an error) and moves none, so a short count can be
// had without a full disk. A write is whole or an error.
class ReportingFile : public kit::File {
 public:
  explicit ReportingFile(long result) : result_(result) {}
  kit::Status ReadAt(uint64_t, void*, size_t length, size_t* got) override {
    ++calls;
    *got = result_ == kWholeLength ? length : result_ < 0 ? 0 : size_t(result_);
    return result_ < 0 && result_ != kWholeLength ? kit::Status::FromErrno(EIO, "file") : kit::Status();
  }
  kit::Status WriteAt(uint64_t, const void*, size_t length) override {
    ++calls;
    bool whole = result_ == kWholeLength || result_ == long(length);
    return whole ? kit::Status() : kit::Status::FromErrno(ENOSPC, "file");
  }
  kit::Status Size(int64_t* size) override {
    *size = 0;
    return kit::Status();
  }
  kit::Status Truncate(uint64_t) override { return kit::Status(); }
  kit::Status Sync() override { return kit::Status(); }
  int calls = 0;

 private:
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
    EXPECT_EQ(reads.ReadExactly(0, buffer, c.length).ok(), c.expected);
    EXPECT_EQ(writes.WriteExactly(0, buffer, c.length).ok(), c.expected);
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
  ASSERT_EQ(fake.OpenLocked("DATA.BIN", kit::OpenMode::kReadWrite, &file).code(), kit::Status::kOk);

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
