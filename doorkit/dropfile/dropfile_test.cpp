/*
 * Feeds sample and damaged DOOR.SYS and DOOR32.SYS texts to their readers, then lets LoadDropFile
 * look for drop files in a private directory tree. The parsing tests build a vector of lines,
 * change or cut it, join it into file bytes and check the KitControl that results. The search
 * tests give files callers named after the file or its place, so the name found tells which file
 * won. Files pile up within a search test, so its expectations depend on the order in which they
 * are added and removed.
 */
#include "doorkit/dropfile/dropfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "testing/dropfile_samples.h"
#include "testing/kit_test.h"

namespace {

// The published 52-line sample caller: Jane Doe, alias Jaydee, security 50, 45 minutes,
// ANSI, node 2, port 1 at 38400, 24 rows. Line 14 holds a password here.
// clang-format off
std::vector<std::string> DoorSysLines() {
  return {"COM1:", "38400", "8", "2", "38400", "Y", "N", "N", "N", "Jane Doe", "Springfield, USA",
          "555-555-0100", "555-555-0100", "HUSH8PW", "50", "12", "03/13/24", "2700", "45", "GR", "24",
          "N", "1", "1", "12/31/99", "7", "Z", "0", "3", "0", "1024", "01/01/80", "C:\\BBS\\DATA\\",
          "C:\\BBS\\GEN\\", "Sam Sysop", "Jaydee", "00:00", "Y", "N", "Y", "7", "0", "03/13/24", "19:30",
          "20:15", "99", "0", "0", "120", "", "0", "4"};
}
// clang-format on

std::vector<std::string> Door32Lines() {
  // In file order: comm type, handle, rate, BBS software, user number, real name, alias, security,
  // minutes, emulation and node. The tests edit by index, so the real name is [5], the alias [6]
  // and the emulation [9].
  return {"2", "5", "38400", "Example BBS 1.0", "7", "Jane Doe", "Jaydee", "50", "45", "1", "2"};
}

// Puts the ending after the last line too. A test that needs an unfinished last line appends its
// text after the call, as the RIP row does.
std::string Join(const std::vector<std::string>& lines, const char* ending = "\r\n") {
  std::string text;
  for (const std::string& line : lines) text += line + ending;
  return text;
}

// Works on a copy and keeps the first count lines. A count above the size would add empty lines
// instead of cutting.
std::vector<std::string> Cut(std::vector<std::string> lines, size_t count) {
  lines.resize(count);
  return lines;
}

// Holds the verdict and the record together, so a test can check the verdict first and then the
// fields.
struct Parsed {
  kit::DropFileParse result;
  KitControl c;
};

Parsed ParseDoorSys(const std::string& text) {
  // The kOk is only a starting value, overwritten by the next statement; the record starts with
  // the kit's defaults.
  Parsed p{kit::DropFileParse::kOk, KitControl{}};
  p.result = kit::ParseDoorSys(text, p.c);
  return p;
}

Parsed ParseDoor32(const std::string& text) {
  Parsed p{kit::DropFileParse::kOk, KitControl{}};
  p.result = kit::ParseDoor32Sys(text, p.c);
  return p;
}

// The plain case from which the variants below depart. COM1 becomes port 0, and GR turns on ANSI
// without RIP or AVATAR.
TEST(DoorSys, FullSampleGivesTheCaller) {
  Parsed p = ParseDoorSys(Join(DoorSysLines()));
  ASSERT_EQ(p.result, kit::DropFileParse::kOk);
  EXPECT_STREQ(p.c.callerName, "Jane Doe");
  EXPECT_STREQ(p.c.callerAlias, "Jaydee");
  EXPECT_STREQ(p.c.sysopName, "Sam Sysop");
  EXPECT_EQ(p.c.securityLevel, 50);
  EXPECT_EQ(p.c.timeLeft, 45);
  EXPECT_TRUE(p.c.ansiOn);
  EXPECT_FALSE(p.c.ripOn);
  EXPECT_FALSE(p.c.avatarOn);
  EXPECT_EQ(p.c.baudRate, 38400u);
  EXPECT_EQ(p.c.nodeNumber, 2);
  EXPECT_EQ(p.c.screenLength, 24);
  EXPECT_EQ(p.c.serialPort, 0);
  EXPECT_EQ(p.c.lineKind, kit::LineKind::kStdio);
}

TEST(DoorSys, PasswordIsNeverStored) {
  Parsed p = ParseDoorSys(Join(DoorSysLines()));
  const char* bytes = reinterpret_cast<const char*>(&p.c);
  // The view has an explicit length because the record contains NUL bytes. The search therefore
  // covers every field and not just the text up to the first NUL.
  std::string_view image(bytes, sizeof p.c);
  EXPECT_EQ(image.find("HUSH8PW"), std::string_view::npos);
}

TEST(DoorSys, VariantsAndDamage) {
  struct Case {
    const char* name;
    std::string text;
    // Looks only at the fields its row is about; the full sample test covers the rest.
    std::function<void(const KitControl&)> check;
  };
  // Takes the line number as the format counts it, from 1. The value is a C string and ends at its
  // first NUL, so the row with a NUL inside the name builds its text with an explicit length
  // instead.
  auto with = [](size_t line, const char* value) {
    std::vector<std::string> lines = DoorSysLines();
    lines[line - 1] = value;
    return Join(lines);
  };
  // Numbers are read leniently and then held to their field. Of the twenty nines, ParseNumber
  // stops adding digits at 9999999999999, the first value above its ceiling of 2^40, and the
  // minutes are then clamped to 32767. In the same way 12.75 gives 12, -3 gives 0 and a security
  // of 99999 gives 65535.
  const std::vector<Case> cases = {
      {"31-line original", Join(Cut(DoorSysLines(), 31)),
       [](const KitControl& c) {
         EXPECT_STREQ(c.callerAlias, "Jane Doe");
         EXPECT_STREQ(c.sysopName, "");
         EXPECT_EQ(c.timeLeft, 45);
       }},
      {"LF only", Join(DoorSysLines(), "\n"),
       [](const KitControl& c) {
         EXPECT_STREQ(c.callerName, "Jane Doe");
         EXPECT_STREQ(c.callerAlias, "Jaydee");
       }},
      {"trailing Ctrl-Z", Join(DoorSysLines()) + "\x1a", [](const KitControl& c) { EXPECT_EQ(c.screenLength, 24); }},
      {"Ctrl-Z ends the file", Join(Cut(DoorSysLines(), 20)) + "\x1a" + "99\r\n",
       [](const KitControl& c) { EXPECT_EQ(c.screenLength, 23); }},
      {"last line without ending", Join(Cut(DoorSysLines(), 19)) + "RIP",
       [](const KitControl& c) { EXPECT_TRUE(c.ripOn && c.ansiOn); }},
      {"stops after the name", Join(Cut(DoorSysLines(), 10)),
       [](const KitControl& c) {
         EXPECT_STREQ(c.callerName, "Jane Doe");
         // A file may end at any point after the name and is still usable. What it no longer holds
         // keeps the default: security 0, 23 rows, no ANSI.
         EXPECT_EQ(c.securityLevel, 0);
         EXPECT_EQ(c.screenLength, 23);
         EXPECT_FALSE(c.ansiOn);
       }},
      {"blank alias uses the name", with(36, "   "),
       [](const KitControl& c) { EXPECT_STREQ(c.callerAlias, "Jane Doe"); }},
      {"blanks trimmed", with(10, "  Jane Doe \t"),
       [](const KitControl& c) { EXPECT_STREQ(c.callerName, "Jane Doe"); }},
      {"local COM0", with(1, "COM0"),
       [](const KitControl& c) {
         EXPECT_EQ(c.lineKind, kit::LineKind::kNone);
         EXPECT_EQ(c.baudRate, 0u);
       }},
      {"local com0:", with(1, "com0:"), [](const KitControl& c) { EXPECT_EQ(c.lineKind, kit::LineKind::kNone); }},
      {"port without colon", with(1, "COM2"), [](const KitControl& c) { EXPECT_EQ(c.serialPort, 1); }},
      {"no graphics", with(20, "NG"), [](const KitControl& c) { EXPECT_FALSE(c.ansiOn || c.ripOn); }},
      {"7-bit caller", with(20, "7E"), [](const KitControl& c) { EXPECT_FALSE(c.ansiOn); }},
      {"RIP means ANSI too", with(20, "rip"), [](const KitControl& c) { EXPECT_TRUE(c.ripOn && c.ansiOn); }},
      {"minutes missing: seconds / 60", with(19, ""), [](const KitControl& c) { EXPECT_EQ(c.timeLeft, 45); }},
      {"fraction and blanks", with(19, "   12.75"), [](const KitControl& c) { EXPECT_EQ(c.timeLeft, 12); }},
      {"security above 16 bits", with(15, "99999"), [](const KitControl& c) { EXPECT_EQ(c.securityLevel, 65535); }},
      {"negative security", with(15, "-5"), [](const KitControl& c) { EXPECT_EQ(c.securityLevel, 0); }},
      {"huge minutes", with(19, "99999999999999999999"), [](const KitControl& c) { EXPECT_EQ(c.timeLeft, 32767); }},
      {"negative minutes", with(19, "-3"), [](const KitControl& c) { EXPECT_EQ(c.timeLeft, 0); }},
      {"page length 0 keeps the default", with(21, "0"), [](const KitControl& c) { EXPECT_EQ(c.screenLength, 23); }},
      {"long name cut to 35", with(10, std::string(80, 'N').c_str()),
       [](const KitControl& c) { EXPECT_EQ(std::string(c.callerName), std::string(35, 'N')); }},
      {"NUL inside the name", Join(Cut(DoorSysLines(), 9)) + std::string("Jane\0Doe\r\n", 10),
       [](const KitControl& c) { EXPECT_STREQ(c.callerName, "Jane"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Parsed p = ParseDoorSys(c.text);
    // Every row here must be usable. A failure ends the whole test, since checking the fields of a
    // failed parse would tell nothing.
    ASSERT_EQ(p.result, kit::DropFileParse::kOk);
    c.check(p.c);
  }
}

TEST(DropFiles, UnusableWithoutACaller) {
  std::vector<std::string> noName = DoorSysLines();
  noName[9] = "  ";
  std::vector<std::string> door32NoName = Door32Lines();
  // Both names have to go, because on DOOR32.SYS either one stands in for the other.
  door32NoName[5] = door32NoName[6] = "";
  std::string binary;
  // Fixed junk, the same on every run: 600 bytes with a line end at every seventh and control and
  // high bytes among the rest.
  for (int i = 0; i < 600; ++i) binary += char(i % 7 == 0 ? '\n' : (i * 37) % 256);

  for (const std::string& text : {std::string(), std::string("\x1a"), Join(Cut(DoorSysLines(), 9)), Join(noName)}) {
    EXPECT_EQ(ParseDoorSys(text).result, kit::DropFileParse::kUnusable);
  }
  for (const std::string& text : {std::string(), Join(Cut(Door32Lines(), 5)), Join(door32NoName)}) {
    EXPECT_EQ(ParseDoor32(text).result, kit::DropFileParse::kUnusable);
  }
  // Junk may or may not name a caller; it must only stay inside the fields.
  Parsed junk = ParseDoorSys(binary);
  // A length below the field's size means that the terminating NUL lies inside the field, whatever
  // the junk put there.
  EXPECT_LT(std::strlen(junk.c.callerName), sizeof junk.c.callerName);
  EXPECT_LT(std::strlen(ParseDoor32(binary).c.callerAlias), sizeof junk.c.callerAlias);
}

// Names reach other callers' screens: bytes a terminal acts on are dropped from
// every text line read, in both formats, before the blanks are trimmed and before
// a name is found missing. CP437 characters stay.
TEST(DropFiles, ControlBytesAreDroppedFromEveryName) {
  struct Case {
    const char* what;
    std::string given;
    const char* kept;  // nullptr: no caller
  };
  // Only the control bytes go, not whole escape sequences: ESC [5n leaves [5n, which is harmless
  // as plain text. The second row is joined from pieces because the a of ane is a hex digit and
  // would be read as part of the \x7f escape.
  const Case cases[] = {
      {"title, bell and status request", "Evil\x1b]2;PWN\x07Guy\x1b[5n", "Evil]2;PWNGuy[5n"},
      {"every low byte and DEL", "J" + std::string("\x01\x02\x06\x08\x0b\x0c\x0e\x10\x1b\x1f\x7f") + "ane", "Jane"},
      {"tab inside", "Jane\tDoe", "JaneDoe"},
      {"blanks behind control bytes are trimmed", "\x07 Jane Doe \x1b", "Jane Doe"},
      {"CP437 stays", "J\xB3ne \xDB\x80\xFF", "J\xB3ne \xDB\x80\xFF"},
      {"a NUL still ends the text", std::string("Jane\0\x1b[5n", 9), "Jane"},
      {"a sequence leaves its printable tail", "\x1b[\x07", "["},
      {"nothing left", "\x1b\x07\x01 \x7f", nullptr},
      // An empty name would make the caller the sysop: the kit then names him so.
      {"a NUL first is no name", std::string("\0Sam Sysop", 10), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> lines = DoorSysLines();
    lines[9] = c.given;
    lines[34] = c.given;             // the sysop
    lines[35] = "Al\x1b[5nias\x07";  // the alias
    // A second dirty text on its own line shows that the alias is filtered too. It also stays
    // usable in the rows without a name, which are still expected to fail: in DOOR.SYS the alias
    // does not stand in for the name.
    Parsed p = ParseDoorSys(Join(lines));
    std::vector<std::string> lines32 = Door32Lines();
    lines32[5] = c.given;
    // On DOOR32.SYS an alias would replace a missing name, so it is emptied here. The result then
    // depends on the given name alone, and the alias is expected to copy it.
    lines32[6] = "";
    Parsed p32 = ParseDoor32(Join(lines32));
    if (c.kept == nullptr) {
      EXPECT_EQ(p.result, kit::DropFileParse::kUnusable);
      EXPECT_EQ(p32.result, kit::DropFileParse::kUnusable);
      // An unusable file promises nothing about the fields, so they are not looked at.
      continue;
    }
    ASSERT_EQ(p.result, kit::DropFileParse::kOk);
    EXPECT_STREQ(p.c.callerName, c.kept);
    EXPECT_STREQ(p.c.sysopName, c.kept);
    EXPECT_STREQ(p.c.callerAlias, "Al[5nias");
    ASSERT_EQ(p32.result, kit::DropFileParse::kOk);
    EXPECT_STREQ(p32.c.callerName, c.kept);
    EXPECT_STREQ(p32.c.callerAlias, c.kept);
  }

  // An alias of control bytes only is no alias: the name stands in, as for a blank
  // one; on DOOR32.SYS a name of control bytes only is no name: the alias stands in.
  std::vector<std::string> lines = DoorSysLines();
  lines[35] = "\x1b\x07";
  EXPECT_STREQ(ParseDoorSys(Join(lines)).c.callerAlias, "Jane Doe");
  std::vector<std::string> lines32 = Door32Lines();
  lines32[5] = "\x07\x1b";
  // The literal is in two parts because d and e are hex digits: written together, they would be
  // taken into the \x1b escape.
  lines32[6] =
      "Jay\x1b"
      "dee";
  Parsed p32 = ParseDoor32(Join(lines32));
  EXPECT_STREQ(p32.c.callerName, "Jaydee");
  EXPECT_STREQ(p32.c.callerAlias, "Jaydee");
}

TEST(Door32Sys, SampleAndEmulations) {
  // Handle 5 is not a socket in the test process, so the line is the standard streams.
  Parsed p = ParseDoor32(Join(Door32Lines()));
  ASSERT_EQ(p.result, kit::DropFileParse::kOk);
  EXPECT_STREQ(p.c.callerName, "Jane Doe");
  EXPECT_STREQ(p.c.callerAlias, "Jaydee");
  EXPECT_EQ(p.c.securityLevel, 50);
  EXPECT_EQ(p.c.timeLeft, 45);
  EXPECT_EQ(p.c.baudRate, 38400u);
  EXPECT_EQ(p.c.nodeNumber, 2);
  EXPECT_STREQ(p.c.systemName, "");

  // AVATAR and RIP callers have ANSI as well, so 2 and 3 set two flags each. An unknown number
  // such as 9 gives plain text.
  struct Case {
    const char* emulation;
    bool ansi, avatar, rip;
  } cases[] = {
      {"0", false, false, false}, {"1", true, false, false}, {"2", true, true, false},
      {"3", true, false, true},   {"4", true, false, false}, {"9", false, false, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = Door32Lines();
    lines[9] = c.emulation;
    // Joined with bare LF, so these rows also show that DOOR32.SYS is read with either line
    // ending.
    Parsed e = ParseDoor32(Join(lines, "\n"));
    EXPECT_EQ(e.c.ansiOn, c.ansi) << c.emulation;
    EXPECT_EQ(e.c.avatarOn, c.avatar) << c.emulation;
    EXPECT_EQ(e.c.ripOn, c.rip) << c.emulation;
  }

  std::vector<std::string> aliasOnly = Door32Lines();
  aliasOnly[5] = "";
  EXPECT_STREQ(ParseDoor32(Join(aliasOnly)).c.callerName, "Jaydee");
}

// The handle's kind on the fake platform, whose standard input is a terminal
// unless a case says otherwise.
TEST(Door32Sys, LineChoiceFollowsTheHandle) {
  kit::FakePlatform fake;
  int pair[2];
  // Gives a descriptor that really is a socket. No data passes through it; the reader only has to
  // recognise its kind.
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  // An open descriptor that is not a socket, as against 9999 in the table, which stands for one
  // that is not open.
  int plain = open("/dev/null", O_RDONLY);
  ASSERT_GE(plain, 0);
  // A socket is used only with comm type 2 and a handle that is a socket; type 1 with the same
  // handle stays on the standard streams. Type 0 is local only while standard input is a terminal
  // and -STDIO is not given. Otherwise the caller is remote and keeps the rate of 38400.
  struct Case {
    std::string commType, handle;
    kit::LineKind kind;
    int fd;
    uint32_t baud;
    bool stdinTerminal = true;
    bool stdioOption = false;  // -STDIO
  } cases[] = {
      {"2", std::to_string(pair[0]), kit::LineKind::kSocket, pair[0], 38400},
      {"2", std::to_string(plain), kit::LineKind::kStdio, -1, 38400},
      {"2", "-1", kit::LineKind::kStdio, -1, 38400},
      {"2", "9999", kit::LineKind::kStdio, -1, 38400},
      {"1", std::to_string(pair[0]), kit::LineKind::kStdio, -1, 38400},
      {"0", "0", kit::LineKind::kNone, -1, 0},
      // Comm type 0 from a host whose doors run on pipes or a socket.
      {"0", "-1", kit::LineKind::kStdio, -1, 38400, false},
      {"0", std::to_string(pair[0]), kit::LineKind::kStdio, -1, 38400, false},
      {"0", "-1", kit::LineKind::kStdio, -1, 38400, true, true},
      {"2", "-1", kit::LineKind::kStdio, -1, 38400, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = Door32Lines();
    lines[0] = c.commType;
    lines[1] = c.handle;
    // Set for every row, because the fake platform would otherwise keep the setting of the row
    // before.
    fake.SetStandardInputTerminal(c.stdinTerminal);
    Parsed p{kit::DropFileParse::kOk, KitControl{}};
    // The option is an input that the reader finds in the record, so it must be there before the
    // call. That is why this loop does not use the ParseDoor32 helper, which starts from a fresh
    // record.
    p.c.stdioLine = c.stdioOption;
    p.result = kit::ParseDoor32Sys(Join(lines), p.c);
    SCOPED_TRACE(c.commType + " " + c.handle + (c.stdinTerminal ? " terminal" : " pipe") +
                 (c.stdioOption ? " -STDIO" : ""));
    EXPECT_EQ(p.c.lineKind, c.kind);
    // The descriptor is kept only for a socket line; both other kinds leave -1.
    EXPECT_EQ(p.c.lineHandle, c.fd);
    EXPECT_EQ(p.c.baudRate, c.baud);
  }
  close(pair[0]);
  close(pair[1]);
  close(plain);
}

// The search runs in the fake platform's private tree, from its directory cwd, with
// an environment of its own that names no BBS directory until a test sets one.
class DropFileSearch : public kit::KitTest {
 protected:
  DropFileSearch() : KitTest(kit::LineKind::kNone) {}
  void SetUp() override {
    // The base class goes first, before the test uses the fake platform to build its tree.
    KitTest::SetUp();
    root_ = fake.Dir();
    for (const char* name : {"cwd", "given", "ra", "quick", "pcb", "bbs"}) fake.MakeDirectory(name);
    // From here on a bare file name given to the fake platform lies in cwd. Paths that start with
    // root_ do not depend on this.
    ASSERT_TRUE(fake.ChangeDirectory("cwd"));
  }
  // A drop file whose caller is named after where it lies.
  void Put(const std::string& dir, const char* file, const char* caller) {
    std::vector<std::string> lines;
    // The file's name selects the format: with 32 in it the text is a DOOR32.SYS, otherwise a
    // DOOR.SYS. Other formats have to be written with fake.PutFile directly.
    if (std::string_view(file).find("32") != std::string_view::npos) {
      lines = Door32Lines();
      lines[5] = caller;
    } else {
      lines = DoorSysLines();
      lines[9] = caller;
    }
    fake.PutFile((root_ + "/" + dir + "/" + file).c_str(), Join(lines));
  }
  // Runs one search with a fresh record, whose node is unset, and gives the caller's name, or none
  // or unusable. No test may therefore name a caller by one of these two words.
  std::string Found(const char* dropFileDir = "") {
    KitControl c;
    std::snprintf(c.dropFileDir, sizeof c.dropFileDir, "%s", dropFileDir);
    std::string path;
    kit::DropFileLoad load = kit::LoadDropFile(c, &path);
    if (load == kit::DropFileLoad::kNotFound) return "none";
    if (load == kit::DropFileLoad::kUnusable) return "unusable";
    return c.callerName;
  }

  std::string root_;
};

// The files are added without removing the earlier ones, so each step shows the newcomer beating
// all that are there. Door.Sys comes before door.sys because the byte of O is not reached: already
// the capital D is below the small d.
TEST_F(DropFileSearch, NamesMatchWithoutRegardToCase) {
  EXPECT_EQ(Found(), "none");
  Put("cwd", "door.sys", "lower");
  EXPECT_EQ(Found(), "lower");
  Put("cwd", "Door.Sys", "mixed");
  EXPECT_EQ(Found(), "mixed");  // without the exact name, the smallest in byte order
  Put("cwd", "DOOR.SYS", "upper");
  EXPECT_EQ(Found(), "upper");  // the exact name first
}

TEST_F(DropFileSearch, GivenPlaceCurrentDirectoryThenVariables) {
  fake.SetEnvironmentVariable("RA", (root_ + "/ra").c_str());
  fake.SetEnvironmentVariable("QUICK", (root_ + "/quick").c_str());
  fake.SetEnvironmentVariable("PCB", (root_ + "/pcb").c_str());
  fake.SetEnvironmentVariable("BBS", (root_ + "/bbs").c_str());
  const std::string given = root_ + "/given";
  // The places are filled from the last to the first, and each new file must win over all those
  // filled before it. Filling them in search order would show only that the first one wins.
  Put("bbs", "DOOR.SYS", "bbs");
  EXPECT_EQ(Found(given.c_str()), "bbs");
  Put("pcb", "DOOR.SYS", "pcb");
  EXPECT_EQ(Found(given.c_str()), "pcb");
  Put("quick", "DOOR.SYS", "quick");
  EXPECT_EQ(Found(given.c_str()), "quick");
  Put("ra", "DOOR.SYS", "ra");
  EXPECT_EQ(Found(given.c_str()), "ra");
  Put("cwd", "DOOR.SYS", "cwd");
  EXPECT_EQ(Found(given.c_str()), "cwd");
  // The lower-case name in the given directory beats the exact DOOR.SYS in cwd: the place counts
  // before the spelling.
  Put("given", "door.sys", "given");
  EXPECT_EQ(Found(given.c_str()), "given");
  EXPECT_EQ(Found((given + "/").c_str()), "given");
}

TEST_F(DropFileSearch, GivenFileName) {
  Put("cwd", "DOOR32.SYS", "cwd32");
  Put("given", "door.sys", "given");
  // The path names the file in capitals while it lies there in small letters, so a given file name
  // is matched without regard to case as well.
  EXPECT_EQ(Found((root_ + "/given/DOOR.SYS").c_str()), "given");
  EXPECT_EQ(Found((root_ + "/given/door32.sys").c_str()), "cwd32");  // not there: the search goes on
  EXPECT_EQ(Found((root_ + "/given/").c_str()), "given");            // DOOR.SYS here beats DOOR32.SYS further on
}

TEST_F(DropFileSearch, Door32PreferredAndOnlyRegularFiles) {
  // A directory with the preferred name must be passed over, and the DOOR.SYS beside it found.
  fake.MakeDirectory("DOOR32.SYS");
  Put("cwd", "DOOR.SYS", "doorsys");
  EXPECT_EQ(Found(), "doorsys");
  ASSERT_TRUE(std::filesystem::remove(fake.PathOf("DOOR32.SYS")));
  Put("cwd", "door32.sys", "door32");
  EXPECT_EQ(Found(), "door32");
  // Replaces the good file by an empty one. DOOR.SYS still lies beside it with a caller, yet the
  // result is unusable: the search stops at the first file found and does not go on to the next
  // format.
  fake.PutFile("door32.sys", "");
  EXPECT_EQ(Found(), "unusable");
}

// One directory holding every format: the richest file wins, and each one removed
// hands over to the next.
TEST_F(DropFileSearch, RichestFormatWinsInOneDirectory) {
  std::string exitInfo = testdrop::ExitInfo(testdrop::ExitLayout::kRa2);
  // Offset 241 is the name field of the image, so this file's caller is told apart from the
  // others.
  testdrop::PutString(exitInfo, 241, "ExitInfo");
  struct File {
    const char* name;
    std::string bytes;
    const char* caller;
  };
  const File files[] = {
      {"door32.sys", testdrop::Join(testdrop::With(Door32Lines(), 6, "Door32")), "Door32"},
      {"EXITINFO.BBS", exitInfo, "ExitInfo"},
      {"DOOR.SYS", testdrop::Join(testdrop::With(DoorSysLines(), 10, "DoorSys")), "DoorSys"},
      {"CHAIN.TXT", testdrop::Join(testdrop::With(testdrop::ChainTxt(), 3, "Chain")), "Chain"},
      {"CALLINFO.BBS", testdrop::Join(testdrop::With(testdrop::CallInfo(), 1, "CallInfo")), "CallInfo"},
      {"dorinfo1.def", testdrop::Join(testdrop::With(testdrop::DorInfo(), 7, "DorInfo")), "DorInfo DOE"},
      {"SFDOORS.DAT", testdrop::Join(testdrop::With(testdrop::SfDoors(), 2, "SfDoors")), "SfDoors"},
  };
  for (const File& f : files) fake.PutFile(f.name, f.bytes);
  for (const File& f : files) {
    EXPECT_EQ(Found(), f.caller);
    // Taking the winner away lets the next format come up; if that failed, every later row would
    // meet the same file again.
    ASSERT_TRUE(std::filesystem::remove(fake.PathOf(f.name)));
  }
  EXPECT_EQ(Found(), "none");
}

// Above node 9 one character has to stand for the number. In RA's way 10 is 0, 11 is A and so on
// to 36, which is Z; the other way makes 10 an A. With A and B both there, node 11 must take A. A
// file of some other node is not used, except that of node 1.
TEST_F(DropFileSearch, DorInfoOfTheNode) {
  struct Case {
    uint16_t node;
    std::vector<const char*> present;
    const char* found;  // nullptr: none
  } cases[] = {
      {2, {"DORINFO1.DEF", "DORINFO2.DEF", "DORINFO.DEF"}, "DORINFO2.DEF"},
      {0, {"DORINFO2.DEF", "DORINFO1.DEF"}, "DORINFO1.DEF"},  // no node given: node 1
      {3, {"DORINFO2.DEF", "dorinfo1.def"}, "dorinfo1.def"},  // single-line BBS
      {3, {"DORINFO.DEF"}, "DORINFO.DEF"},
      {3, {"DORINFO.3", "DORINFO.DEF"}, "DORINFO.3"},
      {10, {"DORINFOA.DEF", "DORINFO0.DEF"}, "DORINFO0.DEF"},  // RA's 0 before the hex A
      {10, {"DORINFOA.DEF"}, "DORINFOA.DEF"},
      {11, {"DORINFOB.DEF", "DORINFOA.DEF"}, "DORINFOA.DEF"},  // RA's 11 is A
      {36, {"DORINFOZ.DEF"}, "DORINFOZ.DEF"},
      {2, {"DORINFO3.DEF"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.node) + " " + (c.found ? c.found : "none"));
    // Each file gets its own name as the caller's first name, so the record itself shows which
    // file was read.
    for (const char* name : c.present) fake.PutFile(name, testdrop::Join(testdrop::With(testdrop::DorInfo(), 7, name)));
    KitControl k;
    k.nodeNumber = c.node;
    std::string path;
    kit::DropFileLoad load = kit::LoadDropFile(k, &path);
    if (c.found == nullptr) {
      EXPECT_EQ(load, kit::DropFileLoad::kNotFound);
    } else {
      EXPECT_EQ(load, kit::DropFileLoad::kLoaded);
      // The path is the bare name as it is spelled on the disk, so dorinfo1.def is expected in
      // small letters.
      EXPECT_EQ(path, c.found);
      EXPECT_EQ(std::string(k.callerName), std::string(c.found) + " DOE");
    }
    // The rows share one directory, and a file left over could win in the next row.
    for (const char* name : c.present) std::filesystem::remove(fake.PathOf(name));
  }
}

TEST_F(DropFileSearch, GivenDorInfoOfAnyNodeAndExitInfoWithItsDorInfo) {
  // A DOOR.SYS in the same directory shows that a DORINFO given by name comes before the usual
  // order of formats.
  Put("given", "DOOR.SYS", "doorsys");
  fake.PutFile((root_ + "/given/dorinfo7.def").c_str(), testdrop::Join(testdrop::DorInfo()));
  // Found sets no node, yet the file of node 7 is accepted: a file named outright does not have to
  // fit the node.
  EXPECT_EQ(Found((root_ + "/given/DORINFO7.DEF").c_str()), "JANE DOE");

  // The DORINFO of the node beside EXITINFO.BBS gives the line and the time.
  fake.PutFile("EXITINFO.BBS", testdrop::ExitInfo(testdrop::ExitLayout::kRa2));
  // The file of node 1 has 33 minutes and a remote line. Neither may show up, because the caller
  // is on node 2 and that node has a file of its own.
  fake.PutFile("DORINFO1.DEF", testdrop::Join(testdrop::With(testdrop::DorInfo(), 12, "33")));
  fake.PutFile("DORINFO2.DEF",
               testdrop::Join(testdrop::With(testdrop::With(testdrop::DorInfo(), 12, "20"), 4, "COM0")));
  KitControl k;
  k.nodeNumber = 2;
  std::string path;
  ASSERT_EQ(kit::LoadDropFile(k, &path), kit::DropFileLoad::kLoaded);
  EXPECT_EQ(path, "EXITINFO.BBS");
  // DORINFO has no alias, so Jaydee can only come from EXITINFO.BBS. Time and line below come from
  // the DORINFO of node 2: 20 minutes in place of 45, and local because of COM0.
  EXPECT_STREQ(k.callerAlias, "Jaydee");
  EXPECT_EQ(k.timeLeft, 20);
  EXPECT_EQ(k.lineKind, kit::LineKind::kNone);

  // The DORINFO files are still there and would give a caller, but they must not replace an
  // EXITINFO.BBS that was found and could not be read.
  fake.PutFile("EXITINFO.BBS", std::string(100, 'x'));  // no layout: unusable, no fall-back
  EXPECT_EQ(Found(), "unusable");
}

}  // namespace
