// The sample configuration, examples/BALLOTRA.CFG, as a sysop starts from it: it
// names every keyword the kit's reader and the door's handler know, each line of
// it is commented out, and the value it shows for a keyword that has a default is
// that default, so the sample read as it is, or with those lines uncommented,
// leaves the door as a missing file does. And the real door starts with it.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/settings.h"
#include "common/state.h"
#include "doorkit/config/config_keywords.h"
#include "doorkit/config/config_reader.h"
#include "testing/door_test.h"
#include "tests/harness.h"

namespace {

std::string ReadSource(const std::string& path) {
  std::ifstream in(std::string(BALLOTRA_SOURCE_DIR) + "/" + path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Every keyword either reader acts on, upper-cased, from the tables both the
// readers and the configuration check go by.
std::set<std::string> KnownKeywords() {
  std::set<std::string> known;
  for (const KitKeywordRule& rule : KitConfigRules()) known.insert(Upper(rule.name));
  for (const KitKeywordRule& rule : VotingKeywordRules()) known.insert(Upper(rule.name));
  EXPECT_GT(known.size(), 40u) << "the keyword tables";
  return known;
}

// A keyword line of the sample: the keyword at the start, or after "; ", then two
// blanks, a tab or the end (prose has single spaces between its words).
const std::regex kKeywordLine(R"re(^(; )?([A-Za-z][A-Za-z0-9]*)(  |\t|$).*)re");

struct SampleLine {
  std::string text;
  std::string keyword;  // empty: no keyword line
  bool commented = false;
};

std::vector<SampleLine> SampleLines() {
  std::vector<SampleLine> lines;
  std::istringstream in(ReadSource("examples/BALLOTRA.CFG"));
  for (std::string text; std::getline(in, text);) {
    SampleLine line{text, "", false};
    std::smatch m;
    if (std::regex_match(text, m, kKeywordLine)) {
      line.keyword = m[2];
      line.commented = m[1].matched;
    }
    lines.push_back(line);
  }
  return lines;
}

TEST(SampleConfigTest, NamesEveryKeywordBothReadersKnowAndNoOther) {
  const std::set<std::string> known = KnownKeywords();
  std::set<std::string> named;
  for (const SampleLine& line : SampleLines()) {
    if (line.keyword.empty()) continue;
    EXPECT_TRUE(known.count(Upper(line.keyword))) << "no reader knows the sample's " << line.keyword;
    EXPECT_TRUE(line.commented) << "the sample sets " << line.keyword << ": its lines show defaults, commented out";
    named.insert(Upper(line.keyword));
  }
  for (const std::string& keyword : known) EXPECT_TRUE(named.count(keyword)) << "the sample lacks " << keyword;
}

// Keywords whose absence is their default, shown with an example value: a
// presence switch, or a value in place of what the drop file, the command line or
// the search for a drop file gives.
const std::set<std::string> kNoDefault = {
    "DisableLogging", "LocalMode",       "NoFossil",    "NoFIFO",      "NoDTRDisable",    "SwappingDisable",
    "SwappingNoEMS",  "SysopName",       "SystemName",  "Node",        "BBSDir",          "DoorDir",
    "SwappingDir",    "SerialDevice",    "SerialPort",  "LockedBPS",   "SocketTelnet",    "CustomFileName",
    "CustomFileLine", "NetworkAddress",  "NetworkArea", "NetworkBase", "NetworkOutbound", "NetworkName",
    "NetworkKey",     "NetworkSecurity",
};

class SampleValuesTest : public DoorTest {
 protected:
  // What the configuration leaves in the kit and the door once it is read as the
  // door reads it, on the weekday (0 Sunday), after the drop file would be.
  std::string StateAfter(const std::string& config, int weekday) {
    NewCase();
    constexpr int64_t kSundayNoon = 1767528000;  // 2026-01-04 12:00 UTC
    fake.SetNow(kSundayNoon + int64_t(weekday) * 86400);
    // The door with -LOG names its log so before it reads the file.
    std::strcpy(kitControl.logFileName, "BALLOTRA.LOG");
    if (!config.empty()) fake.PutFile("BALLOTRA.CFG", config);
    InstallDoorConfiguration();
    if (kitControl.configReader != nullptr) kitControl.configReader();
    KitConfigApplyHeld();
    return Describe();
  }

  static std::string Describe() {
    const KitControl& c = kitControl;
    const VotingSettings& v = votingSettings;
    std::ostringstream out;
    auto put = [&](const char* name, const auto& value) { out << name << '=' << +value << '\n'; };
    auto text = [&](const char* name, const char* value) { out << name << "='" << value << "'\n"; };
    put("nodeNumber", c.nodeNumber);
    text("dropFileDir", c.dropFileDir);
    text("doorDir", c.doorDir);
    text("logFileName", c.logFileName);
    put("loggingDisabled", c.loggingDisabled);
    put("forceLocal", c.forceLocal);
    put("pagingStart", c.pagingStart);
    put("pagingEnd", c.pagingEnd);
    put("pageDuration", c.pageDuration);
    put("inactivityTimeout", c.inactivityTimeout);
    put("maximumDoorTime", c.maximumDoorTime);
    put("exitDelay", c.exitDelay);
    text("sysopName", c.sysopName);
    text("systemName", c.systemName);
    put("personality", int(c.personality));
    put("chatUserColour", c.chatUserColour);
    put("chatSysopColour", c.chatSysopColour);
    put("pagePromptColour", c.pagePromptColour);
    for (uint8_t colour : c.fileListColours) put("fileListColour", colour);
    for (uint8_t colour : c.popupMenuColours) put("popupMenuColour", colour);
    text("serialDevice", c.serialDevice);
    put("serialPort", c.serialPort);
    put("serialAsked", c.serialAsked);
    put("lockedBps", c.lockedBps);
    put("socketTelnet", c.socketTelnet);
    put("callerUtf8Choice", int(c.callerUtf8Choice));
    put("customDropFile", c.customDropFile);
    put("swappingDisable", c.swappingDisable);
    put("swappingNoEms", c.swappingNoEms);
    text("swappingDir", c.swappingDir);
    put("noFossil", c.noFossil);
    put("portAddress", c.portAddress);
    put("portIrq", c.portIrq);
    put("receiveBuffer", c.receiveBuffer);
    put("transmitBuffer", c.transmitBuffer);
    put("noFifo", c.noFifo);
    put("fifoTrigger", c.fifoTrigger);
    text("disableDtr", c.disableDtr);
    put("disableFlags", c.disableFlags);
    put("ViewUnanswered", v.ViewUnanswered);
    put("ColorScheme", v.ColorScheme);
    put("AnswerAdding", v.AnswerAdding);
    put("MultipleAdds", v.MultipleAdds);
    put("NoSameAnswer", v.NoSameAnswer);
    put("AllowAnonymous", v.AllowAnonymous);
    put("MultipleAnswers", v.MultipleAnswers);
    put("ViewOwnResults", v.ViewOwnResults);
    put("AllowPage", v.AllowPage);
    put("AllowAdd", v.AllowAdd);
    put("AddSecurity", v.AddSecurity);
    put("MinSecurity", v.MinSecurity);
    put("ColoredResults", v.ColoredResults);
    put("AllowUnvote", v.AllowUnvote);
    put("AllowChange", v.AllowChange);
    put("AllowDelete", v.AllowDelete);
    put("DeleteAfter", v.DeleteAfter);
    put("SysopSecurity", v.SysopSecurity);
    put("UseHandles", v.UseHandles);
    text("NetworkAddress", v.NetworkAddress.c_str());
    text("NetworkArea", v.NetworkArea.c_str());
    text("NetworkBase", v.NetworkBase.c_str());
    text("NetworkOutbound", v.NetworkOutbound.c_str());
    text("NetworkName", v.NetworkName.c_str());
    text("NetworkKey", v.NetworkKey.c_str());
    put("NetworkSecurity", v.NetworkSecurity);
    return out.str();
  }
};

TEST_F(SampleValuesTest, AsItIsAndWithItsDefaultsUncommentedItLeavesTheDefaults) {
  std::string asItIs, uncommented;
  int shown = 0;
  for (const SampleLine& line : SampleLines()) {
    asItIs += line.text + "\n";
    if (line.commented && !kNoDefault.count(line.keyword)) {
      uncommented += line.text.substr(2) + "\n";
      ++shown;
    } else {
      uncommented += line.text + "\n";
    }
  }
  ASSERT_GT(shown, 0);
  for (int weekday = 0; weekday < 7; ++weekday) {
    SCOPED_TRACE("weekday " + std::to_string(weekday));
    const std::string none = StateAfter("", weekday);
    EXPECT_EQ(StateAfter(asItIs, weekday), none);
    EXPECT_EQ(StateAfter(uncommented, weekday), none);
  }
}

TEST(SampleConfigE2eTest, TheDoorStartsWithTheSampleAsItIs) {
  harness::TempDir dir;
  dir.Write("BALLOTRA.CFG", ReadSource("examples/BALLOTRA.CFG"));
  dir.Write("DOOR.SYS", harness::DoorSys({}));
  harness::Door door(dir);
  door.Start({"-NAD", "-LOG"});
  ASSERT_TRUE(door.WaitFor(harness::kMenuPrompt));
  door.Type("Q");
  ASSERT_TRUE(door.WaitFor("Returning ..."));
  door.Type("x");  // ends ExitDelay's moment
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_TRUE(dir.Exists("BALLOTRA.LOG")) << "the sample's LogFileName is the log -LOG keeps";
}

}  // namespace
