/*
 * Checks the configuration reader from the inside out: the parsers for single values, whole texts
 * given to KitConfigParse, and files read through KitConfigReader on a fake platform. The text
 * tests go through Parse or call KitConfigParse themselves, and look at what reached the control
 * structure and what was held back. kitControl is global, so each text test starts by resetting it
 * and filling in the default texts.
 */
#include "doorkit/config/config_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "doorkit/config/config_values.h"
#include "doorkit/core/kit_internal.h"
#include "testing/kit_test.h"

namespace {

// Counted as KitConfigParse expects its weekday, from 0 for Sunday.
constexpr int kSunday = 0, kMonday = 1, kTuesday = 2;

// A copy of both results, so that a check can also see that a held value has not reached the
// control structure.
struct Parsed {
  KitControl c;
  KitConfigHeld held;
};

// Parses into kitControl itself, since colour words are looked up there.
Parsed Parse(const std::string& text, int weekday = kMonday) {
  kitControl = KitControl{};
  // Has to follow the reset, which would wipe the texts, and precede the parse, which needs them
  // for colour words.
  KitFillDefaultTexts();
  KitConfigHeld held;
  KitConfigParse(text.data(), text.size(), weekday, kitControl, held);
  return {kitControl, held};
}

// One text and what must hold after it. The check gets the complete result, so it can look at
// neighbouring fields as well.
struct LineCase {
  const char* name;
  std::string text;
  std::function<void(const Parsed&)> check;
};

// Each case is parsed from a fresh state, so their order does not matter and an expected default
// really is the default.
TEST(ConfigLines, EachKeywordLandsInItsField) {
  // Longer than the 59 characters the directory field keeps, yet short enough for the line to fit
  // in one read.
  const std::string longDir(70, 'd');
  const std::vector<LineCase> cases = {
      {"lower-case keyword", "node 3\n", [](const Parsed& p) { EXPECT_EQ(p.c.nodeNumber, 3); }},
      {"upper-case keyword", "NODE 3\n", [](const Parsed& p) { EXPECT_EQ(p.c.nodeNumber, 3); }},
      {"tab, CR LF and comment", "\tNode\t 7 ;seven\r\n", [](const Parsed& p) { EXPECT_EQ(p.c.nodeNumber, 7); }},
      {"= belongs to the keyword", "Node=1\n", [](const Parsed& p) { EXPECT_EQ(p.c.nodeNumber, 0); }},
      {"comment before the keyword", "; Node 4\n", [](const Parsed& p) { EXPECT_EQ(p.c.nodeNumber, 0); }},
      {"blank before comment trimmed", "BBSDir /bbs/node1 ; drop files\n",
       [](const Parsed& p) { EXPECT_STREQ(p.c.dropFileDir, "/bbs/node1"); }},
      {"long directory cut to 59", "BBSDir " + longDir + "\n",
       [&](const Parsed& p) { EXPECT_EQ(std::string(p.c.dropFileDir), longDir.substr(0, 59)); }},
      {"presence ignores No", "DisableLogging No\n", [](const Parsed& p) { EXPECT_TRUE(p.c.loggingDisabled); }},
      {"log file name", "LogFileName /var/log/poll.log\n",
       [](const Parsed& p) { EXPECT_STREQ(p.c.logFileName, "/var/log/poll.log"); }},
      {"door time within range", "MaximumDoorTime 90\n", [](const Parsed& p) { EXPECT_EQ(p.c.maximumDoorTime, 90); }},
      {"door time above 1440 is no cap", "MaximumDoorTime 1441\n",
       [](const Parsed& p) { EXPECT_EQ(p.c.maximumDoorTime, 0); }},
      {"minus sign is skipped", "MaximumDoorTime -30\n", [](const Parsed& p) { EXPECT_EQ(p.c.maximumDoorTime, 30); }},
      {"inactivity 0 is not given", "InactivityTimeout 0\n",
       [](const Parsed& p) { EXPECT_EQ(p.held.inactivityTimeout, 0); }},
      {"inactivity 60", "InactivityTimeout 60\n", [](const Parsed& p) { EXPECT_EQ(p.held.inactivityTimeout, 60); }},
      {"inactivity negative as 16 bits", "InactivityTimeout 40000\n",
       [](const Parsed& p) { EXPECT_EQ(p.held.inactivityTimeout, 0); }},
      {"page duration saturates at 8 bits", "PageDuration 300\n",
       [](const Parsed& p) { EXPECT_EQ(p.held.pageDuration, 255); }},
      {"black colour keeps the default", "ChatUserColour black\n",
       [](const Parsed& p) { EXPECT_EQ(p.c.chatUserColour, 0x0F); }},
      {"colour words", "ChatSysopColour bright yellow on blue\n",
       [](const Parsed& p) { EXPECT_EQ(p.c.chatSysopColour, 0x1E); }},
      {"file-list colour by position", "FileListSizeColour red\n",
       [](const Parsed& p) {
         // Size is the third file-list keyword and so entry 2; the entry before it must still have
         // its default, which would show an index that is off by one.
         EXPECT_EQ(p.c.fileListColours[2], 0x04);
         EXPECT_EQ(p.c.fileListColours[1], 0x0E);
       }},
      {"pop-up colour by position", "PopupMenuHighKeyColour green\n",
       [](const Parsed& p) { EXPECT_EQ(p.c.popupMenuColours[5], 0x02); }},
      {"personality any case", "Personality wildcat\n",
       [](const Parsed& p) { EXPECT_EQ(p.c.personality, KitPersonality::kWildcat); }},
      {"unknown personality", "Personality Fancy\n",
       [](const Parsed& p) { EXPECT_EQ(p.c.personality, KitPersonality::kStandard); }},
      {"port address hexadecimal", "PortAddress 2f8\n", [](const Parsed& p) { EXPECT_EQ(p.c.portAddress, 0x2F8); }},
      {"port IRQ in range", "PortIRQ 4\n", [](const Parsed& p) { EXPECT_EQ(p.c.portIrq, 4); }},
      {"port IRQ 15 ignored", "PortIRQ 15\n", [](const Parsed& p) { EXPECT_EQ(p.c.portIrq, 0); }},
      {"receive buffer 0 is default", "ReceiveBuffer 0\n", [](const Parsed& p) { EXPECT_EQ(p.c.receiveBuffer, 256); }},
      {"transmit buffer", "TransmitBuffer 1024\n", [](const Parsed& p) { EXPECT_EQ(p.c.transmitBuffer, 1024); }},
      {"FIFO trigger 8", "FIFOTriggerSize 8\n", [](const Parsed& p) { EXPECT_EQ(p.c.fifoTrigger, 0x81); }},
      {"FIFO trigger other", "FIFOTriggerSize 3\n", [](const Parsed& p) { EXPECT_EQ(p.c.fifoTrigger, 0x41); }},
      {"locked rate is 32-bit", "LockedBPS 115200\n", [](const Parsed& p) { EXPECT_EQ(p.c.lockedBps, 115200u); }},
      {"serial port held", "SerialPort 1\n",
       [](const Parsed& p) {
         // Only the held copy is set while parsing; the flag tells a given port from the -1 the
         // field starts with.
         EXPECT_TRUE(p.held.serialPortGiven);
         EXPECT_EQ(p.held.serialPort, 1);
       }},
      {"presence switches", "LocalMode\nNoFossil\nNoFIFO\nSwappingDisable\nSwappingNoEMS\nNoDTRDisable\n",
       [](const Parsed& p) {
         // None of these lines has a value: the keyword alone must switch each of them on.
         EXPECT_TRUE(p.c.forceLocal && p.c.noFossil && p.c.noFifo && p.c.swappingDisable && p.c.swappingNoEms);
         EXPECT_EQ(p.c.disableFlags, kNoDtrDisable);
       }},
      {"texts kept", "DisableDTR ATH0\nSwappingDir /tmp/swap\n",
       [](const Parsed& p) {
         EXPECT_STREQ(p.c.disableDtr, "ATH0");
         EXPECT_STREQ(p.c.swappingDir, "/tmp/swap");
       }},
      {"names held and trimmed", "SysopName  Sam Sysop \t\nSystemName The Board\n",
       [](const Parsed& p) {
         EXPECT_STREQ(p.held.sysopName, "Sam Sysop");
         EXPECT_STREQ(p.held.systemName, "The Board");
         // The control field stays empty, because the name may only be applied after the drop
         // file.
         EXPECT_STREQ(p.c.sysopName, "");
       }},
      {"empty value empties the text", "BBSDir /x\nBBSDir\n",
       [](const Parsed& p) { EXPECT_STREQ(p.c.dropFileDir, ""); }},
      {"door directory held", "DoorDir /doors/poll/\n",
       [](const Parsed& p) { EXPECT_STREQ(p.held.doorDir, "/doors/poll/"); }},
      {"NUL ends the line's text", std::string("SysopName Bob\0Smith\nNode 2\n", 27),
       [](const Parsed& p) {
         // The length of 27 is given because the text contains a NUL that would otherwise end it.
         // "Smith" is lost behind the NUL, but reading goes on at the line feed, so Node is still
         // found.
         EXPECT_STREQ(p.held.sysopName, "Bob");
         EXPECT_EQ(p.c.nodeNumber, 2);
       }},
      {"caller's UTF-8 by its first letter", "CallerUTF8 yes\n",
       [](const Parsed& p) { EXPECT_EQ(p.c.callerUtf8Choice, KitCallerUtf8::kYes); }},
      {"caller's UTF-8 off", "CALLERUTF8 No\n",
       [](const Parsed& p) { EXPECT_EQ(p.c.callerUtf8Choice, KitCallerUtf8::kNo); }},
      {"caller's UTF-8 back to auto", "CallerUTF8 No\nCallerUTF8 auto\n",
       [](const Parsed& p) { EXPECT_EQ(p.c.callerUtf8Choice, KitCallerUtf8::kAuto); }},
      {"caller's UTF-8 of no value is off", "CallerUTF8\n",
       [](const Parsed& p) { EXPECT_EQ(p.c.callerUtf8Choice, KitCallerUtf8::kNo); }},
      {"exit delay by default", "", [](const Parsed& p) { EXPECT_EQ(p.c.exitDelay, 2); }},
      {"exit delay in any case", "exitdelay 5\n", [](const Parsed& p) { EXPECT_EQ(p.c.exitDelay, 5); }},
      {"no exit delay", "ExitDelay 0\n", [](const Parsed& p) { EXPECT_EQ(p.c.exitDelay, 0); }},
      {"exit delay held to half a minute", "ExitDelay 3600\n", [](const Parsed& p) { EXPECT_EQ(p.c.exitDelay, 30); }},
      {"a custom drop file not found changes nothing", "CustomFileName NOSUCH.CUS\nCustomFileLine UserName\n",
       [](const Parsed& p) { EXPECT_STREQ(p.c.callerName, ""); }},
      {"300-character line is two lines", "SysopName " + std::string(246, 'x') + "Node 5\n",
       [](const Parsed& p) {
         // "SysopName " and 246 letters make exactly 256 characters, so "Node 5" starts the second
         // read and counts as a setting. The name itself is cut to the 39 characters its field
         // keeps.
         EXPECT_EQ(std::string(p.held.sysopName), std::string(39, 'x'));
         EXPECT_EQ(p.c.nodeNumber, 5);
       }},
  };
  for (const LineCase& c : cases) {
    // Names the case in a failure message, since all of them share the same loop.
    SCOPED_TRACE(c.name);
    c.check(Parse(c.text));
  }
}

// Times are expected in minutes after midnight: 9:30 is 9 * 60 + 30 = 570, and the seconds of
// 7.15.59 do not count, which leaves 435. A dash between the times leaves the end at 0. 999:99
// would be 60039 minutes and is held to 32767, the most a signed 16-bit field takes.
TEST(ConfigLines, OnlyTodaysPagingHoursCount) {
  // When given is false, start and end are not compared.
  struct Case {
    std::string text;
    int weekday;
    bool given;
    int start, end;
  } cases[] = {
      {"MondayPagingHours 9:30 17:00\n", kMonday, true, 570, 1020},
      {"MondayPagingHours 9:30 17:00\n", kTuesday, false, 0, 0},
      {"MondayPagingHours 09:00-17:00\n", kMonday, true, 540, 0},
      {"SundayPagingHours 7.15.59\t23,45\n", kSunday, true, 435, 1425},
      {"SaturdayPagingHours 1:00 2:00\nSundayPagingHours 3:00 4:00\n", kSunday, true, 180, 240},
      {"SaturdayPagingHours 1:00 2:00\n", 6, true, 60, 120},
      {"TuesdayPagingHours 999:99 0\n", kTuesday, true, 32767, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Parsed p = Parse(c.text, c.weekday);
    EXPECT_EQ(p.held.pagingGiven, c.given);
    if (c.given) {
      EXPECT_EQ(p.held.pagingStart, c.start);
      EXPECT_EQ(p.held.pagingEnd, c.end);
    }
    EXPECT_EQ(p.c.pagingStart, 8 * 60);  // the field changes only after the drop file
  }
}

// Outside the test because Record receives nothing but the two strings and has no other place to
// put them. The test clears it before use.
std::vector<std::pair<std::string, std::string>> seen;
// Stores copies, since the reader's buffers are gone once the handler returns.
void Record(const char* keyword, const char* value) { seen.emplace_back(keyword, value); }

// Blank lines and comments must not reach the handler, unknown keywords must, and the last line
// counts although it has no line feed. Keywords arrive in upper case, values as written.
TEST(ConfigLines, HandlerSeesEverySettingLineInOrder) {
  seen.clear();
  kitControl = KitControl{};
  KitFillDefaultTexts();
  // Set after the reset, which would otherwise remove it; this is why the test does not use Parse.
  kitControl.customKeywordHandler = Record;
  // The keyword of 36 letters is there to be cut: 32 remain, and GHIJ is missing from the expected
  // list. "node=1" has no blank and so is a keyword of its own with an empty value, which must not
  // change the node number.
  const std::string text =
      "Node 3\n"
      "\n"
      "  \t \r\n"
      "; a comment\n"
      "   ; an indented comment\n"
      "ColorScheme TNW ; door's own\n"
      "node=1\n"
      "  sysopname   A  B  \n"
      "AbcdefghijKlmnopqrstUvwxyzabcdefGHIJ value\n"
      "DisableLogging";
  KitConfigHeld held;
  KitConfigParse(text.data(), text.size(), kMonday, kitControl, held);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"NODE", "3"},
      {"COLORSCHEME", "TNW"},
      {"NODE=1", ""},
      {"SYSOPNAME", "A  B"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEF", "value"},
      {"DISABLELOGGING", ""},
  };
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(kitControl.nodeNumber, 3);  // the kit applied its own keyword too
}

// A door may rename a keyword before the file is read. The renamed entry has to survive, the empty
// ones have to be filled, and all must end in upper case, or the lookup would miss them.
TEST(ConfigTables, EmptyEntriesGetTheKitNamesAndAllAreUpperCased) {
  kitControl = KitControl{};
  KitFillDefaultTexts();
  // Written in mixed case on purpose, to show that the door's own names are upper-cased too.
  std::snprintf(kitControl.keywords[0], sizeof kitControl.keywords[0], "%s", "Knoten");
  const std::string text = "Node 4\nknoten 6\nbbsdir /b\n";
  KitConfigHeld held;
  KitConfigParse(text.data(), text.size(), kMonday, kitControl, held);
  EXPECT_EQ(kitControl.nodeNumber, 6);
  EXPECT_STREQ(kitControl.dropFileDir, "/b");
  EXPECT_STREQ(kitControl.keywords[0], "KNOTEN");
  // The positions are part of the contract with the door, which fills the table by index. Sunday
  // at 5 and Saturday at 11 enclose the week, and 48 is the last entry of the DOS table.
  EXPECT_STREQ(kitControl.keywords[5], "SUNDAYPAGINGHOURS");
  EXPECT_STREQ(kitControl.keywords[11], "SATURDAYPAGINGHOURS");
  EXPECT_STREQ(kitControl.keywords[48], "NODTRDISABLE");
  EXPECT_STREQ(kitControl.customLineTypes[0], "IGNORE");
  // The last of the 25 line types, so a name added or lost on the way would show here.
  EXPECT_STREQ(kitControl.customLineTypes[24], "SYSTEMNAME");
}

TEST(ConfigParsers, IntegerHexadecimalAndTime) {
  // Text before the first digit is skipped and the number ends at the next other character:
  // "abc12x" gives 12 and "1 2" gives 1. Numbers above the maximum are held to it, even
  // 4294967296, which no longer fits in 32 bits.
  struct IntegerCase {
    const char* text;
    uint32_t maximum, expected;
  } integers[] = {
      {"abc12x", 0xFFFF, 12}, {"-5", 0xFFFF, 5},        {"", 0xFFFF, 0},
      {"none", 0xFFFF, 0},    {"99999", 0xFFFF, 65535}, {"4294967296", 0xFFFFFFFF, 0xFFFFFFFF},
      {"300", 0xFF, 255},     {"1 2", 0xFFFF, 1},
  };
  for (const IntegerCase& c : integers) {
    EXPECT_EQ(kit::ConfigInteger(c.text, c.maximum), c.expected) << c.text;
  }
  // Letters that are not hexadecimal digits are skipped ahead of the number but end it afterwards.
  // "0x3F8" therefore gives 0: the leading 0 is the number and the x ends it.
  struct HexCase {
    const char* text;
    uint16_t expected;
  } hexes[] = {{"3F8", 0x3F8}, {"zz2f8", 0x2F8}, {"0x3F8", 0}, {"FFFFF", 0xFFFF}, {"", 0}, {"port", 0}};
  for (const HexCase& c : hexes) EXPECT_EQ(kit::ConfigHexadecimal(c.text), c.expected) << c.text;

  // rest is the text where parsing stopped. A single separator after a number is consumed, so "7,"
  // leaves nothing, while the second colon of "9::30" stops the parse and remains. A dash is no
  // separator and stays in the rest.
  struct TimeCase {
    const char* text;
    uint32_t h, m, s;
    const char* rest;
    // clang-format off
  } times[] = {
      {"9:30", 9, 30, 0, ""},       {"  12.05.07 x", 12, 5, 7, " x"}, {"7,", 7, 0, 0, ""},
      {"x9", 0, 0, 0, "x9"},        {"9::30", 9, 0, 0, ":30"},         {"1;2;3;4", 1, 2, 3, "4"},
      {"09:00-17:00", 9, 0, 0, "-17:00"},
  };
  // clang-format on
  for (const TimeCase& c : times) {
    kit::ConfigTime t;
    // KitConfigParse finds the second paging time through this pointer, so where it stops matters
    // as much as the numbers.
    const char* rest = kit::ConfigParseTime(c.text, &t);
    EXPECT_EQ(t.hours, c.h) << c.text;
    EXPECT_EQ(t.minutes, c.m) << c.text;
    EXPECT_EQ(t.seconds, c.s) << c.text;
    EXPECT_STREQ(rest, c.rest) << c.text;
  }
}

TEST(ConfigLines, JunkNeverOverrunsAField) {
  std::string junk;
  // 131 is odd, so the sequence goes through all 256 byte values before it repeats, among them
  // NUL, line feed and semicolon.
  for (int i = 0; i < 4000; ++i) junk += char((i * 131 + 7) % 256);
  // The line feed in front ends the junk, so that SysopName starts a line. "BBSDir " and 250
  // letters are 257 characters: the last one becomes a read of its own and must not disturb the
  // directory.
  junk += "\nSysopName " + std::string(400, '\xb0') + "\nBBSDir " + std::string(250, 'z');
  Parsed p = Parse(junk);
  // A length below the size of the field shows that the terminator is inside it.
  EXPECT_LT(std::strlen(p.held.sysopName), sizeof p.held.sysopName);
  EXPECT_EQ(std::strlen(p.c.dropFileDir), 59u);
}

// Reading from a file: the name, the retry without a directory, the missing file.
// The files are the fake platform's, in its current directory.
class ConfigFile : public kit::KitTest {
 protected:
  ConfigFile() : KitTest(kit::LineKind::kNone) {}
  void SetUp() override {
    // Comes first, so that the changes below are made to the state the base class has set up and
    // are not overwritten by it.
    KitTest::SetUp();
    kitControl.initialised = false;  // these tests start the kit themselves
    KitFillDefaultTexts();
    // The fatal message starts with this name, and its unusual capitals show that it is printed as
    // given.
    std::snprintf(kitControl.programName, sizeof kitControl.programName, "%s", "BaLlOtRa");
  }
  void Write(const char* name, const std::string& text) { fake.PutFile(name, text); }
};

TEST_F(ConfigFile, NamedFileIsRead) {
  Write("POLL.CFG", "Node 9\n");
  std::snprintf(kitControl.configFileName, sizeof kitControl.configFileName, "%s", "POLL.CFG");
  EXPECT_TRUE(KitConfigReader());
  EXPECT_EQ(kitControl.nodeNumber, 9);
}

// The fake platform has no file under the full DOS name, so the first attempt fails and only the
// retry with "A.CFG" can set the node.
TEST_F(ConfigFile, DosPathRetriesTheBareName) {
  Write("A.CFG", "Node 8\n");
  std::snprintf(kitControl.configFileName, sizeof kitControl.configFileName, "%s", "D:\\P\\A.CFG");
  EXPECT_TRUE(KitConfigReader());
  EXPECT_EQ(kitControl.nodeNumber, 8);
}

// With no name given, a missing door.cfg is no error. The same process then reads the file once it
// exists, which also shows that the reader can run again.
TEST_F(ConfigFile, DefaultNameIsOptional) {
  EXPECT_TRUE(KitConfigReader());
  EXPECT_EQ(kitControl.errorCode, 0);
  Write("door.cfg", "Node 4\n");
  EXPECT_TRUE(KitConfigReader());
  EXPECT_EQ(kitControl.nodeNumber, 4);
}

TEST_F(ConfigFile, MissingNamedFileEndsTheDoor) {
  std::snprintf(kitControl.configFileName, sizeof kitControl.configFileName, "%s", "NONE.CFG");
  // Starts at -1 because the expected exit code is 0: if the reader came back without ending the
  // process, the test would still fail.
  int code = -1;
  try {
    KitConfigReader();
  } catch (const kit::ExitCalled& e) {
    code = e.code;
  }
  // Only the short text reaches the screen, not the longer one with the reason for the failure.
  EXPECT_EQ(fake.ProcessOutput(), "BaLlOtRa: Unable to access configuration file.\n");
  EXPECT_EQ(code, 0);
  // The cause is told through errorCode, as the exit code is 0 even for this failure.
  EXPECT_EQ(kitControl.errorCode, 4);
}

TEST_F(ConfigFile, PagingHoursFollowTheLocalWeekday) {
  Write("door.cfg", "MondayPagingHours 9:30 17:00\n");
  // 1699833600 is midnight UTC at the start of that Monday. Adding 12 hours gives noon, and 36
  // hours the noon after, well away from the change of day.
  fake.SetNow(1699833600 + 12 * 3600);  // Monday 13 November 2023, noon
  KitConfigReader();
  // The hours reach kitControl only through this call; after the reader alone they are still held.
  KitConfigApplyHeld();
  EXPECT_EQ(kitControl.pagingStart, 570);
  EXPECT_EQ(kitControl.pagingEnd, 1020);

  // Put back by hand, since 570 from Monday would otherwise still be there. If 480 survives the
  // second round, neither Tuesday's reading nor a left-over held value has set it.
  kitControl.pagingStart = 480;
  fake.SetNow(1699833600 + 36 * 3600);  // Tuesday
  KitConfigReader();
  KitConfigApplyHeld();
  EXPECT_EQ(kitControl.pagingStart, 480);
}

}  // namespace
