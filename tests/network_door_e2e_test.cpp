// Network questions as callers and the sysop meet them in the door: the share
// question when posting, the editor's refusal of another board's question and a
// reset at the origin, the results' boards line. BALLOTRA.NET is read and written
// here as the text it is.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "testing/record_bytes.h"
#include "tests/harness.h"

namespace {

using harness::Caller;
using harness::Door;
using harness::kMenuPrompt;
using harness::kNoExitDelay;
using harness::TempDir;
using testrec::Question;

constexpr char kShare[] = "Share this question with every board of the network (Y/N)? ";

// Network polls on: every keyword they need, this board 21:1/100.
std::string NetworkConfig(const std::string& extra = "") {
  return kNoExitDelay +
         "NetworkAddress 21:1/100\r\n"
         "NetworkArea BALLOTRA.POLLS\r\n"
         "NetworkBase msgbase/polls\r\n"
         "NetworkOutbound outbound\r\n"
         "NetworkName Test Board\r\n" +
         extra;
}

Caller Jane() { return {.graphics = "NG"}; }
Caller Sysop() { return {.name = "Sam Sysop", .graphics = "NG"}; }

// The words of the lines of BALLOTRA.NET that begin with word.
std::vector<std::vector<std::string>> NetLines(const TempDir& dir, const std::string& word) {
  std::vector<std::vector<std::string>> found;
  std::istringstream in(dir.Read("BALLOTRA.NET").value_or(""));
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string x; words >> x;) w.push_back(x);
    if (!w.empty() && w[0] == word) found.push_back(w);
  }
  return found;
}

// One posting from the main menu: keys before the share question, the answer to it
// when it is asked (nothing when not), and the keys after. The bytes from the
// screen's head to the menu after the save.
std::string Post(const TempDir& dir, const Caller& caller, const std::string& before, const std::string& share,
                 const std::string& after) {
  dir.Write("DOOR.SYS", harness::DoorSys(caller));
  Door door(dir);
  door.Start({"-NAD"});
  EXPECT_TRUE(door.WaitFor(kMenuPrompt));
  door.Take();
  door.Type("A");
  EXPECT_TRUE(door.WaitFor("Add A Question"));
  door.Type(before);
  if (!share.empty()) {
    EXPECT_TRUE(door.WaitFor(kShare));
    door.Type(share);
  }
  door.Type(after);
  EXPECT_TRUE(door.WaitFor(kMenuPrompt));
  std::string sent = door.Take();
  door.Type("Q");
  EXPECT_EQ(door.Wait(), 0);
  return sent;
}

// The caller's keys: more than one answer, one line an answer, not anonymous; then
// the question, two answers, no answers of voters' own, save.
constexpr char kBefore[] = "Y1N";
constexpr char kAfter[] = "Shared?\rYes\rNo\r\rNY";
// The sysop is asked two more: never delete, forced.
constexpr char kSysopAfter[] = "NNShared?\rYes\rNo\r\rNY";

TEST(NetworkDoorE2eTest, TheShareQuestionIsAskedOnlyOfThoseWhoMayShare) {
  // The dialogue and the record of a board without network polls, to hold the rest to.
  TempDir plain;
  plain.Write("BALLOTRA.CFG", kNoExitDelay);
  const std::string local = Post(plain, Jane(), kBefore, "", kAfter);
  const std::string localRecord = plain.Read("BALLOTRA.QST").value_or("");
  ASSERT_EQ(localRecord.size(), 610u);
  TempDir plainSysop;
  plainSysop.Write("BALLOTRA.CFG", kNoExitDelay);
  const std::string localSysop = Post(plainSysop, Sysop(), kBefore, "", kSysopAfter);
  // Where the share question goes: right after the anonymity question's echo.
  auto askedAt = [](const std::string& dialogue) {
    const std::string echo = "Anonymous? (Y/N) No\n\r\n\r";
    size_t at = dialogue.find(echo);
    return at == std::string::npos ? at : at + echo.size();
  };
  ASSERT_NE(askedAt(local), std::string::npos) << local;
  ASSERT_NE(askedAt(localSysop), std::string::npos) << localSysop;

  struct Case {
    const char* name;
    std::string config;
    bool sysop;
    const char* share;  // "" when not asked
  };
  const Case cases[] = {
      {"SysopSecurity by default, a caller", NetworkConfig(), false, ""},
      {"below NetworkSecurity", NetworkConfig("NetworkSecurity 51\r\n"), false, ""},
      {"network polls off: no outbound",
       kNoExitDelay + "NetworkAddress 21:1/100\r\nNetworkArea BALLOTRA.POLLS\r\n"
                      "NetworkBase msgbase/polls\r\nNetworkSecurity 0\r\n",
       false, ""},
      {"at NetworkSecurity, yes", NetworkConfig("NetworkSecurity 50\r\n"), false, "Y"},
      {"at NetworkSecurity, no", NetworkConfig("NetworkSecurity 50\r\n"), false, "N"},
      {"the sysop always may", NetworkConfig("NetworkSecurity 60000\r\n"), true, "Y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.Write("BALLOTRA.CFG", c.config);
    const std::string sent = Post(dir, c.sysop ? Sysop() : Jane(), kBefore, c.share, c.sysop ? kSysopAfter : kAfter);
    const std::string& baseline = c.sysop ? localSysop : local;
    std::string record = dir.Read("BALLOTRA.QST").value_or("");
    ASSERT_EQ(record.size(), 610u);
    // Shared or not, the record is the one a local posting stores (its time aside).
    EXPECT_EQ(record.substr(0, 606), (c.sysop ? plainSysop : plain).Read("BALLOTRA.QST").value_or("").substr(0, 606));
    if (*c.share == '\0') {
      EXPECT_EQ(sent, baseline);
      EXPECT_FALSE(dir.Exists("BALLOTRA.NET"));
      continue;
    }
    const std::string echo = std::string(kShare) + (*c.share == 'Y' ? "Yes" : "No") + "\n\r\n\r";
    std::string expected = baseline;
    expected.insert(askedAt(baseline), echo);
    EXPECT_EQ(sent, expected);
    if (*c.share == 'N') {
      EXPECT_FALSE(dir.Exists("BALLOTRA.NET"));
      continue;
    }
    // Its global id, of this board's first serial, names record 0 as live there.
    auto questions = NetLines(dir, "q");
    ASSERT_EQ(questions.size(), 1u) << dir.Read("BALLOTRA.NET").value_or("");
    EXPECT_EQ(questions[0][1], "21:1/100#1");
    EXPECT_EQ(questions[0][2], "0");
    EXPECT_EQ(questions[0][3], "21:1/100");
  }
}

}  // namespace
