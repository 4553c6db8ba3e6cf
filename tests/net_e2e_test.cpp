// ballotra-net as a sysop's tosser hook runs it: the real binary in door
// directories of two boards, their echo area's JAM bases written by offsets, and
// the packets each board hands its tosser read back by offsets and tossed into the
// other's base as the tosser would.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "testing/record_bytes.h"
#include "testing/text_count.h"
#include "tests/ftn_bytes.h"
#include "tests/harness.h"

namespace {

using harness::TempDir;
using testrec::U16At;

struct Outcome {
  int code = -1;
  std::string out, err;
};

// A board's door directory: its configuration, its area's JAM base and outbound.
struct Board {
  TempDir dir;
  std::string address, name;
  std::string base = dir.PathOf("msgbase/ballotra");
  std::string outbound = dir.PathOf("outbound");
  Board(std::string addressText, std::string boardName, const std::string& extraConfig = "")
      : address(std::move(addressText)), name(std::move(boardName)) {
    std::filesystem::create_directories(dir.PathOf("msgbase"));
    std::filesystem::create_directories(outbound);
    dir.Write("BALLOTRA.CFG", "NetworkAddress " + address + "\r\nNetworkArea BALLOTRA\r\nNetworkBase " + base +
                                  "\r\nNetworkOutbound " + outbound + "\r\nNetworkName " + name + "\r\n" + extraConfig);
  }
  std::string Qst() const { return dir.Read("BALLOTRA.QST").value_or(""); }
};

Outcome Net(const TempDir& dir, const std::vector<std::string>& args) {
  harness::Door program(dir);
  program.StartProgram(NET_BINARY, args, harness::Line::kPipe, {{"TZ", "UTC"}});
  program.CloseInput();
  Outcome run;
  run.code = program.Wait(30000);
  run.out = program.Stdout();
  run.err = program.Stderr();
  return run;
}
Outcome Net(const Board& board, const std::vector<std::string>& args) { return Net(board.dir, args); }

std::vector<std::string> Packets(const Board& board) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(board.outbound))
    if (entry.path().extension() == ".pkt") names.push_back(entry.path().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Tosses every packet waiting in from's outbound into the bases given (the board's
// own, where the tosser puts its local posts too, and its link's), then takes it away.
void Toss(const Board& from, std::initializer_list<ftn::JamBase*> into) {
  for (const std::string& path : Packets(from)) {
    std::optional<ftn::Packet> packet = ftn::ParsePacket(ftn::ReadAll(path));
    ASSERT_TRUE(packet) << path;
    for (const ftn::PacketMessage& m : packet->messages)
      for (ftn::JamBase* base : into) base->Add(ftn::Tossed(m, from.address));
    std::filesystem::remove(path);
  }
}

void WriteKey(const TempDir& dir, mode_t mode) {
  dir.Write("net.key", "a shared secret of the network\n");
  ::chmod(dir.PathOf("net.key").c_str(), mode);
}

// A's question as the door shares it: in the question file and in BALLOTRA.NET,
// not yet sent.
void ShareQuestion(const Board& board, const testrec::Question& question) {
  board.dir.Write("BALLOTRA.QST", question.Bytes());
  board.dir.Write("BALLOTRA.NET", "BALLOTRA.NET 1\nboard " + board.address + "\nserial 2\nquestion " + board.address +
                                      "#1 " + board.address + " 0 live 0 0 0 0 0\nend\n");
}

std::vector<uint16_t> Votes(const std::string& qst, int record, int answers) {
  std::vector<uint16_t> votes;
  for (int i = 0; i < answers; ++i) votes.push_back(U16At(qst, size_t(record) * 610 + 537 + 2 * size_t(i)));
  return votes;
}
uint16_t Voters(const std::string& qst, int record) { return U16At(qst, size_t(record) * 610 + 567); }

TEST(NetE2eTest, UsageErrorsAndHelp) {
  TempDir dir;
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* says;
  } cases[] = {
      {{}, 2, "which command"},
      {{"toss"}, 2, "unknown command toss"},
      {{"import", "--frobnicate"}, 2, "unknown option --frobnicate"},
      {{"import", "export"}, 2, "one command at a time"},
      {{"import", "--dir"}, 2, "--dir needs a value"},
      {{"import", "--dir="}, 2, "--dir needs a value"},
      {{"import", "--dir", dir.PathOf("nowhere")}, 1, "cannot enter the directory"},
  };
  for (const Case& c : cases) {
    Outcome run = Net(dir, c.args);
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(run.code, c.code);
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
  Outcome help = Net(dir, {"status", "--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_TRUE(help.out.starts_with("Usage: ballotra-net import|export|run|status")) << help.out;
  Outcome version = Net(dir, {"--version"});
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out, "ballotra-net (ballotra) " BALLOTRA_VERSION "\n");
  EXPECT_EQ(dir.Files(), std::vector<std::string>{}) << "asking touched a file";
}

TEST(NetE2eTest, OffUnlessAllFourKeywordsAreSetAndBadSettingsAreNamed) {
  TempDir dir;
  dir.Write("BALLOTRA.CFG", "NetworkAddress 21:1/100\r\nNetworkArea BALLOTRA\r\nNetworkBase /tmp/x\r\n");
  for (const char* command : {"import", "export", "run"}) {
    Outcome run = Net(dir, {command});
    EXPECT_EQ(run.code, 1) << command;
    EXPECT_NE(run.err.find("network polls are off"), std::string::npos) << run.err;
  }
  Outcome status = Net(dir, {"status"});
  EXPECT_EQ(status.code, 0);
  EXPECT_NE(status.out.find("network polls are off"), std::string::npos) << status.out;
  EXPECT_FALSE(dir.Exists("BALLOTRA.QST"));

  struct Case {
    const char* what;
    std::string config;
    const char* says;
  } cases[] = {
      {"an address with a domain", "NetworkAddress 21:1/100@fsxnet\r\n", "NetworkAddress 21:1/100@fsxnet: not an FTN"},
      {"net 0", "NetworkAddress 21:0/100\r\n", "NetworkAddress 21:0/100: not an FTN"},
      {"a key others can read", "NetworkAddress 21:1/100\r\nNetworkKey net.key\r\n", "NetworkKey net.key: "},
      {"a missing key", "NetworkAddress 21:1/100\r\nNetworkKey none.key\r\n", "NetworkKey none.key: "},
  };
  WriteKey(dir, 0644);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.Write("BALLOTRA.CFG", c.config + "NetworkArea BALLOTRA\r\nNetworkBase " + dir.PathOf("b") +
                                  "\r\nNetworkOutbound " + dir.Path() + "\r\n");
    for (const char* command : {"import", "export", "status"}) {
      Outcome run = Net(dir, {command});
      EXPECT_EQ(run.code, 1) << command;
      EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
      EXPECT_EQ(testtext::Count(run.err, "\n"), 1u) << run.err;
    }
  }
}

// Two boards with a key: A's question and its callers' votes reach B; B's callers'
// votes come back to A; each board shows the sum, and nothing is sent or taken twice.
TEST(NetE2eTest, AQuestionAndTalliesGoRoundAndAddUp) {
  Board a("21:1/100", "Alpha BBS", "NetworkKey net.key\r\n"), b("21:1/200", "Beta BBS", "NetworkKey net.key\r\n");
  WriteKey(a.dir, 0600);
  WriteKey(b.dir, 0600);
  ftn::JamBase baseA(a.base), baseB(b.base);
  ShareQuestion(a, testrec::Question{.text = "Best colour?",
                                     .lines = {"Red", "Green", "Blue"},
                                     .answerCount = 3,
                                     .votes = {3, 1, 0},
                                     .voters = 4,
                                     .flags = testrec::kOneLine,
                                     .creator = "Sam Sysop"});

  Outcome exported = Net(a, {"export"});
  ASSERT_EQ(exported.code, 0) << exported.err;
  std::vector<std::string> packets = Packets(a);
  ASSERT_EQ(packets.size(), 1u);
  const std::string name = std::filesystem::path(packets[0]).filename().string();
  EXPECT_EQ(name.size(), 12u);
  EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), 8u) << name;
  std::optional<ftn::Packet> packet = ftn::ParsePacket(ftn::ReadAll(packets[0]));
  ASSERT_TRUE(packet);
  EXPECT_EQ(packet->type, 2);
  EXPECT_EQ(packet->capWord, 0x0001);
  EXPECT_EQ(packet->capValid, 0x0100);
  EXPECT_EQ(packet->origZone, 21);
  EXPECT_EQ(packet->origNet, 1);
  EXPECT_EQ(packet->origNode, 100);
  EXPECT_EQ(packet->destNode, 100);
  EXPECT_TRUE(packet->endsWithZero);
  ASSERT_GE(packet->messages.size(), 1u);
  for (const ftn::PacketMessage& m : packet->messages) {
    EXPECT_EQ(m.area, "BALLOTRA");
    EXPECT_EQ(m.from, "Alpha BBS");
    EXPECT_EQ(m.to, "All");
    EXPECT_TRUE(Kludge(m, "MSGID: ").starts_with("21:1/100 ")) << Kludge(m, "MSGID: ");
    EXPECT_EQ(Kludge(m, "MSGID: ").size(), 17u);
    EXPECT_EQ(Kludge(m, "CHRS: "), "CP437 2");
    EXPECT_EQ(Kludge(m, "TZUTC: "), "0000");
    EXPECT_TRUE(Kludge(m, "PID: ").starts_with("ballotra"));
    EXPECT_NE(Kludge(m, "BALLOTRA-MAC: "), "");
    EXPECT_EQ(m.origin, " * Origin: Alpha BBS (21:1/100)");
    // "DD Mon YY  HH:MM:SS" of the wall clock, in UTC here (TZ=UTC).
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char year[8];
    std::snprintf(year, sizeof year, "%02d", utc.tm_year % 100);
    ASSERT_EQ(m.dateTime.size(), 19u) << m.dateTime;
    EXPECT_EQ(m.dateTime.substr(7, 2), year) << m.dateTime;
    EXPECT_TRUE(m.tear.starts_with("--- ")) << m.tear;
  }
  EXPECT_NE(packet->messages[0].subject.find("Best colour?"), std::string::npos) << packet->messages[0].subject;
  EXPECT_NE(packet->messages[0].body.find("Best colour?"), std::string::npos);

  // Sent once: the next export has nothing.
  Outcome again = Net(a, {"export"});
  EXPECT_EQ(again.code, 0) << again.err;
  EXPECT_EQ(Packets(a).size(), 1u);

  Toss(a, {&baseA, &baseB});
  Outcome imported = Net(b, {"import"});
  ASSERT_EQ(imported.code, 0) << imported.err;
  EXPECT_EQ(imported.err, "");
  std::string qst = b.Qst();
  ASSERT_EQ(qst.size(), 610u);
  EXPECT_EQ(qst.substr(0, 13), std::string("Best colour?\0", 13));
  EXPECT_EQ(qst.substr(71, 4), std::string("Red\0", 4));
  EXPECT_EQ(Votes(qst, 0, 3), (std::vector<uint16_t>{3, 1, 0}));
  EXPECT_EQ(Voters(qst, 0), 4);
  EXPECT_EQ(uint8_t(qst[569]) & testrec::kAdd, 0) << "answers are added at the origin only";

  // B's own callers vote: 2 for Red, 1 for Blue.
  std::string voted = qst;
  for (auto [at, value] : {std::pair{537, 5}, {541, 1}, {567, 7}}) {
    voted[size_t(at)] = char(value);
    voted[size_t(at) + 1] = 0;
  }
  b.dir.Write("BALLOTRA.QST", voted);
  Outcome tally = Net(b, {"export"});
  ASSERT_EQ(tally.code, 0) << tally.err;
  ASSERT_EQ(Packets(b).size(), 1u);
  Toss(b, {&baseB, &baseA});

  // A takes B's tally and ignores its own messages that came back.
  Outcome back = Net(a, {"run"});
  ASSERT_EQ(back.code, 0) << back.err;
  EXPECT_EQ(back.err, "");
  qst = a.Qst();
  EXPECT_EQ(Votes(qst, 0, 3), (std::vector<uint16_t>{5, 1, 1}));
  EXPECT_EQ(Voters(qst, 0), 7);
  EXPECT_EQ(Packets(a).size(), 0u) << "A's own tally did not change";

  // Idempotent: nothing new to read, no file changes.
  const std::string netBefore = a.dir.Read("BALLOTRA.NET").value_or("");
  Outcome twice = Net(a, {"import"});
  EXPECT_EQ(twice.code, 0) << twice.err;
  EXPECT_EQ(a.Qst(), qst);
  EXPECT_EQ(a.dir.Read("BALLOTRA.NET").value_or(""), netBefore);
  Outcome bAgain = Net(b, {"run"});
  EXPECT_EQ(bAgain.code, 0) << bAgain.err;
  EXPECT_EQ(Votes(b.Qst(), 0, 3), (std::vector<uint16_t>{5, 1, 1}));
  EXPECT_EQ(Packets(b).size(), 0u);

  Outcome status = Net(a, {"status"});
  EXPECT_EQ(status.code, 0) << status.err;
  EXPECT_NE(status.out.find("21:1/100#1"), std::string::npos) << status.out;
  EXPECT_NE(status.out.find("Best colour?"), std::string::npos) << status.out;
  EXPECT_NE(status.out.find("21:1/200  \"Beta BBS\""), std::string::npos) << status.out;
  EXPECT_NE(status.out.find("waiting to be sent: 0"), std::string::npos) << status.out;
}

// Another board's tally message as a test changes it: the packet B exported.
struct Fixture {
  Board a{"21:1/100", "Alpha BBS"}, b{"21:1/200", "Beta BBS"};
  ftn::JamBase baseA{a.base}, baseB{b.base};
  std::vector<ftn::JamMessage> fromB;  // B's tally, as tossed

  void Prepare() {
    ShareQuestion(a, testrec::Question{.votes = {3, 1, 0}, .voters = 4});
    ASSERT_EQ(Net(a, {"export"}).code, 0);
    Toss(a, {&baseA, &baseB});
    ASSERT_EQ(Net(b, {"import"}).code, 0);
    std::string qst = b.Qst();
    qst[537] = char(4);  // one caller of B for the first answer
    qst[567] = char(5);
    b.dir.Write("BALLOTRA.QST", qst);
    ASSERT_EQ(Net(b, {"export"}).code, 0);
    for (const std::string& path : Packets(b)) {
      std::optional<ftn::Packet> packet = ftn::ParsePacket(ftn::ReadAll(path));
      ASSERT_TRUE(packet) << path;
      for (const ftn::PacketMessage& m : packet->messages) fromB.push_back(ftn::Tossed(m, b.address));
      std::filesystem::remove(path);
    }
    ASSERT_EQ(fromB.size(), 1u);
  }
};

TEST(NetE2eTest, DamagedAndForgedMessagesAreSkippedWithALineEach) {
  Fixture f;
  f.Prepare();
  ftn::JamMessage people = f.fromB[0];
  people.kludges = {"CHRS: CP437 2"};
  people.text = "Just chatting.\r";
  ftn::JamMessage damaged = f.fromB[0], forged = f.fromB[0], unnamed = f.fromB[0];
  for (std::string& k : damaged.kludges)
    if (k.starts_with("BALLOTRA-V:")) k = "BALLOTRA-V: 0 99999999";
  forged.msgid = "21:1/300 0000beef";
  unnamed.msgid = "21:1/200@fsxnet 0000beef";
  f.baseA.Add(people);
  const uint32_t damagedNumber = f.baseA.Add(damaged);
  const uint32_t forgedNumber = f.baseA.Add(forged);
  const uint32_t unnamedNumber = f.baseA.Add(unnamed);
  f.baseA.Add(f.fromB[0]);

  Outcome run = Net(f.a, {"import"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(testtext::Count(run.err, "\n"), 3u) << run.err;
  EXPECT_NE(run.err.find("message " + std::to_string(damagedNumber) + " of " + f.a.base + " skipped"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("message " + std::to_string(forgedNumber) + " of " + f.a.base +
                         " skipped: sent as 21:1/200 from 21:1/300 (its MSGID)\n"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("ballotra-net: message " + std::to_string(unnamedNumber) + " of " + f.a.base +
                         " skipped: its MSGID \"21:1/200@fsxnet 0000beef\" is not \"<address> <8 hex digits>\"\n"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(Votes(f.a.Qst(), 0, 3), (std::vector<uint16_t>{4, 1, 0})) << "only the good tally counts";
  EXPECT_EQ(Voters(f.a.Qst(), 0), 5);
}

TEST(NetE2eTest, ABusyBaseChangesNothing) {
  Fixture f;
  f.Prepare();
  f.baseA.Add(f.fromB[0]);
  const std::string qst = f.a.Qst(), net = f.a.dir.Read("BALLOTRA.NET").value_or("");
  // The tosser's hold: a write lock on byte 0 of the .jhr.
  int fd = ::open((f.a.base + ".jhr").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_len = 1;
  ASSERT_EQ(::fcntl(fd, F_SETLK, &lock), 0);
  Outcome run = Net(f.a, {"import"});
  ::close(fd);
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("stayed held"), std::string::npos) << run.err;
  EXPECT_EQ(f.a.Qst(), qst);
  EXPECT_EQ(f.a.dir.Read("BALLOTRA.NET").value_or(""), net);
  // Once the tosser is done, the same import takes it.
  EXPECT_EQ(Net(f.a, {"import"}).code, 0);
  EXPECT_EQ(Voters(f.a.Qst(), 0), 5);
}

// A file the program cannot use is named in one line on standard error, with
// what it means for the run, and the exit status says so.
TEST(NetE2eTest, FilesItCannotUseAreNamed) {
  struct Case {
    const char* what;
    std::function<void(Board&)> spoil;
    const char* command;
    int code;
    std::function<std::string(const Board&)> says;
  } cases[] = {
      {"a BALLOTRA.NET that does not parse",
       [](Board& b) { b.dir.Write("BALLOTRA.NET", "BALLOTRA.NET 1\ncolour red\nend\n"); }, "export", 1,
       [](const Board&) { return std::string("BALLOTRA.NET: line 2: "); }},
      {"no outbound directory", [](Board& b) { std::filesystem::remove_all(b.outbound); }, "export", 1,
       [](const Board& b) { return "ballotra-net: unable to write the packet " + b.outbound + "/"; }},
      {"a base that is no JAM base",
       [](Board& b) {
         for (const char* ext : {".jhr", ".jdt", ".jdx"}) b.dir.Write("msgbase/ballotra" + std::string(ext), "");
         b.dir.Write("msgbase/ballotra.jhr", std::string(1024, 'x'));
       },
       "import", 1, [](const Board& b) { return "ballotra-net: unable to read the message base " + b.base + ": "; }},
      {"a damaged message in the base",
       [](Board& b) {
         testjam::Base jam;
         jam.Add(testjam::Sample("00000001"));
         testjam::PutU32(jam.jhr, jam.headerAt[0] + testjam::kTxtLen, 99999);
         ASSERT_TRUE(jam.WriteFiles(b.base));
       },
       "import", 0, [](const Board& b) { return "ballotra-net: in " + b.base + ": message 1: "; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Board a("21:1/100", "Alpha BBS");
    ShareQuestion(a, testrec::Question{});
    c.spoil(a);
    Outcome run = Net(a, {c.command});
    EXPECT_EQ(run.code, c.code);
    EXPECT_NE(run.err.find(c.says(a)), std::string::npos) << run.err;
    EXPECT_EQ(testtext::Count(run.err, "\n"), 1u) << run.err;
    if (c.code != 0) {
      EXPECT_EQ(run.out, "");
    }
  }
}

TEST(NetE2eTest, RunBeforeTheTosserMadeTheBaseStillExports) {
  Board a("21:1/100", "Alpha BBS");
  ShareQuestion(a, testrec::Question{});
  const std::string net = a.dir.Read("BALLOTRA.NET").value_or("");
  Outcome run = Net(a, {"run"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find("no message base"), std::string::npos) << run.out;
  EXPECT_EQ(Packets(a).size(), 1u) << "the export still goes";
}

}  // namespace
