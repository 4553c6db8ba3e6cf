// Writing the drop file back at exit: only the fields meant to change, every other
// line or byte as it was, and the file replaced whole or not at all.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "doorkit/dropfile/dropfile.h"
#include "testing/dropfile_samples.h"
#include "testing/kit_test.h"

namespace {

using testdrop::Join;
using testdrop::Lines;

// The lines of a text file and the ending each has (CR LF, LF or none).
struct Split {
  std::vector<std::string> lines, endings;
};
// Walks from newline to newline, keeping each ending apart from its text: "a\r\nb" gives the lines
// "a" and "b" with the endings "\r\n" and "". A newline at the very end starts no further empty
// line, because the loop stops once start reaches the size.
Split SplitLines(const std::string& text) {
  Split s;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      s.lines.push_back(text.substr(start));
      s.endings.push_back("");
      break;
    }
    // The test end > start comes first: with a newline as the first byte, end - 1 would wrap round
    // and index far outside the string.
    bool cr = end > start && text[end - 1] == '\r';
    s.lines.push_back(text.substr(start, end - start - (cr ? 1 : 0)));
    s.endings.push_back(cr ? "\r\n" : "\n");
    start = end + 1;
  }
  return s;
}

// Only the lines in `changed` differ, to the values given; count and endings stay.
void ExpectOnlyLinesChanged(const std::string& before, const std::string& after,
                            const std::vector<std::pair<size_t, std::string>>& changed) {
  // The copy of the old text in b becomes the expected result: the new values are put into it and
  // the whole is compared, so a change to a line not listed fails too.
  Split b = SplitLines(before), a = SplitLines(after);
  // Ends this helper, not the test that called it. An added or lost line is reported here, before
  // the texts are compared.
  ASSERT_EQ(a.lines.size(), b.lines.size());
  EXPECT_EQ(a.endings, b.endings);
  for (auto& [number, value] : changed) b.lines[number - 1] = value;
  EXPECT_EQ(a.lines, b.lines);
}

// Minutes left come first, then the security level. Whether a field is written is decided by
// comparing the new facts with these, not with the text in the file.
const kit::DropFileFacts kRead{45, 50};

TEST(DoorSysWriteBack, ChangesOnlySecurityAndTime) {
  Lines sample = testdrop::DoorSys();
  sample.push_back("an unknown line 53");
  sample.push_back("");
  struct Case {
    const char* what;
    std::string before;
    kit::DropFileFacts now;
    std::vector<std::pair<size_t, std::string>> changed;
  };
  const std::string lf = Join(sample, "\n");
  const Case cases[] = {
      {"time and level, CR LF, lines past 52", Join(sample), {40, 20}, {{15, "20"}, {18, "2400"}, {19, "40"}}},
      {"LF kept", lf, {40, 50}, {{18, "2400"}, {19, "40"}}},
      {"no final ending kept", lf.substr(0, lf.size() - 1), {45, 99}, {{15, "99"}}},
      {"padded field replaced whole", Join(testdrop::With(sample, 19, "   45  ")), {3, 50}, {{18, "180"}, {19, "3"}}},
      {"31-line original", Join(testdrop::Cut(sample, 31)), {0, 10}, {{15, "10"}, {18, "0"}, {19, "0"}}},
      {"nothing changed", Join(sample), kRead, {}},
      // A file that stops before line 18 gets no line added.
      {"cut at line 16", Join(testdrop::Cut(sample, 16)), {40, 20}, {{15, "20"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectOnlyLinesChanged(c.before, kit::DoorSysWrittenBack(c.before, kRead, c.now), c.changed);
  }
  // Bytes behind a Ctrl-Z, which the reader never saw, stay too.
  std::string withEof = Join(testdrop::Cut(sample, 20)) + "\x1a" + "junk";
  // 44 differs from the 45 read, so there is an edit ahead of the Ctrl-Z. The mark is searched for
  // afresh in the result because a replaced field may have another length.
  std::string after = kit::DoorSysWrittenBack(withEof, kRead, {44, 50});
  EXPECT_EQ(after.substr(after.find('\x1a')), "\x1ajunk");
}

TEST(ExitInfoWriteBack, OnlyTheFieldsBytesChange) {
  using testdrop::ExitLayout;
  // The two numbers are byte offsets of the Words in the record, counted from 0.
  struct Case {
    ExitLayout layout;
    size_t security, time;
  } cases[] = {{ExitLayout::kRa2, 691, 1293}, {ExitLayout::kRa1, 373, 435}, {ExitLayout::kQuick, 373, 435}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.security + c.time);
    const std::string before = testdrop::ExitInfo(c.layout);
    EXPECT_EQ(kit::ExitInfoWrittenBack(before, kRead, kRead), before);
    std::string after = kit::ExitInfoWrittenBack(before, kRead, {40, 50});
    // Patching one Word in a copy and comparing the whole record shows both that the field changed
    // and that its neighbours did not.
    std::string timeOnly = before;
    testdrop::PutWord(timeOnly, c.time, 40);
    EXPECT_EQ(after, timeOnly);
    // 300 does not fit in one byte, so a write of just the low byte would be caught.
    after = kit::ExitInfoWrittenBack(before, kRead, {45, 300});
    std::string expected = before;
    testdrop::PutWord(expected, c.security, 300);
    EXPECT_EQ(after, expected);
  }
  // The Word holds what an int32 may not: held to its range.
  const std::string ra2 = testdrop::ExitInfo(ExitLayout::kRa2);
  // Cut to 16 bits instead of held, 70000 would come out as 4464 and -3 as 65533.
  EXPECT_EQ(testdrop::WordAt(kit::ExitInfoWrittenBack(ra2, kRead, {70000, 50}), 1293), 65535);
  EXPECT_EQ(testdrop::WordAt(kit::ExitInfoWrittenBack(ra2, kRead, {-3, 50}), 1293), 0);
}

// The whole road on the fake platform: the file the search loaded, replaced at exit.
class WriteBack : public kit::KitTest {
 protected:
  // Goes through the real search, so that the later write-back has a loaded file to refer to. The
  // session's values must be set after this call, since loading fills kitControl.
  void Load(const char* name, const std::string& bytes) {
    fake.PutFile(name, bytes);
    std::string path;
    ASSERT_EQ(kit::LoadDropFile(kitControl, &path), kit::DropFileLoad::kLoaded);
  }
  // A file that is gone gives a text no sample holds, so the comparison fails legibly.
  std::string File(const char* name) { return fake.GetFile(name).value_or("(missing)"); }
};

TEST_F(WriteBack, DoorSysGetsTheSessionsFacts) {
  const std::string before = Join(testdrop::DoorSys());
  Load("DOOR.SYS", before);
  ::chmod(fake.PathOf("DOOR.SYS").c_str(), 0640);
  kitControl.timeLeft = 30;
  kitControl.securityLevel = 20;
  EXPECT_TRUE(kit::WriteBackDropFile(kitControl));
  ExpectOnlyLinesChanged(before, File("DOOR.SYS"), {{15, "20"}, {18, "1800"}, {19, "30"}});
  // A leftover temporary file would show up in this set.
  EXPECT_EQ(fake.FileNames(), std::set<std::string>{"DOOR.SYS"});
  struct stat st;
  ASSERT_EQ(::stat(fake.PathOf("DOOR.SYS").c_str(), &st), 0);
  // Replacing a file could give it fresh permissions; the mode set before the write must survive.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_FALSE(kit::WriteBackDropFile(kitControl)) << "written once";
}

TEST_F(WriteBack, MinutesCutByMaximumDoorTimeAreGivenBack) {
  const std::string before = testdrop::ExitInfo(testdrop::ExitLayout::kRa2);
  Load("EXITINFO.BBS", before);
  kitControl.timeLeft = 10;  // cut from 45
  kitControl.timeCutOff = 35;
  // The minutes cut off are added back before the comparison: 10 + 35 = 45, as read, so there is
  // nothing to write and the result is false.
  EXPECT_FALSE(kit::WriteBackDropFile(kitControl));
  EXPECT_EQ(File("EXITINFO.BBS"), before);
  // 7 + 35 = 42, which differs from 45 and is what the file receives.
  kitControl.timeLeft = 7;  // three minutes used
  EXPECT_TRUE(kit::WriteBackDropFile(kitControl));
  EXPECT_EQ(testdrop::WordAt(File("EXITINFO.BBS"), 1293), 42);
}

TEST_F(WriteBack, EveryOtherFormatIsLeftAlone) {
  const std::pair<const char*, std::string> files[] = {
      {"DOOR32.SYS", Join({"2", "-1", "38400", "BBS", "7", "Jane Doe", "Jaydee", "50", "45", "1", "2"})},
      {"DORINFO1.DEF", Join(testdrop::DorInfo())},
      {"CHAIN.TXT", Join(testdrop::ChainTxt())},
      {"SFDOORS.DAT", Join(testdrop::SfDoors())},
      {"CALLINFO.BBS", Join(testdrop::CallInfo())},
  };
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    NewCase();
    Load(name, bytes);
    // Both values differ from the DOOR32.SYS sample's 45 minutes and level 50, so there the
    // refusal comes from the format and not from unchanged facts.
    kitControl.timeLeft = 1;
    kitControl.securityLevel = 1;
    EXPECT_FALSE(kit::WriteBackDropFile(kitControl));
    EXPECT_EQ(File(name), bytes);
  }
}

TEST_F(WriteBack, ReadOnlyGoneOrFailingLeavesTheOldFile) {
  const std::string before = Join(testdrop::DoorSys());
  // gone marks the cases where no regular file is left at the path, so there are no old contents
  // to compare.
  struct Case {
    const char* what;
    std::function<void(kit::FakePlatform&)> setUp;
    bool gone;
    const char* why;  // the failure's reason, for the log
  };
  const Case cases[] = {
      {"read-only", [](kit::FakePlatform& f) { ::chmod(f.PathOf("DOOR.SYS").c_str(), 0444); }, false, "read-only"},
      {"vanished", [](kit::FakePlatform& f) { std::filesystem::remove(f.PathOf("DOOR.SYS")); }, true,
       "No such file or directory"},
      {"replaced by a directory",
       [](kit::FakePlatform& f) {
         std::filesystem::remove(f.PathOf("DOOR.SYS"));
         f.MakeDirectory("DOOR.SYS");
       },
       true, "not a regular file"},
      {"write fails", [](kit::FakePlatform& f) { f.FailNth(1, kit::IoKind::kWrite); }, false, "Input/output error"},
      {"sync fails", [](kit::FakePlatform& f) { f.FailNth(1, kit::IoKind::kSync); }, false, "Input/output error"},
      {"rename fails", [](kit::FakePlatform& f) { f.FailNth(1, kit::IoKind::kRename); }, false, "Input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewCase();
    Load("DOOR.SYS", before);
    // Must follow Load: the file has to be found intact first, and a failure armed earlier could
    // strike during loading.
    c.setUp(fake);
    kitControl.timeLeft = 30;
    kit::Status why;
    EXPECT_FALSE(kit::WriteBackDropFile(kitControl, &why));
    EXPECT_EQ(why.Reason(), c.why);
    if (c.gone) {
      EXPECT_FALSE(fake.IsRegularFile("DOOR.SYS"));
    } else {
      EXPECT_EQ(File("DOOR.SYS"), before);
    }
    std::set<std::string> left;
    // exists() is true for a directory as well, so the one put in the file's place is expected to
    // remain.
    if (std::filesystem::exists(fake.PathOf("DOOR.SYS"))) left.insert("DOOR.SYS");
    EXPECT_EQ(fake.FileNames(), left) << "nothing left beside it";
    // The failure is handed back through the status and shown neither to the sysop nor to the
    // caller.
    EXPECT_EQ(fake.ConsoleOutput() + fake.LineOutput(), "");
  }
}

// DoorDir moves the session after the search; the file found in the directory the
// BBS started the door in is the one written.
TEST_F(WriteBack, FollowsTheFileNotTheCurrentDirectory) {
  fake.MakeDirectory("door");
  // A decoy of the same name: a write by bare name after the change of directory would hit this
  // one.
  fake.PutFile("door/DOOR.SYS", "not this one");
  Load("DOOR.SYS", Join(testdrop::DoorSys()));
  ASSERT_TRUE(fake.ChangeDirectory("door"));
  kitControl.securityLevel = 7;
  EXPECT_TRUE(kit::WriteBackDropFile(kitControl));
  EXPECT_EQ(File("DOOR.SYS"), "not this one");
  EXPECT_EQ(SplitLines(File((fake.Dir() + "/DOOR.SYS").c_str())).lines[14], "7");
}

}  // namespace
