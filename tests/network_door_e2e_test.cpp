// Network questions as callers and the sysop meet them in the door: the share
// question when posting, the editor's refusal of another board's question and a
// reset at the origin, the results' boards line. BALLOTRA.NET is read and written
// here as the text it is.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "doorkit/terminal/screen_model.h"
#include "testing/record_bytes.h"
#include "testing/text_count.h"
#include "tests/harness.h"
#include "tests/net_text.h"

namespace {

using harness::Caller;
using harness::Door;
using harness::kMenuPrompt;
using harness::kNoExitDelay;
using harness::kPause;
using harness::TempDir;
using testrec::Question;
using testrec::UserBytes;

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
    auto questions = NetLines(dir, "question");
    ASSERT_EQ(questions.size(), 1u) << dir.Read("BALLOTRA.NET").value_or("");
    ASSERT_GE(questions[0].size(), 5u);
    EXPECT_EQ(questions[0][1], "21:1/100#1");
    EXPECT_EQ(questions[0][2], "21:1/100");
    EXPECT_EQ(questions[0][3], "0");
    EXPECT_EQ(questions[0][4], "live");
    // And the file names this board: a pack tells the board's own questions by it.
    EXPECT_EQ(NetLines(dir, "board"), (std::vector<std::vector<std::string>>{{"board", "21:1/100"}}));
  }
}

// A NET the door cannot use leaves the question to this board, and the sysop is
// told which file and why; the caller's posting goes through as ever.
TEST(NetworkDoorE2eTest, AQuestionThatCannotBeSharedStaysLocal) {
  TempDir dir;
  dir.Write("BALLOTRA.CFG", NetworkConfig("NetworkSecurity 50\r\n"));
  const std::string later = "BALLOTRA.NET 2\nend\n";  // a version this door does not know
  dir.Write("BALLOTRA.NET", later);
  dir.Write("DOOR.SYS", harness::DoorSys(Jane()));
  Door door(dir);
  door.Start({"-NAD", "-LOG"});
  EXPECT_TRUE(harness::Play(door, {{kMenuPrompt, "A"},
                                   {"Add A Question", kBefore},
                                   {kShare, "Y"},
                                   {"Enter Your Question", kAfter},
                                   {kMenuPrompt, "Q"}}));
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_EQ(dir.Read("BALLOTRA.QST").value_or("").size(), 610u);
  EXPECT_EQ(dir.Read("BALLOTRA.NET"), later);
  // Told in the log, not on the caller's screen (standard output is his line).
  const std::string log = dir.Read("BALLOTRA.LOG").value_or("");
  EXPECT_NE(log.find("not shared on the network: unable to read " + dir.PathOf("BALLOTRA.NET") + ": "),
            std::string::npos)
      << log;
  EXPECT_EQ(door.Sent().find("not shared"), std::string::npos);
}

// Record 0 is a network question of board 21:2/200, its totals those of three
// boards; record 1 is this board's own.
const Question kNetworkQuestion{.text = "Tea or coffee?",
                                .lines = {"Tea", "Coffee"},
                                .answerCount = 2,
                                .votes = {4, 3},
                                .voters = 7,
                                .flags = testrec::kOneLine,
                                .creator = "Some One @ Other Board"};
const Question kLocalQuestion{.text = "Local one?",
                              .lines = {"Yes", "No"},
                              .answerCount = 2,
                              .votes = {1, 1},
                              .voters = 2,
                              .flags = testrec::kOneLine,
                              .creator = "Jane Doe"};
const std::string kForeignNet = nettext::File("21:1/100", 1,
                                              {{.gid = "21:2/200#5",
                                                .origin = "21:2/200",
                                                .originName = "Other Board",
                                                .record = 0,
                                                .text = "Tea or coffee?",
                                                .lines = {"Tea", "Coffee"},
                                                .tallies = {{"21:2/200", 3, {2, 1}}, {"21:3/300", 2, {1, 1}}}}});

TEST(NetworkDoorE2eTest, ResultsOfANetworkQuestionCountItsBoards) {
  struct Case {
    const char* name;
    std::string config;
    std::string graphics;
    bool boards;
  };
  const Case cases[] = {
      {"plain", NetworkConfig(), "NG", true},
      {"ANSI", NetworkConfig(), "GR", true},
      {"ANSI, the other scheme", NetworkConfig("ColorScheme TNW\r\n"), "GR", true},
      {"plain, the other scheme", NetworkConfig("ColorScheme TNW\r\n"), "NG", true},
      {"network polls off", kNoExitDelay, "NG", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.Write("BALLOTRA.CFG", c.config);
    dir.Write("BALLOTRA.QST", kNetworkQuestion.Bytes() + kLocalQuestion.Bytes());
    dir.Write("BALLOTRA.USR", UserBytes("Jane Doe", {{0, 1}, {1, 1}}));
    dir.Write("BALLOTRA.NET", kForeignNet);
    Caller jane{.graphics = c.graphics};
    dir.Write("DOOR.SYS", harness::DoorSys(jane));
    Door door(dir);
    door.Start({"-NAD"}, harness::Line::kPipe, {{"TZ", "UTC"}});
    // The menu's prompt, in either scheme's colours.
    ASSERT_TRUE(door.WaitFor("Enter yer choice "));
    door.Type("R");
    ASSERT_TRUE(door.WaitFor("to stop "));
    const std::string network = door.Take();
    door.Type("\r");
    ASSERT_TRUE(door.WaitFor("to stop "));
    const std::string local = door.Take();
    door.Type("\r");
    ASSERT_TRUE(door.WaitFor("ENTER"));
    door.Type("\r");
    ASSERT_TRUE(door.WaitFor("Enter yer choice "));
    door.Type("Q");
    EXPECT_EQ(door.Wait(), 0);

    EXPECT_NE(network.find("Some One @ Other Board"), std::string::npos) << network;
    EXPECT_EQ(local.find("BOARDS COUNTED"), std::string::npos) << local;
    if (!c.boards) {
      EXPECT_EQ(network.find("BOARDS COUNTED"), std::string::npos) << network;
      continue;
    }
    // Right below the voter line, and shown as it is: the label, the colon and the
    // number each in the voter line's colours.
    kit::ScreenModel screen;
    std::string bytes = network;
    for (char& b : bytes)
      if (b == '\f') b = '\n';
    screen.Feed(bytes);
    int row = 0;
    while (row < kit::ScreenModel::kRows && screen.RowText(row) != "              PEOPLE WHO VOTED: 7") ++row;
    ASSERT_LT(row + 1, kit::ScreenModel::kRows) << network;
    EXPECT_EQ(screen.RowText(row + 1), "              BOARDS COUNTED: 3");
    auto look = [&](int r) {
      size_t colon = screen.RowText(r).find(':');
      return std::vector<int>{screen.AttributeAt(r, 14), screen.AttributeAt(r, int(colon)),
                              screen.AttributeAt(r, int(colon) + 2)};
    };
    EXPECT_EQ(look(row + 1), look(row));
    if (c.graphics == "NG" && c.config.find("TNW") == std::string::npos) {
      EXPECT_NE(network.find("              PEOPLE WHO VOTED: 7\n\r              BOARDS COUNTED: 3\n\r"
                             "Press [ENTER] to continue or [S] to stop :"),
                std::string::npos)
          << network;
    }
  }
}

// A BALLOTRA.NET the door cannot read (here of a later release) leaves the screens
// as they are for a local question, and the log says which file and why: in the
// results, and in the editor, which then takes the question as this board's.
TEST(NetworkDoorE2eTest, ANetFileThatCannotBeReadIsToldAndTheScreensGoOn) {
  TempDir dir;
  dir.Write("BALLOTRA.CFG", NetworkConfig());
  dir.Write("BALLOTRA.QST", kNetworkQuestion.Bytes());
  dir.Write("BALLOTRA.USR", UserBytes("Sam Sysop", {{0, 1}}));
  const std::string later = "BALLOTRA.NET 2\nend\n";
  dir.Write("BALLOTRA.NET", later);
  dir.Write("DOOR.SYS", harness::DoorSys(Sysop()));
  Door door(dir);
  door.Start({"-NAD", "-LOG"});
  EXPECT_TRUE(harness::Play(door, {{kMenuPrompt, "O"},
                                   {"Choose a question or [Q]uit:", "1"},
                                   {"PEOPLE WHO VOTED: 7", ""},
                                   {"ENTER", "\r"},
                                   {"Choose a question or [Q]uit:", "Q"},
                                   {kMenuPrompt, "E"},
                                   {"Edit A Question", "1"},
                                   {"[R]eset votes, [D]one: ", "D\r"},
                                   {"Edit A Question", "Q"},
                                   {kMenuPrompt, "Q"}}));
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_EQ(door.Sent().find("BOARDS COUNTED"), std::string::npos);
  EXPECT_EQ(dir.Read("BALLOTRA.NET"), later);
  const std::string log = dir.Read("BALLOTRA.LOG").value_or("");
  const std::string told = "Unable to read " + dir.PathOf("BALLOTRA.NET") + ": line 1: ";
  EXPECT_EQ(testtext::Count(log, told), 2) << log;
}

// Another board's question is edited on that board: the editor says so and goes
// back to the list, touching nothing; this board's own question opens as ever.
TEST(NetworkDoorE2eTest, TheEditorLeavesAnotherBoardsQuestionToIt) {
  TempDir dir;
  dir.Write("BALLOTRA.CFG", NetworkConfig());
  const std::string questions = kNetworkQuestion.Bytes() + kLocalQuestion.Bytes();
  dir.Write("BALLOTRA.QST", questions);
  dir.Write("BALLOTRA.NET", kForeignNet);
  dir.Write("DOOR.SYS", harness::DoorSys(Sysop()));
  Door door(dir);
  door.Start({"-NAD"});
  EXPECT_TRUE(harness::Play(door, {{kMenuPrompt, "E"},
                                   {"Edit A Question", "1"},
                                   {"\n\rThis question belongs to Other Board; it is edited there.\n\r", ""},
                                   {kPause, "\r"},
                                   {"Edit A Question", "2"},
                                   {"Q) Local one?", ""},
                                   {"[R]eset votes, [D]one: ", "D\r"},
                                   {"Edit A Question", "Q"},
                                   {kMenuPrompt, "Q"}}));
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_EQ(door.Sent().find("Q) Tea or coffee?"), std::string::npos);
  EXPECT_EQ(dir.Read("BALLOTRA.QST"), questions);
  EXPECT_EQ(dir.Read("BALLOTRA.NET"), kForeignNet);
}

// At the origin a reset of the votes is a new epoch for every board, the other
// boards' tallies dropped with it; making the callers vote again counts nothing
// and leaves the network alone.
TEST(NetworkDoorE2eTest, AResetAtTheOriginStartsANewEpoch) {
  struct Case {
    char key;
    bool newEpoch;
  };
  for (const Case c : {Case{'1', true}, Case{'2', false}, Case{'3', true}}) {
    SCOPED_TRACE(c.key);
    TempDir dir;
    dir.Write("BALLOTRA.CFG", NetworkConfig());
    Question own = kNetworkQuestion;
    own.creator = "Sam Sysop";
    dir.Write("BALLOTRA.QST", own.Bytes());
    dir.Write("BALLOTRA.USR", UserBytes("Jane Doe", {{0, 1}}));
    const std::string net = nettext::File("21:1/100", 2,
                                          {{.gid = "21:1/100#1",
                                            .origin = "21:1/100",
                                            .originName = "Test Board",
                                            .record = 0,
                                            .epoch = 4,
                                            .text = "Tea or coffee?",
                                            .lines = {"Tea", "Coffee"},
                                            .tallies = {{"21:2/200", 3, {2, 1}}}}});
    dir.Write("BALLOTRA.NET", net);
    dir.Write("DOOR.SYS", harness::DoorSys(Sysop()));
    Door door(dir);
    door.Start({"-NAD"});
    EXPECT_TRUE(harness::Play(door, {{kMenuPrompt, "E"},
                                     {"Edit A Question", "1"},
                                     {"[R]eset votes, [D]one: ", "R\r"},
                                     {"So what is it:", std::string(1, c.key)},
                                     {"(Y/N)", "Y"},
                                     {"[R]eset votes, [D]one: ", "D\r"},
                                     {"Edit A Question", "Q"},
                                     {kMenuPrompt, "Q"}}));
    EXPECT_EQ(door.Wait(), 0);
    if (!c.newEpoch) {
      EXPECT_EQ(dir.Read("BALLOTRA.NET"), net);
      continue;
    }
    auto question = NetLines(dir, "question");
    ASSERT_EQ(question.size(), 1u) << dir.Read("BALLOTRA.NET").value_or("");
    ASSERT_GE(question[0].size(), 7u);
    EXPECT_EQ(question[0][1], "21:1/100#1");
    EXPECT_EQ(question[0][3], "0");
    EXPECT_EQ(question[0][4], "live");
    EXPECT_GT(std::stoul(question[0][6]), 4u) << "the epoch";
    EXPECT_TRUE(NetLines(dir, "tally").empty()) << dir.Read("BALLOTRA.NET").value_or("");
    Question reset = own;
    reset.votes = {0, 0};
    reset.voters = 0;
    EXPECT_EQ(dir.Read("BALLOTRA.QST"), reset.Bytes());
  }
}

}  // namespace
