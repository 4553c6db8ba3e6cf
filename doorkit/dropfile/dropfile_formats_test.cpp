// The readers of DORINFOn.DEF, CHAIN.TXT, SFDOORS.DAT, CALLINFO.BBS and EXITINFO.BBS:
// per format the published sample, then the odd writers and damaged files as rows
// that each change what they are about.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "doorkit/dropfile/dropfile.h"
#include "testing/dropfile_samples.h"

namespace {

using testdrop::Cut;
using testdrop::Join;
using testdrop::Lines;
using testdrop::With;

// What a reader gave; a case states the sample's facts and changes those it is about.
struct Want {
  // These defaults are the facts shared by the sample files. A test overrides the ones its format
  // gives differently, and a row then changes only what its edited bytes affect.
  std::string name = "Jane Doe", alias = "Jaydee";
  int security = 50, minutes = 45;
  bool ansi = true, avatar = false, rip = false;
  int node = 2;  // 0: the file names none
  kit::LineKind line = kit::LineKind::kStdio;
  uint32_t baud = 38400;
  // The number is one below the COM number, so COM2 is 1. A local caller is expected to have -1,
  // as is a file that holds no port.
  int port = 0;  // COM1; -1: none named
  int rows = 24;
};

using Reader = kit::DropFileParse (*)(std::string_view, KitControl&);

struct Case {
  const char* what;
  std::string bytes;
  // An empty function is itself the mark of an expected failure, so a row that must parse without
  // any difference needs Same and not nullptr.
  std::function<void(Want&)> change;  // nullptr: unusable
  const char* why = "";               // then the reason the sysop is given
};

// Runs one reader over a table of files. A usable row is compared on every field of Want and not
// just on the one it edits, so a reader that disturbs an unrelated field fails too.
void Check(Reader read, const Want& sample, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row gets a fresh record. Readers leave a field alone when its line is missing, so a
    // reused record would show the value of the row before.
    KitControl k;
    kit::DropFileParse result = read(c.bytes, k);
    if (!c.change) {
      EXPECT_EQ(result, kit::DropFileParse::kUnusable);
      // The reason is compared as exact text, so a reworded message in a reader has to be changed
      // in these tables as well.
      EXPECT_EQ(result.Why(), c.why);
      continue;
    }
    // A failed ASSERT returns from Check, so the remaining rows of the table do not run. The
    // unusable rows above use EXPECT and go on.
    ASSERT_EQ(result, kit::DropFileParse::kOk);
    // The change is made to a copy, which keeps one row's differences out of the next row's
    // expectations.
    Want w = sample;
    c.change(w);
    EXPECT_EQ(k.callerName, w.name);
    EXPECT_EQ(k.callerAlias, w.alias);
    EXPECT_EQ(k.securityLevel, w.security);
    EXPECT_EQ(k.timeLeft, w.minutes);
    EXPECT_EQ(k.ansiOn, w.ansi);
    EXPECT_EQ(k.avatarOn, w.avatar);
    EXPECT_EQ(k.ripOn, w.rip);
    EXPECT_EQ(k.nodeNumber, w.node);
    EXPECT_EQ(k.lineKind, w.line);
    EXPECT_EQ(k.baudRate, w.baud);
    EXPECT_EQ(k.serialPort, w.port);
    EXPECT_EQ(k.screenLength, w.rows);
    // No reader keeps a password line anywhere in the control record.
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(&k), sizeof k).find("HUSH8PW"), std::string_view::npos);
  }
}

auto Same = [](Want&) {};
auto Local = [](Want& w) {
  w.line = kit::LineKind::kNone;
  w.baud = 0;
  w.port = -1;
};

TEST(DorInfo, SampleAndWriters) {
  const Lines s = testdrop::DorInfo();
  Want sample{.name = "JANE DOE", .alias = "JANE DOE", .node = 0, .rows = 23};
  Check(kit::ParseDorInfo, sample,
        {
            {"sample", Join(s), Same},
            {"no line 13", Join(Cut(s, 12)), Same},
            {"LF ends, Ctrl-Z", Join(s, "\n") + "\x1a", Same},
            {"blanks around values", Join(With(With(s, 7, "  JANE "), 12, " 45  ")), Same},
            {"one-word name", Join(With(s, 8, "")), [](Want& w) { w.name = w.alias = "JANE"; }},
            {"NLN for no last name", Join(With(s, 8, "NLN")), [](Want& w) { w.name = w.alias = "JANE"; }},
            {"graphics 0: plain", Join(With(s, 10, "0")), [](Want& w) { w.ansi = false; }},
            {"graphics 2 and 3 give ANSI", Join(With(s, 10, "2")), Same},
            {"graphics 3", Join(With(s, 10, "3")), Same},
            {"COM0 is local", Join(With(s, 4, "COM0")), Local},
            {"rate 0 is local", Join(With(s, 5, "0 BAUD,N,8,1")), Local},
            {"error-correcting BAUD-R", Join(With(s, 5, "19200 BAUD-R,N,8,1")), [](Want& w) { w.baud = 19200; }},
            {"COM2", Join(With(s, 4, "COM2")), [](Want& w) { w.port = 1; }},
            {"minutes above 16 bits", Join(With(s, 12, "99999")), [](Want& w) { w.minutes = 32767; }},
            {"minutes with a fraction", Join(With(s, 12, "12.9")), [](Want& w) { w.minutes = 12; }},
            {"ends after the name", Join(Cut(s, 8)),
             [](Want& w) {
               w.security = w.minutes = 0;
               w.ansi = false;
               w.line = kit::LineKind::kStdio;
               w.baud = 38400;
             }},
            {"no name", Join(With(With(s, 7, " "), 8, "")), nullptr, "no caller's name on lines 7 and 8"},
            {"empty", "", nullptr, "empty"},
        });
  // Want has no place for the names of the system and the sysop, so they are checked here on a
  // parse of their own.
  KitControl k;
  ASSERT_EQ(kit::ParseDorInfo(Join(s), k), kit::DropFileParse::kOk);
  EXPECT_STREQ(k.systemName, "EXAMPLE BBS");
  EXPECT_STREQ(k.sysopName, "SAM SYSOP");
}

TEST(ChainTxt, SampleAndWriters) {
  const Lines s = testdrop::ChainTxt();
  Lines longer = s;
  // Six more lines turn the 31 of the sample into 37. The row expects the same facts, so lines
  // past the known ones must not matter.
  for (const char* extra : {"1", "N", "N", "N", "0", "0"}) longer.push_back(extra);
  Want sample{.node = 0};
  Check(kit::ParseChainTxt, sample,
        {
            {"sample, 31 lines", Join(s), Same},
            {"30 lines", Join(Cut(s, 30)), Same},
            {"37 lines", Join(longer), Same},
            {"LF ends, no final ending", Join(s, "\n").substr(0, Join(s, "\n").size() - 1), Same},
            {"seconds padded", Join(With(s, 16, "   2700.00")), Same},
            {"59 seconds are no minute", Join(With(s, 16, "59")), [](Want& w) { w.minutes = 0; }},
            {"no ANSI", Join(With(s, 14, "0")), [](Want& w) { w.ansi = false; }},
            {"line 15 0: local console", Join(With(s, 15, "0")), Local},
            {"KB rate: local logon", Join(With(s, 20, "KB")), Local},
            {"upper-cased names", Join(With(With(s, 2, "JAYDEE"), 3, "JANE DOE")),
             [](Want& w) {
               // Names stay in the case in which the file has them; nothing turns them back into
               // mixed case.
               w.name = "JANE DOE";
               w.alias = "JAYDEE";
             }},
            {"no real name: the alias", Join(With(s, 3, "")), [](Want& w) { w.name = "Jaydee"; }},
            {"security above 16 bits", Join(With(s, 11, "70000")), [](Want& w) { w.security = 65535; }},
            {"no names", Join(With(With(s, 2, ""), 3, "")), nullptr, "no caller's name on line 2 or 3"},
        });
}

TEST(SfDoorsDat, SampleAndWriters) {
  const Lines s = testdrop::SfDoors();
  Want sample{.alias = "Jane Doe", .rows = 23};
  Check(kit::ParseSfDoorsDat, sample,
        {
            {"sample", Join(s), Same},
            {"LF ends", Join(s, "\n"), Same},
            {"true in lower case", Join(With(s, 10, "true")), Same},
            {"FALSE", Join(With(s, 10, "FALSE")), [](Want& w) { w.ansi = false; }},
            {"baud 0 is local", Join(With(s, 5, "0")), Local},
            {"port 2", Join(With(s, 6, "2")), [](Want& w) { w.port = 1; }},
            {"cut before the node", Join(Cut(s, 23)), [](Want& w) { w.node = 0; }},
            {"node 0 is none", Join(With(s, 24, "0")), [](Want& w) { w.node = 0; }},
            {"negative minutes", Join(With(s, 7, "-5")), [](Want& w) { w.minutes = 0; }},
            {"no name", Join(With(s, 2, "")), nullptr, "no caller's name on line 2"},
        });
}

TEST(CallInfoBbs, SampleAndWriters) {
  const Lines s = testdrop::CallInfo();
  Want sample{.alias = "Jane Doe", .baud = 19200};
  Check(kit::ParseCallInfoBbs, sample,
        {
            {"sample", Join(s), Same},
            {"LF ends, Ctrl-Z", Join(s, "\n") + "\x1a", Same},
            {"code 5 is local", Join(With(s, 2, "5")), Local},
            {"LOCAL on line 28, a port still named", Join(With(s, 28, "LOCAL")), Local},
            {"MONO", Join(With(s, 6, "MONO")), [](Want& w) { w.ansi = false; }},
            {"code 1: 300", Join(With(s, 2, "1")), [](Want& w) { w.baud = 300; }},
            {"code 6: 38400", Join(With(s, 2, "6")), [](Want& w) { w.baud = 38400; }},
            {"code 7: the rate on line 31", Join(With(With(s, 2, "7"), 31, "57600")), [](Want& w) { w.baud = 57600; }},
            {"port without COM", Join(With(s, 29, "2")), [](Want& w) { w.port = 1; }},
            {"cut after line 6", Join(Cut(s, 6)),
             [](Want& w) {
               w.node = 0;
               w.port = -1;
               w.rows = 23;
             }},
            {"no name", Join(With(s, 1, "   ")), nullptr, "no caller's name on line 1"},
        });
}

// The size alone selects the layout, so the rows test the edges 452, 453 and 1000 as well as 2364,
// one byte above the RA2 size. Flags are set by writing single bytes at the offsets the reader
// uses.
TEST(ExitInfoBbs, LayoutsBySizeAndTheirFields) {
  using testdrop::ExitInfo;
  using testdrop::ExitLayout;
  using testdrop::PutString;
  using testdrop::PutWord;
  // Takes the image by value, so a row edits its own copy and ra2 stays intact for the rows after
  // it.
  auto edited = [](std::string b, const std::function<void(std::string&)>& edit) {
    edit(b);
    return b;
  };
  const std::string ra2 = ExitInfo(ExitLayout::kRa2);
  // The reader sets neither node nor port for this format, so both stay at the values of a fresh
  // record.
  Want sample{.node = 0, .port = -1};
  // The QuickBBS layout has no alias field, and the reader then copies the name into the alias.
  auto noAlias = [](Want& w) { w.alias = w.name; };
  Check(kit::ParseExitInfoBbs, sample,
        {
            {"RA2, 2363 bytes", ra2, Same},
            {"RA1, 1868 bytes", ExitInfo(ExitLayout::kRa1), Same},
            {"QuickBBS 702 bytes: ANSI from 701, no alias", ExitInfo(ExitLayout::kQuick), noAlias},
            {"QuickBBS 2.90, 903 bytes, RIP at 703",
             edited(ExitInfo(ExitLayout::kQuick, 903), [](std::string& b) { b[703] = 1; }),
             [](Want& w) {
               // An image of 903 bytes reaches past offset 703, so the RIP flag there counts. In
               // the 644-byte row below the same offset is past the end and reads as 0.
               w.alias = w.name;
               w.rip = true;
             }},
            {"QuickBBS 2.75, 644 bytes: ANSI from 360 only",
             edited(ExitInfo(ExitLayout::kQuick, 644), [](std::string& b) { b[360] = 0x08; }), noAlias},
            {"453 bytes, nothing after TimeLimit", ExitInfo(ExitLayout::kQuick, 453),
             [](Want& w) {
               // With 453 bytes the last offset is 452, so the flags at 701 and 703 read as 0 and
               // no ANSI is found. The rows at 389 are still inside, which is why 24 stays
               // expected.
               w.alias = w.name;
               w.ansi = false;
             }},
            {"RA2 AVATAR in Attribute2", edited(ra2, [](std::string& b) { b[676] = 0x02; }),
             [](Want& w) { w.avatar = true; }},
            {"RA2 AVATAR flag at 2275, ANSI bit off", edited(ra2, [](std::string& b) { b[675] = 0, b[2275] = 1; }),
             [](Want& w) { w.avatar = true; }},
            {"RA2 RIP", edited(ra2, [](std::string& b) { b[2276] = 1; }), [](Want& w) { w.rip = true; }},
            {"RA2 no ANSI", edited(ra2, [](std::string& b) { b[675] = 0; }), [](Want& w) { w.ansi = false; }},
            {"baud 0 is local", edited(ra2, [](std::string& b) { PutWord(b, 0, 0); }), Local},
            {"length 0xFF held to 35",
             edited(ra2, [](std::string& b) { b[241] = '\xFF', b.replace(242, 35, std::string(35, 'N')); }),
             [](Want& w) { w.name = std::string(35, 'N'); }},
            {"control bytes dropped from the alias",
             edited(ra2, [](std::string& b) { PutString(b, 507, "Jay\x1b[2Jdee"); }),
             [](Want& w) { w.alias = "Jay[2Jdee"; }},
            {"no name: the alias", edited(ra2, [](std::string& b) { b[241] = 0; }), [](Want& w) { w.name = "Jaydee"; }},
            {"no name, no alias", edited(ra2, [](std::string& b) { b[241] = 0, b[507] = 0; }), nullptr,
             "no caller's name or alias"},
            {"QuickBBS without a name", edited(ExitInfo(ExitLayout::kQuick), [](std::string& b) { b[241] = 0; }),
             nullptr, "no caller's name or alias"},
            {"truncated below 453", ExitInfo(ExitLayout::kQuick, 452), nullptr,
             "452 bytes, the size of no known layout (2363, 1868, or 453 to 999)"},
            {"a size of no layout", ExitInfo(ExitLayout::kQuick, 1000), nullptr,
             "1000 bytes, the size of no known layout (2363, 1868, or 453 to 999)"},
            {"RA2 with a byte more", ra2 + '\0', nullptr,
             "2364 bytes, the size of no known layout (2363, 1868, or 453 to 999)"},
            {"empty", "", nullptr, "empty"},
        });
}

// EXITINFO.BBS names no port and may hold another sense of the time: the DORINFO
// the same BBS writes beside it gives the line and the minutes, and nothing else.
TEST(ExitInfoBbs, DorInfoBesideGivesLineAndTime) {
  // The same record goes through all three calls. EXITINFO.BBS has to come first, because the
  // DORINFO step replaces values that are already there, here 45 minutes by 30.
  KitControl k;
  ASSERT_EQ(kit::ParseExitInfoBbs(testdrop::ExitInfo(testdrop::ExitLayout::kRa2), k), kit::DropFileParse::kOk);
  kit::ApplyDorInfoBesideExitInfo(Join(With(With(With(testdrop::DorInfo(), 4, "COM2"), 12, "30"), 7, "OTHER")), k);
  EXPECT_EQ(k.timeLeft, 30);
  EXPECT_EQ(k.serialPort, 1);
  EXPECT_STREQ(k.callerName, "Jane Doe");
  EXPECT_EQ(k.securityLevel, 50);
  // Applied to a record that already has a remote line on port 1: COM0 must still turn it into a
  // local one.
  kit::ApplyDorInfoBesideExitInfo(Join(With(testdrop::DorInfo(), 4, "COM0")), k);
  EXPECT_EQ(k.lineKind, kit::LineKind::kNone);
}

}  // namespace
