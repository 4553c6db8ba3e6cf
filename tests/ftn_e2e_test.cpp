// Network polls over a real FTN network: two boards on loopback, each with its own
// binkd and crashmail from Debian and a door directory of its own (tests/ftn builds
// them). The door shares a question on A, ballotra-net carries it and the callers'
// votes through the boards' tossers and one binkp session per exchange, and both
// boards' reports end with the same totals. The JAM bases are read back by
// tests/ftn/jam.py, which shares no code with the door's reader.
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/harness.h"

namespace {

using harness::Caller;
using harness::Door;
using harness::kMenuPrompt;
using harness::kPause;
using harness::Play;
using harness::TempDir;

constexpr char kScripts[] = FTN_SCRIPTS;
constexpr char kNet[] = NET_BINARY;
// Debian puts binkd in /usr/sbin.
constexpr char kToolPath[] = "/usr/local/bin:/usr/bin:/bin:/usr/local/sbin:/usr/sbin:/sbin";
constexpr char kShare[] = "Share this question with every board of the network (Y/N)? ";

struct Outcome {
  int code = -1;
  std::string out, err;
};

bool OnToolPath(const std::string& name) {
  std::stringstream dirs(kToolPath);
  for (std::string dir; std::getline(dirs, dir, ':');)
    if (access((dir + "/" + name).c_str(), X_OK) == 0) return true;
  return false;
}

// One message of read.sh's listing.
struct Listed {
  std::string head;  // "#3  [SENT TYPEECHO]  written ..."
  std::string from, subject;
  std::vector<std::string> kludges;  // without "^A", MSGID without read.sh's CRC note
  int64_t written = 0;               // DateWritten as the tosser took it from the packet, 0 unread

  bool Has(std::string_view prefix) const {
    for (const std::string& k : kludges)
      if (k.starts_with(prefix)) return true;
    return false;
  }
  std::string Kludge(std::string_view prefix) const {
    for (const std::string& k : kludges)
      if (k.starts_with(prefix)) return k.substr(prefix.size());
    return "";
  }
};

// The message of that subject, or an empty one.
Listed BySubject(const std::vector<Listed>& area, std::string_view subject) {
  for (const Listed& m : area)
    if (m.subject == subject) return m;
  return {};
}

std::vector<Listed> ParseListing(const std::string& text) {
  std::vector<Listed> messages;
  std::stringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("#")) {
      messages.emplace_back();
      messages.back().head = line;
      std::tm t{};
      const size_t at = line.find("written ");
      if (at != std::string::npos && strptime(line.c_str() + at + 8, "%Y-%m-%d %H:%M:%S", &t))
        messages.back().written = int64_t(timegm(&t));
    } else if (messages.empty()) {
      continue;
    } else if (line.starts_with("  From: ")) {
      messages.back().from = line.substr(8);
    } else if (line.starts_with("  Subj: ")) {
      messages.back().subject = line.substr(8);
    } else if (line.starts_with("  ^A")) {
      std::string kludge = line.substr(4);
      if (kludge.starts_with("MSGID: ")) kludge = kludge.substr(0, kludge.find("  (header"));
      messages.back().kludges.push_back(kludge);
    }
  }
  return messages;
}

// Two boards, A (21:1/100, the echo's hub) and B (21:1/101), under a directory of
// this test on a pair of ports free when it starts, and a door directory for each.
class FtnE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"binkd", "crashmail", "python3", "ss", "flock", "timeout"}) {
      if (!OnToolPath(tool)) GTEST_SKIP() << tool << " is not installed (tools/install-deps.sh test installs it)";
    }
    {
      // Both held at once, so the two differ.
      harness::Listener first, second;
      ports_ = {first.Port(), second.Port()};
    }
    Outcome setup = Script("setup.sh", {});
    ASSERT_EQ(setup.code, 0) << setup.out << setup.err;
    WriteConfig(doorA_, "21:1/100", "A", "Board A");
    WriteConfig(doorB_, "21:1/101", "B", "Board B");
  }

  std::string Tree(char board) const { return base_.Path() + "/" + board; }
  const TempDir& DoorOf(char board) const { return board == 'A' ? doorA_ : doorB_; }

  void WriteConfig(const TempDir& door, const std::string& address, const char* board, const std::string& name) {
    const std::string tree = base_.Path() + "/" + board;
    door.Write("BALLOTRA.CFG", harness::kNoExitDelay +
                                   "MultipleAnswers No\r\nAllowAnonymous No\r\nAnswerAdding Never\r\n"
                                   "MultipleAdds Never\r\nNetworkSecurity 10\r\n"
                                   "NetworkAddress " +
                                   address + "\r\nNetworkArea BALLOTRA\r\nNetworkBase " + tree +
                                   "/msgbase/ballotra\r\nNetworkOutbound " + tree + "/netout\r\nNetworkName " + name +
                                   "\r\n");
  }

  std::map<std::string, std::string> Env(std::map<std::string, std::string> more = {}) const {
    more.emplace("PATH", kToolPath);
    more.emplace("BASE", base_.Path());
    more.emplace("PORT_A", std::to_string(ports_[0]));
    more.emplace("PORT_B", std::to_string(ports_[1]));
    more.emplace("TZ", "UTC");
    return more;
  }

  Outcome Run(const TempDir& cwd, const std::string& path, const std::vector<std::string>& args,
              const std::map<std::string, std::string>& env, int timeoutMs = 90000) const {
    Door program(cwd);
    program.StartProgram(path, args, harness::Line::kPipe, env);
    Outcome run;
    run.code = program.Wait(timeoutMs);
    run.out = program.Sent();
    run.err = program.Stderr();
    return run;
  }

  Outcome Script(const std::string& name, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env = {}) const {
    std::vector<std::string> all{std::string(kScripts) + "/" + name};
    all.insert(all.end(), args.begin(), args.end());
    return Run(base_, "/bin/bash", all, Env(env));
  }

  // One round of mail: the door's packets tossed on both boards, one binkp session,
  // both tossed.
  void Exchange() {
    Outcome round = Script("exchange.sh", {}, {{"TIMEOUT", "30"}});
    ASSERT_EQ(round.code, 0) << round.out << round.err;
  }

  void Net(char board, const std::string& command) {
    const TempDir& door = DoorOf(board);
    Outcome run = Run(door, kNet, {command, "--dir", door.Path()}, {});
    ASSERT_EQ(run.code, 0) << "ballotra-net " << command << " on " << board << ":\n" << run.out << run.err;
  }

  std::vector<Listed> Area(char board) const {
    Outcome listing = Script("read.sh", {std::string(1, board)});
    EXPECT_EQ(listing.code, 0) << listing.err;
    return ParseListing(listing.out);
  }

  // Each question of ballotra-report's JSON on one line, through python3's own
  // parser: text, voters, votes per answer, gid, origin, the boards counted.
  std::string Totals(char board) const {
    const TempDir& door = DoorOf(board);
    Outcome report = Run(door, REPORT_BINARY, {"--format", "json"}, {{"TZ", "UTC"}});
    EXPECT_EQ(report.code, 0) << report.err;
    door.Write("report.json", report.out);
    Outcome parsed = Run(door, "/bin/sh",
                         {"-c",
                          "python3 -c 'import json,sys\n"
                          "for q in json.load(open(sys.argv[1]))[\"questions\"]:\n"
                          "  print(q[\"text\"], q[\"voters\"], [a[\"votes\"] for a in q[\"answers\"]],"
                          " q.get(\"gid\"), q.get(\"origin\"), q.get(\"boards\"))' report.json"},
                         {{"PATH", kToolPath}});
    EXPECT_EQ(parsed.code, 0) << report.out << parsed.err;
    return parsed.out;
  }

  // A caller's session on a board: keys typed as the cues come, then Q at the menu.
  void Session(char board, const std::string& name, std::initializer_list<harness::Step> steps) {
    const TempDir& door = DoorOf(board);
    door.Write("DOOR.SYS", harness::DoorSys(Caller{.name = name}));
    Door session(door);
    session.Start({"-NAD"});
    ASSERT_TRUE(session.WaitFor(kMenuPrompt));
    ASSERT_TRUE(Play(session, steps));
    ASSERT_TRUE(session.WaitFor(kMenuPrompt));
    session.Type("Q");
    EXPECT_EQ(session.Wait(), 0);
  }

  void Vote(char board, const std::string& name, const std::string& answer) {
    Session(board, name,
            {{"", "V"},
             {"Best pizza?", ""},
             {"Enter answer number", answer + "\r"},
             {"PEOPLE WHO VOTED", ""},
             {kPause, "\r"},
             {"You have voted on all the questions", ""},
             {kPause, "\r"}});
  }

  TempDir base_, doorA_, doorB_;
  std::vector<int> ports_;
};

// The network on its own, as a board's tosser and mailer see it: messages posted
// on A and a packet left in B's door outbound cross in one session, each with its
// kludges, and the tossers add SEEN-BY and PATH.
TEST_F(FtnE2eTest, MessagesCrossBothWaysInOneSession) {
  Outcome post = Script("post.sh", {"A", "Hello from A", "First line"}, {{"PID", "ftn-test 1"}});
  ASSERT_EQ(post.code, 0) << post.out << post.err;
  // A second toss on A right after: its packet for B must not take the first's name.
  post = Script("post.sh", {"A", "Again from A", "Next line"});
  ASSERT_EQ(post.code, 0) << post.out << post.err;
  const std::string b = Tree('B');
  Outcome packet = Run(base_, "/usr/bin/env", {"python3",     std::string(kScripts) + "/pkt.py",
                                               "post",        b + "/netout",
                                               "--area",      "BALLOTRA",
                                               "--from-addr", "21:1/101",
                                               "--to-addr",   "21:1/101",
                                               "--from",      "Door B",
                                               "--subject",   "From B's outbound",
                                               "--body",      "Second",
                                               "--origin",    "Board B",
                                               "--pid",       "ftn-test 2",
                                               "--msgid-seq", b + "/data/msgid.seq"},
                       Env());
  ASSERT_EQ(packet.code, 0) << packet.err;

  Exchange();

  std::vector<Listed> onB = Area('B'), onA = Area('A');
  ASSERT_EQ(onB.size(), 3u);
  ASSERT_EQ(onA.size(), 3u);
  EXPECT_EQ(BySubject(onB, "Again from A").Kludge("PATH: "), "1/100 101");
  const Listed fromA = BySubject(onB, "Hello from A");
  EXPECT_TRUE(fromA.Kludge("MSGID: ").starts_with("21:1/100 ")) << fromA.Kludge("MSGID: ");
  EXPECT_EQ(fromA.Kludge("PID: "), "ftn-test 1");
  EXPECT_EQ(fromA.Kludge("CHRS: "), "UTF-8 4");
  EXPECT_EQ(fromA.Kludge("SEEN-BY: "), "1/100 101");
  EXPECT_EQ(fromA.Kludge("PATH: "), "1/100 101");
  EXPECT_NE(fromA.head.find("SENT"), std::string::npos);
  EXPECT_EQ(fromA.head.find("LOCAL"), std::string::npos) << "tossed in, not written here";

  const Listed fromB = BySubject(onA, "From B's outbound");
  EXPECT_EQ(fromB.Kludge("PID: "), "ftn-test 2");
  EXPECT_EQ(fromB.Kludge("PATH: "), "1/101 100");
  EXPECT_TRUE(fromB.Kludge("MSGID: ").starts_with("21:1/101 ")) << fromB.Kludge("MSGID: ");
  EXPECT_EQ(BySubject(onB, "From B's outbound").Kludge("MSGID: "), fromB.Kludge("MSGID: "));
  EXPECT_TRUE(std::filesystem::is_empty(b + "/netout")) << "the tosser takes the packets it tossed";
}

// A question shared on A is answered by callers of both boards; after the
// exchanges both boards show every vote, and the area holds the poll messages as
// the tossers carried them.
TEST_F(FtnE2eTest, AQuestionSharedOnOneBoardIsAnsweredOnBoth) {
  if (!*kNet) GTEST_SKIP() << "ballotra-net is not part of this build";
  Session('A', "Jane Doe",
          {{"", "A"},
           {"Add A Question", "1"},
           {kShare, "YBest pizza?\rMargherita\rFunghi\r\r"},
           {"save this new question", "Y"}});
  ASSERT_EQ(doorA_.Read("BALLOTRA.QST").value_or("").size(), 610u);

  // A's news to B: export, A's tosser, the session, B's tosser, B's import.
  Net('A', "run");
  ASSERT_FALSE(std::filesystem::is_empty(Tree('A') + "/netout")) << "ballotra-net export wrote no packet";
  Exchange();
  Net('B', "run");
  ASSERT_EQ(doorB_.Read("BALLOTRA.QST").value_or("").size(), 610u) << "the question did not reach B";

  Vote('B', "Ann Able", "1");
  Vote('B', "Bob Baker", "2");
  Vote('A', "Cat Carter", "1");

  // B's votes to A, and A's to B in the round after.
  Net('B', "run");
  Exchange();
  Net('A', "run");
  Exchange();
  Net('B', "run");

  const std::string totalsA = Totals('A'), totalsB = Totals('B');
  EXPECT_EQ(totalsA, totalsB);
  EXPECT_TRUE(totalsA.starts_with("Best pizza? 3 [2, 1] 21:1/100#")) << totalsA;
  EXPECT_TRUE(totalsA.ends_with(" 21:1/100 2\n")) << "origin A, both boards counted: " << totalsA;

  // B's tosser brought A's messages into B's base: the question and A's tally.
  std::vector<Listed> onB = Area('B');
  int questions = 0, talliesOfA = 0, talliesOfB = 0;
  for (const Listed& m : onB) {
    SCOPED_TRACE(m.head + " " + m.subject);
    EXPECT_TRUE(m.Has("MSGID: ") && m.Has("PID: ") && m.Has("CHRS: ")) << "MSGID, PID and CHRS on every message";
    // The JAM base keeps the board's local time: a day either way.
    EXPECT_LT(std::abs(m.written - harness::NowSeconds()), 86400 + 3600) << "the packet's date";
    const std::string machine = m.Kludge("BALLOTRA: ");
    ASSERT_FALSE(machine.empty()) << "no BALLOTRA line";
    const bool ofA = m.Kludge("MSGID: ").starts_with("21:1/100 ");
    if (ofA) {
      EXPECT_EQ(m.Kludge("PATH: "), "1/100 101") << "not carried by A's and B's tossers";
      EXPECT_EQ(m.head.find("LOCAL"), std::string::npos);
    }
    if (machine.find(" QUESTION ") != std::string::npos) {
      ++questions;
      EXPECT_TRUE(ofA);
      EXPECT_EQ(m.subject, "Poll: Best pizza?");
      EXPECT_TRUE(m.Has("BALLOTRA-T: ") && m.Has("BALLOTRA-A: ")) << "text and answers";
    } else if (machine.find(" TALLY ") != std::string::npos) {
      ++(ofA ? talliesOfA : talliesOfB);
      EXPECT_EQ(m.subject, "Votes: Best pizza?");
      EXPECT_TRUE(m.Has("BALLOTRA-V: ")) << "the numbers";
    }
  }
  EXPECT_EQ(questions, 1);
  EXPECT_GE(talliesOfA, 1);
  EXPECT_GE(talliesOfB, 1);
  // A's base has B's tally, carried the other way.
  bool tallyOfBOnA = false;
  for (const Listed& m : Area('A'))
    if (m.Kludge("MSGID: ").starts_with("21:1/101 ") && m.Kludge("BALLOTRA: ").find(" TALLY ") != std::string::npos)
      tallyOfBOnA = m.Kludge("PATH: ") == "1/101 100";
  EXPECT_TRUE(tallyOfBOnA);

  // Another round moves nothing new and changes no total.
  Net('A', "run");
  Exchange();
  Net('B', "run");
  Net('A', "run");
  EXPECT_EQ(Totals('A'), totalsA);
  EXPECT_EQ(Totals('B'), totalsA);
}

}  // namespace
