// The maintenance run as the sysop starts it, and the repair of an interrupted one
// at the next door start: the real binary in a fresh directory.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "testing/record_bytes.h"
#include "tests/harness.h"

namespace {

using harness::Door;
using harness::kNoExitDelay;
using harness::Line;
using harness::TempDir;
using testrec::BlankQuestion;
using testrec::UserBytes;

constexpr char kAllMessages[] =
    "\n\n\rThere are deleted questions!\n\n\rI will pack the question file NOW!\n\n\r\n\rUserFile PackingDone!!\n\r\n";

TEST(PackE2eTest, MaintenanceRunDeletesOldQuestionsAndPacks) {
  constexpr int64_t kDay = 86400;
  const int64_t now = std::time(nullptr);
  TempDir dir;
  dir.Write("BALLOTRA.CFG", "DeleteAfter 7\r\n");
  // Only the flags and the creation time count for the run.
  const std::string young = BlankQuestion{.text = "young", .created = int32_t(now - 6 * kDay)}.Bytes();
  const std::string kept =
      BlankQuestion{.text = "never delete", .flags = 0x20, .created = int32_t(now - 30 * kDay)}.Bytes();  // NeverDelete
  dir.Write("BALLOTRA.QST", BlankQuestion{.text = "old", .created = int32_t(now - 8 * kDay)}.Bytes() + young + kept);
  dir.Write("BALLOTRA.USR", UserBytes("Ann", {{0, 1}}) + UserBytes("Bob", {{2, 2}}));

  Door door(dir);
  door.Start({"-M"}, Line::kPipe);
  EXPECT_EQ(door.Wait(), 10);
  EXPECT_NE(door.Sent().find(kAllMessages), std::string::npos) << door.Sent();
  EXPECT_EQ(door.Sent().find("Press [ENTER]"), std::string::npos);
  EXPECT_EQ(dir.Read("BALLOTRA.QST"), young + kept);
  EXPECT_EQ(dir.Read("BALLOTRA.USR"), UserBytes("Bob", {{1, 2}}));
  EXPECT_EQ(dir.Files(), (std::vector<std::string>{"BALLOTRA.CFG", "BALLOTRA.QST", "BALLOTRA.USR"}));

  // Again: nothing left to delete, so nothing is printed and nothing changes.
  Door again(dir);
  again.Start({"-M"}, Line::kPipe);
  EXPECT_EQ(again.Wait(), 10);
  EXPECT_EQ(again.Sent().find("deleted questions"), std::string::npos) << again.Sent();
  EXPECT_EQ(again.Sent().find("UserFile"), std::string::npos);
  EXPECT_EQ(dir.Read("BALLOTRA.QST"), young + kept);
  EXPECT_EQ(dir.Read("BALLOTRA.USR"), UserBytes("Bob", {{1, 2}}));
}

// From cron or a BBS's event, standard input is /dev/null. A node that holds a
// data file is waited for as by any node, and then the run packs: the end of a
// keyboard that is nobody's line is no hang-up.
TEST(PackE2eTest, MaintenanceRunWithNoInputWaitsForAHeldFile) {
  const int64_t now = std::time(nullptr);
  TempDir dir;
  dir.Write("BALLOTRA.QST", BlankQuestion{.text = "deleted", .flags = 0x04, .created = int32_t(now)}.Bytes() +
                                BlankQuestion{.text = "kept", .created = int32_t(now)}.Bytes());
  dir.Write("BALLOTRA.USR", UserBytes("Ann", {{1, 1}}));
  // Another node's hold: an open-file-description lock of the test's own.
  int held = ::open(dir.PathOf("BALLOTRA.QST").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(held, F_OFD_SETLK, &lock), 0);

  Door door(dir);
  door.Start({"-M"}, Line::kPipe);
  door.CloseInput();
  auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_TRUE(door.Running()) << "ended while the file was held, with " << door.Wait();
  ::close(held);
  EXPECT_EQ(door.Wait(), 10);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  EXPECT_NE(door.Sent().find(kAllMessages), std::string::npos) << door.Sent();
  const std::string kept = BlankQuestion{.text = "kept", .created = int32_t(now)}.Bytes();
  EXPECT_EQ(dir.Read("BALLOTRA.QST"), kept);
  EXPECT_EQ(dir.Read("BALLOTRA.USR"), UserBytes("Ann", {{0, 1}}));
}

TEST(PackE2eTest, DoorStartRepairsAnInterruptedPass) {
  struct Case {
    const char* what;
    bool marker;
  };
  for (const Case c : {Case{"committed: the renames are finished", true}, Case{"not committed: thrown away", false}}) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("DOOR.SYS", harness::DoorSys({}));
    dir.Write("BALLOTRA.CFG", kNoExitDelay);
    const std::string oldQ =
        BlankQuestion{.text = "gone", .flags = 0x04}.Bytes() + BlankQuestion{.text = "kept"}.Bytes();
    const std::string newQ = BlankQuestion{.text = "kept"}.Bytes();
    const std::string oldU = UserBytes("Jane Doe", {{1, 1}}), newU = UserBytes("Jane Doe", {{0, 1}});
    dir.Write("BALLOTRA.QST", oldQ);
    dir.Write("BALLOTRA.USR", oldU);
    dir.Write("BALLOTRA.NQS", newQ);
    dir.Write("BALLOTRA.NUS", newU);
    if (c.marker) dir.Write("BALLOTRA.PCK", "BALLOTRA.NQS BALLOTRA.NUS\r\n");

    Door door(dir);
    door.Start({"-NAD"}, Line::kPipe);
    ASSERT_TRUE(door.WaitFor("Enter yer choice >"));
    // By the time the caller sees the menu, the files are in step and alone.
    EXPECT_EQ(dir.Read("BALLOTRA.QST"), c.marker ? newQ : oldQ);
    EXPECT_EQ(dir.Read("BALLOTRA.USR"), c.marker ? newU : oldU);
    EXPECT_FALSE(dir.Exists("BALLOTRA.NQS"));
    EXPECT_FALSE(dir.Exists("BALLOTRA.NUS"));
    EXPECT_FALSE(dir.Exists("BALLOTRA.PCK"));
    door.Type("Q");
    EXPECT_EQ(door.Wait(), 0);
  }
}

// The network's questions follow their records: BALLOTRA.NET as the format is
// written down, before the run and after it.
std::string NetQuestion(const std::string& gid, int record, const char* state, const char* sent = "1 0 1 0 0") {
  std::string origin = gid.substr(0, gid.find('#'));
  std::string lines = "question " + gid + " " + origin + " " + std::to_string(record) + " " + state + " " + sent +
                      "\ncontent " + gid + " 0 0 0 - - -";
  for (int i = 0; i < 15; ++i) lines += " -";
  return lines + "\n";
}

TEST(PackE2eTest, MaintenanceRunRenumbersTheNetFile) {
  const int64_t now = std::time(nullptr);
  TempDir dir;
  auto question = [&](const char* text, uint8_t flags) {
    return BlankQuestion{.text = text, .flags = flags, .created = int32_t(now)}.Bytes();
  };
  // Deleted: this board's network question, another board's, and a local one.
  dir.Write("BALLOTRA.QST", question("own gone", 0x04) + question("theirs gone", 0x04) + question("theirs", 0) +
                                question("local gone", 0x04) + question("own", 0));
  dir.Write("BALLOTRA.USR", UserBytes("Ann", {{2, 1}, {4, 2}}));
  const std::string head = "BALLOTRA.NET 1\nboard 21:1/100\nserial 9\narea 2F6A616D 77\n";
  const std::string tail = "heard 21:1/200 1700000000 4F74686572\nend\n";
  const std::string tally = "tally 21:1/200#3 21:1/200 2 0 1 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
  dir.Write("BALLOTRA.NET", head + NetQuestion("21:1/100#1", 0, "live", "1 0 1 0 0") +
                                NetQuestion("21:1/200#2", 1, "live") + NetQuestion("21:1/200#3", 2, "live") + tally +
                                NetQuestion("21:1/100#8", 4, "live") + NetQuestion("21:1/200#4", -1, "waiting") + tail);

  Door door(dir);
  door.Start({"-M"}, Line::kPipe);
  EXPECT_EQ(door.Wait(), 10);
  EXPECT_NE(door.Sent().find(kAllMessages), std::string::npos) << door.Sent();
  EXPECT_EQ(dir.Read("BALLOTRA.QST"), question("theirs", 0) + question("own", 0));
  EXPECT_EQ(dir.Read("BALLOTRA.USR"), UserBytes("Ann", {{0, 1}, {1, 2}}));
  // This board's own deleted question has its deletion still to send; another
  // board's is dropped here; the waiting one is left to be placed.
  EXPECT_EQ(dir.Read("BALLOTRA.NET"),
            head + NetQuestion("21:1/100#1", -1, "deleted", "1 0 1 0 0") + NetQuestion("21:1/200#2", -1, "dropped") +
                NetQuestion("21:1/200#3", 0, "live") + tally + NetQuestion("21:1/100#8", 1, "live") +
                NetQuestion("21:1/200#4", -1, "waiting") + tail);
  EXPECT_EQ(dir.Files(), (std::vector<std::string>{"BALLOTRA.NET", "BALLOTRA.QST", "BALLOTRA.USR"}));

  // A file this door cannot read stops the run: nothing is packed.
  dir.Write("BALLOTRA.QST", question("gone", 0x04) + question("kept", 0));
  dir.Write("BALLOTRA.NET", "BALLOTRA.NET 2\n");
  Door refused(dir);
  refused.Start({"-M"}, Line::kPipe);
  EXPECT_EQ(refused.Wait(), 10);
  EXPECT_NE(refused.Sent().find("Unable to pack the data files; both are left as they were."), std::string::npos)
      << refused.Sent();
  EXPECT_EQ(dir.Read("BALLOTRA.QST"), question("gone", 0x04) + question("kept", 0));
  EXPECT_EQ(dir.Read("BALLOTRA.NET"), "BALLOTRA.NET 2\n");
}

// A maintenance run that cannot do its work says why on standard error, beside
// its texts as they were: a question file it may not open (nothing printed), a
// directory it may not write its new files in (both files left as they were).
TEST(PackE2eTest, AMaintenanceRunThatCannotPackSaysWhy) {
  using std::filesystem::perms;
  const perms readOnly = perms::owner_read | perms::owner_exec | perms::group_read | perms::group_exec |
                         perms::others_read | perms::others_exec;
  const std::string questions = BlankQuestion{.text = "gone", .flags = 0x04}.Bytes() +  // Deleted
                                BlankQuestion{.text = "kept"}.Bytes();
  struct Case {
    const char* what;
    perms file;       // both data files'
    perms directory;  // the door's
    const char* said;
    const char* why;  // after "Unable to pack the data files in DIR: "
  };
  const Case cases[] = {
      {"a question file the run may not write", readOnly, perms::all, "", "BALLOTRA.QST: Permission denied"},
      {"a directory the run may not write in", perms::all, readOnly,
       "\n\rUnable to pack the data files; both are left as they were.\n\r", "BALLOTRA.NQS: Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("BALLOTRA.QST", questions);
    dir.Write("BALLOTRA.USR", UserBytes("Ann", {{1, 1}}));
    for (const char* name : {"BALLOTRA.QST", "BALLOTRA.USR"}) std::filesystem::permissions(dir.PathOf(name), c.file);
    std::filesystem::permissions(dir.Path(), c.directory);
    Door door(dir);
    door.Unprivileged();
    door.Start({"-M"}, Line::kPipe);
    EXPECT_EQ(door.Wait(), 10);
    if (*c.said != '\0') {
      EXPECT_NE(door.Sent().find(c.said), std::string::npos) << door.Sent();
    }
    EXPECT_EQ(door.Sent().find("Done!!"), std::string::npos) << door.Sent();
    EXPECT_EQ(door.Stderr(), "BaLlOtRa: Unable to pack the data files in " + dir.Path() + ": " + c.why + "\n");
    EXPECT_EQ(dir.Read("BALLOTRA.QST"), questions);
    EXPECT_EQ(dir.Files(), (std::vector<std::string>{"BALLOTRA.QST", "BALLOTRA.USR"}));
  }
}

}  // namespace
