// The custom drop file through the whole start-up: a configuration file that names
// it and describes its lines, the file itself in the fake platform's directories,
// KitInit, and the caller's facts in kitControl.
#include "doorkit/dropfile/custom_dropfile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "doorkit/config/config_reader.h"
#include "doorkit/kit.h"
#include "testing/kit_test.h"

namespace {

using kit::LineKind;

const char* const kDoorSys =
    "COM1:\r\n38400\r\n8\r\n2\r\n38400\r\nY\r\nN\r\nN\r\nN\r\nJane Doe\r\nSpringfield\r\n\r\n\r\n\r\n"
    "50\r\n12\r\n03/13/24\r\n2700\r\n45\r\nGR\r\n24\r\nN\r\n1\r\n1\r\n12/31/99\r\n7\r\nZ\r\n0\r\n3\r\n0\r\n"
    "1024\r\n01/01/80\r\nC:\\BBS\\DATA\\\r\nC:\\BBS\\GEN\\\r\nSam Sysop\r\nJaydee\r\n";

// One CustomFileLine per type, after a CustomFileName line naming CUSTOM.DRP.
std::string Describe(const std::vector<std::string>& types, const std::string& name = "CUSTOM.DRP") {
  std::string config = "CustomFileName " + name + "\n";
  for (const std::string& type : types) config += "CustomFileLine " + type + "\n";
  return config;
}

struct Case {
  const char* what;
  std::vector<std::string> types;
  std::string file;
  std::function<void(const KitControl&)> check;
};

class CustomDropFile : public kit::KitTest {
 protected:
  CustomDropFile() : KitTest(LineKind::kNone) {}
  void SetUp() override {
    KitTest::SetUp();
    kitControl.initialised = false;  // these tests start the kit themselves
    std::snprintf(kitControl.programName, sizeof kitControl.programName, "%s", "BaLlOtRa");
  }
  void UseConfig(const std::string& text) {
    fake.PutFile("POLL.CFG", text);
    kitControl.configReader = KitConfigReader;
    std::snprintf(kitControl.configFileName, sizeof kitControl.configFileName, "%s", "POLL.CFG");
  }
  // A fresh kit started on the description and the file; false when the start
  // ended the process (code and standard output then in exitCode, out).
  bool Start(const std::vector<std::string>& types, const std::string& file) {
    fake.PutFile("CUSTOM.DRP", file);
    UseConfig(Describe(types));
    return StartKit();
  }
  bool StartKit() {
    const size_t before = fake.ProcessOutput().size();
    bool started = true;
    try {
      KitInit();
    } catch (const kit::ExitCalled& e) {
      exitCode = e.code;
      started = false;
    }
    out = fake.ProcessOutput().substr(before);
    return started;
  }

  // Each case on a fresh kit and platform.
  void RunCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      NewCase();
      ASSERT_TRUE(Start(c.types, c.file));
      c.check(kitControl);
    }
  }

  int exitCode = -1;
  std::string out;
};

TEST_F(CustomDropFile, StartingValuesStandForLinesNotGiven) {
  // What a standard session would have left must not shine through.
  kitControl.avatarOn = kitControl.ripOn = true;
  kitControl.ansiOn = false;
  kitControl.screenLength = 50;
  kitControl.pagePausing = kitControl.screenClearing = false;
  kitControl.securityLevel = 200;
  ASSERT_TRUE(Start({"Ignore"}, "whatever\n"));
  EXPECT_STREQ(kitControl.callerName, "Unknown User");
  EXPECT_STREQ(kitControl.callerAlias, "Unknown User");
  EXPECT_STREQ(kitControl.callerLocation, "Unknown Location");
  EXPECT_EQ(kitControl.securityLevel, 1);
  EXPECT_EQ(kitControl.timeLeft, 60);
  EXPECT_TRUE(kitControl.ansiOn);
  EXPECT_FALSE(kitControl.avatarOn);
  EXPECT_FALSE(kitControl.ripOn);
  EXPECT_EQ(kitControl.screenLength, 23);
  EXPECT_TRUE(kitControl.pagePausing);
  EXPECT_TRUE(kitControl.screenClearing);
  EXPECT_TRUE(kitControl.customDropFile);
  EXPECT_EQ(fake.Kind(), LineKind::kStdio);
  EXPECT_TRUE(kitControl.initialised);
}

TEST_F(CustomDropFile, TrueValuesByTheirFirstCharacter) {
  struct TruthCase {
    const char* value;
    bool expected;
  } cases[] = {
      {"Yes", true}, {"yes", true}, {"True", true},  {"t", true},   {"Go", true},  {"g", true},
      {"1", true},   {"  Y", true}, {"\tYes", true}, {"ON", false}, {"On", false}, {"No", false},
      {"0", false},  {"", false},   {"off", false},  {"2", false},  {"x1", false}, {"-1", false},
  };
  for (const TruthCase& c : cases) {
    SCOPED_TRACE(std::string("value '") + c.value + "'");
    NewCase();
    // ANSI starts on and the others off, so both ways are seen.
    ASSERT_TRUE(Start({"ANSI", "AVATAR", "RIP", "PagePausing", "ScreenClearing"},
                      std::string(c.value) + "\n" + c.value + "\n" + c.value + "\n" + c.value + "\n" + c.value + "\n"));
    EXPECT_EQ(kitControl.ansiOn, c.expected);
    EXPECT_EQ(kitControl.avatarOn, c.expected);
    EXPECT_EQ(kitControl.ripOn, c.expected);
    EXPECT_EQ(kitControl.pagePausing, c.expected);
    EXPECT_EQ(kitControl.screenClearing, c.expected);
  }
}

TEST_F(CustomDropFile, TimeLinesAddUpInMinutes) {
  struct TimeCase {
    std::vector<std::string> types;
    std::string file;
    int expected;
  } cases[] = {
      {{"MinutesLeft"}, "1:30\n", 90},
      {{"MinutesLeft"}, "45\n", 45},
      {{"MinutesLeft"}, "1:30:59\n", 90},
      {{"MinutesLeft"}, "1;30\n", 90},  // a ';' in the drop file is no comment
      {{"SecondsLeft"}, "5400\n", 90},
      {{"MinutesLeft", "SecondsLeft"}, "10\n59\n", 10},  // 59 seconds add nothing
      {{"SecondsLeft"}, "1:125\n", 3},
      {{"SecondsLeft"}, "1.30.120\n", 92},
      {{"HoursLeft"}, "2\n", 120},
      {{"HoursLeft"}, "1:45\n", 60},
      {{"HoursLeft"}, "1,45,30\n", 60},
      {{"HoursLeft", "MinutesLeft", "SecondsLeft"}, "1\n30\n600\n", 100},
      {{"MinutesLeft", "MinutesLeft"}, "20\n25\n", 45},
      {{"HoursLeft"}, "999\n", 32767},
      {{"MinutesLeft", "HoursLeft"}, "32000\n100\n", 32767},
      // Nothing given, or nothing a number: the 60 minutes of a custom session.
      {{"MinutesLeft"}, "none\n", 60},
      {{"SecondsLeft"}, "59\n", 60},
      {{}, "", 60},
  };
  for (const TimeCase& c : cases) {
    SCOPED_TRACE(c.file);
    NewCase();
    ASSERT_TRUE(Start(c.types, c.file));
    EXPECT_EQ(kitControl.timeLeft, c.expected);
  }
}

TEST_F(CustomDropFile, NamesAreCasedAndCutToTheirFields) {
  const std::string x40(40, 'x'), X40(40, 'X');
  const std::string name30 = "Bartholomew Archibald Smythe", last20 = "Featherstonehaugh-Jones";
  const std::vector<Case> cases = {
      {"casing",
       {"UserName"},
       "JOHN o'brien-SMITH\n",
       [](const KitControl& c) {
         EXPECT_STREQ(c.callerName, "John O'brien-Smith");
         EXPECT_STREQ(c.callerAlias, "John O'brien-Smith");
       }},
      {"comma, full stop, tab",
       {"UserName"},
       "smith,jOHN j.r.\tjr\n",
       [](const KitControl& c) { EXPECT_STREQ(c.callerName, "Smith,John J.R. Jr"); }},
      {"CR LF and blanks",
       {"UserName", "Alias"},
       "  ann lee \r\nanny\r\n",
       [](const KitControl& c) {
         EXPECT_STREQ(c.callerName, "Ann Lee");
         EXPECT_STREQ(c.callerAlias, "Anny");
       }},
      {"first and last name",
       {"UserFirstName", "UserLastName"},
       "jane\nDOE\n",
       [](const KitControl& c) { EXPECT_STREQ(c.callerName, "Jane Doe"); }},
      {"name cut to 34",
       {"UserName"},
       x40 + "\n",
       [&](const KitControl& c) { EXPECT_EQ(std::string(c.callerName), "X" + x40.substr(0, 33)); }},
      {"whole name cut to 35",
       {"UserName", "UserLastName"},
       name30 + "\n" + last20 + "\n",
       [&](const KitControl& c) { EXPECT_EQ(std::string(c.callerName), (name30 + " " + last20).substr(0, 35)); }},
      {"last name alone follows the starting name",
       {"UserLastName"},
       "smith\n",
       [](const KitControl& c) { EXPECT_STREQ(c.callerName, "Unknown User Smith"); }},
      {"no blank before a missing first name",
       {"UserFirstName", "UserLastName"},
       "\ndoe\n",
       [](const KitControl& c) { EXPECT_STREQ(c.callerName, "Doe"); }},
      {"alias cut to 35",
       {"Alias"},
       X40 + "\n",
       [&](const KitControl& c) { EXPECT_EQ(std::string(c.callerAlias), "X" + x40.substr(0, 34)); }},
      {"city cut to 25",
       {"City"},
       "NEW york " + X40 + "\n",
       [](const KitControl& c) { EXPECT_EQ(std::string(c.callerLocation), "New York Xxxxxxxxxxxxxxxx"); }},
      {"sysop name cut to 38",
       {"SysopName"},
       X40 + "\n",
       [&](const KitControl& c) { EXPECT_EQ(std::string(c.sysopName), "X" + x40.substr(0, 37)); }},
      {"sysop first and last",
       {"SysopFirstName", "SysopLastName"},
       "SAM\nsysop\n",
       [](const KitControl& c) { EXPECT_STREQ(c.sysopName, "Sam Sysop"); }},
      {"whole sysop name cut to 39",
       {"SysopFirstName", "SysopLastName"},
       name30 + "\n" + last20 + "\n",
       [&](const KitControl& c) { EXPECT_EQ(std::string(c.sysopName), (name30 + " " + last20).substr(0, 39)); }},
      {"system name keeps its case, cut to 39",
       {"SystemName"},
       "The BBS of DOOM " + X40 + "\n",
       [&](const KitControl& c) { EXPECT_EQ(std::string(c.systemName), ("The BBS of DOOM " + X40).substr(0, 39)); }},
      {"terminal commands dropped",
       {"UserName"},
       "ann\x1b[2J\x07 lee\n",
       [](const KitControl& c) { EXPECT_STREQ(c.callerName, "Ann[2j Lee"); }},
  };
  RunCases(cases);
}

TEST_F(CustomDropFile, NumbersPortsAndTheLine) {
  const std::vector<Case> cases = {
      {"security, screen length, node",
       {"Security", "ScreenLength", "Node"},
       "250\n50\n3\n",
       [](const KitControl& c) {
         EXPECT_EQ(c.securityLevel, 250);
         EXPECT_EQ(c.screenLength, 50);
         EXPECT_EQ(c.nodeNumber, 3);
       }},
      {"security saturates", {"Security"}, "70000\n", [](const KitControl& c) { EXPECT_EQ(c.securityLevel, 65535); }},
      {"COM2 on the standard streams",
       {"ComPort", "ModemBPS"},
       "2\n38400\n",
       [](const KitControl& c) {
         EXPECT_EQ(c.serialPort, 1);
         EXPECT_EQ(c.baudRate, 38400u);
         EXPECT_EQ(c.lineKind, LineKind::kStdio);
       }},
      {"ComPort 0 is local",
       {"ModemBPS", "ComPort"},
       "38400\n0\n",
       [](const KitControl& c) {
         EXPECT_EQ(c.serialPort, -1);
         EXPECT_EQ(c.baudRate, 0u);
         EXPECT_EQ(c.lineKind, LineKind::kNone);
       }},
      {"FOSSIL port 0 is COM1",
       {"FossilPort"},
       "0\n",
       [](const KitControl& c) {
         EXPECT_EQ(c.serialPort, 0);
         EXPECT_EQ(c.lineKind, LineKind::kStdio);
       }},
      {"LocalMode yes is local",
       {"ModemBPS", "LocalMode"},
       "2400\nYes\n",
       [](const KitControl& c) {
         EXPECT_EQ(c.baudRate, 0u);
         EXPECT_EQ(c.lineKind, LineKind::kNone);
       }},
      {"LocalMode no is remote",
       {"ModemBPS", "LocalMode"},
       "2400\nNo\n",
       [](const KitControl& c) {
         EXPECT_EQ(c.baudRate, 2400u);
         EXPECT_EQ(c.lineKind, LineKind::kStdio);
       }},
      {"a speed above 65535 is kept whole",
       {"ModemBPS"},
       "115200\n",
       [](const KitControl& c) { EXPECT_EQ(c.baudRate, 115200u); }},
      {"a speed past 32 bits is held there",
       {"ModemBPS"},
       "99999999999\n",
       [](const KitControl& c) { EXPECT_EQ(c.baudRate, 4294967295u); }},
  };
  RunCases(cases);
}

TEST_F(CustomDropFile, LinesAreTakenOnePerDescriptionInOrder) {
  const std::string longLine = std::string(260, 'x') + "12";
  const std::vector<Case> cases = {
      {"Ignore skips a line",
       {"Ignore", "Security"},
       "99\n20\n",
       [](const KitControl& c) { EXPECT_EQ(c.securityLevel, 20); }},
      {"type names in any case",
       {"userNAME", "security"},
       "ann\n20\n",
       [](const KitControl& c) {
         EXPECT_STREQ(c.callerName, "Ann");
         EXPECT_EQ(c.securityLevel, 20);
       }},
      {"an unknown type skips its line",
       {"Birthday", "Security"},
       "01/01/70\n20\n",
       [](const KitControl& c) { EXPECT_EQ(c.securityLevel, 20); }},
      {"more descriptions than lines",
       {"UserName", "Security", "MinutesLeft"},
       "ann\n",
       [](const KitControl& c) {
         EXPECT_STREQ(c.callerName, "Ann");
         EXPECT_EQ(c.securityLevel, 1);
         EXPECT_EQ(c.timeLeft, 60);
       }},
      {"fewer descriptions than lines",
       {"UserName"},
       "ann\nbob\ncid\n",
       [](const KitControl& c) { EXPECT_STREQ(c.callerName, "Ann"); }},
      {"a long line is cut at 254 and its rest skipped",
       {"Security", "ScreenLength"},
       longLine + "\n40\n",
       [](const KitControl& c) {
         EXPECT_EQ(c.securityLevel, 0);  // its digits were past the cut
         EXPECT_EQ(c.screenLength, 40);
       }},
      {"no line feed at the end",
       {"UserName", "Security"},
       "ann\n20",
       [](const KitControl& c) { EXPECT_EQ(c.securityLevel, 20); }},
      {"Ctrl-Z ends the file",
       {"UserName", "Security"},
       "ann\n\x1a"
       "20\n",
       [](const KitControl& c) { EXPECT_EQ(c.securityLevel, 1); }},
      {"empty lines count",
       {"UserName", "Alias", "Security"},
       "ann\n\n20\n",
       [](const KitControl& c) {
         EXPECT_STREQ(c.callerAlias, "Ann");
         EXPECT_EQ(c.securityLevel, 20);
       }},
  };
  RunCases(cases);
}

TEST_F(CustomDropFile, FoundInTheDropFileDirectoriesInOrder) {
  // Each place holds a file naming its own caller; the first place that has one wins.
  struct Place {
    const char* directory;
    const char* variable;  // null: the -P directory
  };
  const Place places[] = {{"given", nullptr}, {"", nullptr},  {"ra", "RA"},
                          {"quick", "QUICK"}, {"pcb", "PCB"}, {"bbs", "BBS"}};
  for (size_t first = 0; first < std::size(places); ++first) {
    SCOPED_TRACE(first);
    NewCase();
    for (size_t i = 0; i < std::size(places); ++i) {
      std::string directory = places[i].directory;
      if (!directory.empty()) fake.MakeDirectory(directory.c_str());
      if (places[i].variable != nullptr)
        fake.SetEnvironmentVariable(places[i].variable, fake.PathOf(directory.c_str()).c_str());
      std::string path = directory.empty() ? "custom.drp" : directory + "/Custom.Drp";
      if (i >= first) fake.PutFile(path.c_str(), std::string("caller ") + char('a' + i) + "\n");
    }
    std::snprintf(kitControl.dropFileDir, sizeof kitControl.dropFileDir, "%s", "given");
    fake.PutFile("DOOR.SYS", kDoorSys);  // never looked for once the custom file opened
    UseConfig(Describe({"UserName"}));
    ASSERT_TRUE(StartKit());
    EXPECT_EQ(std::string(kitControl.callerName), std::string("Caller ") + char('A' + first));
  }
}

TEST_F(CustomDropFile, PlacesAndNamesTheFileMayBeGivenAs) {
  struct PlaceCase {
    const char* what;
    const char* dropFileDir;
    std::string name;
    const char* file;
  } cases[] = {
      {"BBSDir naming a drop file", "node2/DOOR.SYS", "CUSTOM.DRP", "node2/CUSTOM.DRP"},
      {"a sub-directory in the name", "", "node2/custom.drp", "node2/CUSTOM.DRP"},
      {"an absolute name", "", "", "node2/CUSTOM.DRP"},
      {"a DOS path", "", "C:\\BBS\\NODE2\\CUSTOM.DRP", "CUSTOM.DRP"},
      {"a DOS drive", "", "c:custom.drp", "CUSTOM.DRP"},
  };
  for (PlaceCase& c : cases) {
    SCOPED_TRACE(c.what);
    NewCase();
    fake.MakeDirectory("node2");
    if (c.name.empty()) c.name = fake.PathOf("node2") + "/CUSTOM.DRP";
    fake.PutFile(c.file, "Found Me\n");
    std::snprintf(kitControl.dropFileDir, sizeof kitControl.dropFileDir, "%s", c.dropFileDir);
    UseConfig(Describe({"UserName"}, c.name));
    ASSERT_TRUE(StartKit());
    EXPECT_STREQ(kitControl.callerName, "Found Me");
  }
}

TEST_F(CustomDropFile, KeywordsThatAreIgnored) {
  struct IgnoredCase {
    const char* what;
    std::string config;
    bool forceLocal;
    const char* caller;
    uint16_t security;
  } cases[] = {
      // The standard search runs and finds DOOR.SYS.
      {"a name that is not found", Describe({"UserName"}, "MISSING.DRP"), false, "Jane Doe", 50},
      {"CustomFileLine before CustomFileName", "CustomFileLine Ignore\n" + Describe({"UserName"}), false, "Ann", 1},
      {"a second CustomFileName", Describe({"UserName"}) + Describe({"Security"}, "OTHER.DRP"), false, "Ann", 20},
      {"-L", Describe({"UserName"}), true, "Sysop", 100},
      {"LocalMode before CustomFileName", "LocalMode\n" + Describe({"UserName"}), false, "Sysop", 100},
  };
  for (const IgnoredCase& c : cases) {
    SCOPED_TRACE(c.what);
    NewCase();
    fake.PutFile("DOOR.SYS", kDoorSys);
    fake.PutFile("CUSTOM.DRP", "ann\n20\n");
    fake.PutFile("OTHER.DRP", "99\n");
    kitControl.forceLocal = c.forceLocal;
    UseConfig(c.config);
    ASSERT_TRUE(StartKit());
    EXPECT_STREQ(kitControl.callerName, c.caller);
    EXPECT_EQ(kitControl.securityLevel, c.security);
  }
}

TEST_F(CustomDropFile, HeldBackConfigurationValuesWinOverTheFile) {
  fake.PutFile("CUSTOM.DRP", "Ann\nFile Sysop\nFile Board\n240\n");
  UseConfig(Describe({"UserName", "SysopName", "SystemName", "MinutesLeft"}) +
            "SysopName Config Sysop\nSystemName Config Board\nMaximumDoorTime 30\n");
  ASSERT_TRUE(StartKit());
  EXPECT_STREQ(kitControl.sysopName, "Config Sysop");
  EXPECT_STREQ(kitControl.systemName, "Config Board");
  EXPECT_EQ(kitControl.timeLeft, 30);
  EXPECT_EQ(kitControl.timeCutOff, 210);
}

TEST_F(CustomDropFile, NoCallerNameEndsTheDoor) {
  EXPECT_FALSE(Start({"UserName"}, " \t\x1b\r\n"));
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(out, "BaLlOtRa: Unable to use the drop file CUSTOM.DRP.\n");
  EXPECT_EQ(fake.LineOutput(), "");
}

}  // namespace
