// ballotra-net as a sysop's tosser hook runs it: the real binary in door
// directories of two boards, their echo area's JAM bases written by offsets, and
// the packets each board hands its tosser read back by offsets and tossed into the
// other's base as the tosser would.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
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

// A board's door directory: its configuration, its area's JAM base and outbound,
// and its data files in the directory or, with DoorDir data, in data/.
struct Board {
  TempDir dir;
  std::string address, name;
  std::string base = dir.PathOf("msgbase/ballotra");
  std::string outbound = dir.PathOf("outbound");
  std::string data;  // "" or "data/"
  Board(std::string addressText, std::string boardName, const std::string& extraConfig = "")
      : address(std::move(addressText)), name(std::move(boardName)) {
    std::filesystem::create_directories(dir.PathOf("msgbase"));
    std::filesystem::create_directories(outbound);
    if (extraConfig.find("DoorDir data") != std::string::npos) {
      data = "data/";
      std::filesystem::create_directories(dir.PathOf("data"));
    }
    dir.Write("BALLOTRA.CFG", "NetworkAddress " + address + "\r\nNetworkArea BALLOTRA\r\nNetworkBase " + base +
                                  "\r\nNetworkOutbound " + outbound + "\r\nNetworkName " + name + "\r\n" + extraConfig);
  }
  std::string PathOf(const std::string& file) const { return dir.PathOf(data + file); }
  std::optional<std::string> Read(const std::string& file) const { return dir.Read(data + file); }
  void Write(const std::string& file, const std::string& bytes) const { dir.Write(data + file, bytes); }
  std::string Qst() const { return Read("BALLOTRA.QST").value_or(""); }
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
  board.Write("BALLOTRA.QST", question.Bytes());
  board.Write("BALLOTRA.NET", "BALLOTRA.NET 1\nboard " + board.address + "\nserial 2\nquestion " + board.address +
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

// A small tmpfs of the test's own at `at`, mounted in a mount namespace of the
// test's so that nothing outlives it; false where the test may not mount.
bool MountSmallDisk(const std::string& at) {
  return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         ::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=64k,mode=0755") == 0;
}

// Fills the disk under dir with one-page files, then takes `room` of them away:
// room for that many pages, the disk full past them.
void Fill(const std::string& dir, int room) {
  const std::string page(4096, 'f');
  std::vector<std::string> whole;
  for (int i = 0;; ++i) {
    const std::string path = dir + "/FILLER" + std::to_string(i);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) break;
    const bool written = ::write(fd, page.data(), page.size()) == ssize_t(page.size());
    ::close(fd);
    if (!written) break;
    whole.push_back(path);
  }
  for (int i = 0; i < room && size_t(i) < whole.size(); ++i) ::unlink(whole[size_t(i)].c_str());
}

// The data directory moved onto a small disk, filled but for `room` pages.
bool OntoAFullDisk(Board& b, int room) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& entry : std::filesystem::directory_iterator(b.dir.PathOf("data")))
    files.emplace_back(entry.path().filename().string(),
                       b.dir.Read("data/" + entry.path().filename().string()).value());
  if (!MountSmallDisk(b.dir.PathOf("data"))) return false;
  for (const auto& [name, bytes] : files) b.Write(name, bytes);
  Fill(b.dir.PathOf("data"), room);
  return true;
}

// Makes room again: the fillers gone.
void Empty(const std::string& dir) {
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.path().filename().string().starts_with("FILLER")) std::filesystem::remove(entry.path());
}

// A board's data directory unmounted (when it is a mount) before the board goes.
struct Unmounting {
  const Board& board;
  ~Unmounting() { ::umount2(board.dir.PathOf("data").c_str(), MNT_DETACH); }
};

void MakeDirectory(const Board& b, const std::string& file) {
  std::filesystem::remove_all(b.PathOf(file));
  std::filesystem::create_directory(b.PathOf(file));
}

// text against a pattern whose '*' stands for any run of bytes but a line's end.
bool Matches(const std::string& text, const std::string& pattern) {
  const size_t star = pattern.find('*');
  if (star == std::string::npos) return text == pattern;
  const std::string head = pattern.substr(0, star), tail = pattern.substr(star + 1);
  return text.size() >= head.size() + tail.size() && text.starts_with(head) && text.ends_with(tail) &&
         text.substr(head.size(), text.size() - head.size() - tail.size()).find('\n') == std::string::npos;
}

// A file of a board that cannot be used or written: one line on standard error,
// naming the file, why, and what it means for the run; exit status 1; the data
// files left as they were. Once the fault is mended the same command goes through,
// and A's question reaches B with its totals once, however often it was sent.
TEST(NetE2eTest, AFailedWriteLeavesTheFilesOldAndNamesTheFile) {
  struct Case {
    const char* what;
    bool onA;                           // A's export of its new question; else B's import of it
    const char* command;                // on that board
    std::function<bool(Board&)> spoil;  // false: not to be done here
    std::function<void(Board&)> mend;
    std::function<std::string(const Board&)> says;  // standard error, '*' any run of a line
  } cases[] = {
      {"a directory where the question file should be", false, "import",
       [](Board& b) { return MakeDirectory(b, "BALLOTRA.QST"), true; },
       [](Board& b) { std::filesystem::remove_all(b.PathOf("BALLOTRA.QST")); },
       [](const Board& b) {
         return "ballotra-net: unable to open " + b.PathOf("BALLOTRA.QST") + ": Is a directory; nothing imported\n";
       }},
      {"a question file that ends before its size", true, "status",
       [](Board& b) {
         // sysfs: 4096 bytes by its size, a few when read.
         const char* file = "/sys/kernel/address_bits";
         if (::access(file, R_OK) != 0) return false;
         std::filesystem::remove(b.PathOf("BALLOTRA.QST"));
         std::filesystem::create_symlink(file, b.PathOf("BALLOTRA.QST"));
         return true;
       },
       [](Board& b) { std::filesystem::remove(b.PathOf("BALLOTRA.QST")); },
       [](const Board& b) {
         return "ballotra-net: unable to read " + b.PathOf("BALLOTRA.QST") +
                ": the file ends at byte *, before byte 3660; nothing shown\n";
       }},
      {"a directory where BALLOTRA.NET should be", true, "export",
       [](Board& b) { return MakeDirectory(b, "BALLOTRA.NET"), true; },
       [](Board& b) { std::filesystem::remove_all(b.PathOf("BALLOTRA.NET")); },
       [](const Board& b) {
         return "ballotra-net: unable to use " + b.PathOf("BALLOTRA.NET") + ": not a regular file; nothing sent\n";
       }},
      {"a file where the outbound should be", true, "export",
       [](Board& b) {
         std::filesystem::remove_all(b.outbound);
         b.dir.Write("outbound", "not a directory");
         return true;
       },
       [](Board& b) {
         std::filesystem::remove(b.outbound);
         std::filesystem::create_directory(b.outbound);
       },
       [](const Board& b) {
         return "ballotra-net: unable to write the packet " + b.outbound + "/*.pkt: Not a directory; nothing sent\n";
       }},
      {"a directory in the way of the new question file", false, "import",
       [](Board& b) { return MakeDirectory(b, "BALLOTRA.NQS"), true; },
       [](Board& b) { std::filesystem::remove_all(b.PathOf("BALLOTRA.NQS")); },
       [](const Board& b) {
         return "ballotra-net: unable to write " + b.PathOf("BALLOTRA.NQS") + ": Is a directory; nothing imported\n";
       }},
      {"a directory in the way of the new user file", false, "import",
       [](Board& b) { return MakeDirectory(b, "BALLOTRA.NUS"), true; },
       [](Board& b) { std::filesystem::remove_all(b.PathOf("BALLOTRA.NUS")); },
       [](const Board& b) {
         return "ballotra-net: unable to write " + b.PathOf("BALLOTRA.NUS") + ": Is a directory; nothing imported\n";
       }},
      {"a directory in the way of the new BALLOTRA.NET", false, "import",
       [](Board& b) { return MakeDirectory(b, "BALLOTRA.NNT"), true; },
       [](Board& b) { std::filesystem::remove_all(b.PathOf("BALLOTRA.NNT")); },
       [](const Board& b) {
         return "ballotra-net: unable to write " + b.PathOf("BALLOTRA.NNT") + ": Is a directory; nothing imported\n";
       }},
      {"a full disk after the packet went out", true, "export", [](Board& b) { return OntoAFullDisk(b, 0); },
       [](Board& b) { Empty(b.dir.PathOf("data")); },
       [](const Board& b) {
         return "ballotra-net: unable to write " + b.PathOf("BALLOTRA.NET") +
                ": No space left on device; the next export sends the same again\n";
       }},
      {"a full disk with room for the new files, not for the commit's marker", false, "import",
       [](Board& b) { return OntoAFullDisk(b, 3); }, [](Board& b) { Empty(b.dir.PathOf("data")); },
       [](const Board& b) {
         return "ballotra-net: unable to put the new data files in place in " + b.dir.PathOf("data") +
                ": BALLOTRA.PCK: No space left on device; nothing imported\n";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Board a("21:1/100", "Alpha BBS", "DoorDir data\r\n"), b("21:1/200", "Beta BBS", "DoorDir data\r\n");
    ftn::JamBase baseA(a.base), baseB(b.base);
    Unmounting unmountA{a}, unmountB{b};
    ShareQuestion(a, testrec::Question{.votes = {3, 1, 0}, .voters = 4});
    b.Write("BALLOTRA.QST", "");
    b.Write("BALLOTRA.USR", testrec::UserBytes("Jane Doe"));
    if (!c.onA) {
      ASSERT_EQ(Net(a, {"export"}).code, 0);
      Toss(a, {&baseA, &baseB});
    }
    Board& on = c.onA ? a : b;
    std::map<std::string, std::string> before;
    for (const char* file : {"BALLOTRA.QST", "BALLOTRA.NET", "BALLOTRA.USR"})
      if (std::optional<std::string> bytes = on.Read(file)) before[file] = *bytes;
    if (!c.spoil(on)) {
      std::printf("  not here: %s\n", c.what);
      continue;
    }
    Outcome run = Net(on, {c.command});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(Matches(run.err, c.says(on))) << run.err;
    EXPECT_EQ(run.out, "");
    c.mend(on);
    for (const auto& [file, bytes] : before) {
      if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(on.PathOf(file)))) {
        std::filesystem::remove_all(on.PathOf(file));
        on.Write(file, bytes);
      }
      EXPECT_EQ(on.Read(file), bytes) << file;
    }
    for (const char* file : {"BALLOTRA.NQS", "BALLOTRA.NUS", "BALLOTRA.NNT", "BALLOTRA.PCK"})
      EXPECT_FALSE(std::filesystem::exists(on.PathOf(file))) << file;

    Outcome again = Net(on, {c.command});
    EXPECT_EQ(again.code, 0) << again.err;
    EXPECT_EQ(again.err, "");
    if (c.onA) {
      if (std::string(c.command) != "export") {
        EXPECT_EQ(Net(a, {"export"}).code, 0);
      }
      // Sent twice after a note that failed: the same MSGIDs, which B takes once.
      Toss(a, {&baseA, &baseB});
      Outcome imported = Net(b, {"import"});
      EXPECT_EQ(imported.code, 0) << imported.err;
    }
    ASSERT_EQ(b.Qst().size(), 610u);
    EXPECT_EQ(Votes(b.Qst(), 0, 3), (std::vector<uint16_t>{3, 1, 0}));
    EXPECT_EQ(Voters(b.Qst(), 0), 4);
    EXPECT_EQ(Net(a, {"export"}).out, "export: nothing to send\n");
  }
}

// A door holding the question file past the wait: the run gives up, changes
// nothing and says so.
TEST(NetE2eTest, ADoorHoldingTheQuestionFileIsWaitedForThenTold) {
  Board a("21:1/100", "Alpha BBS");
  ShareQuestion(a, testrec::Question{});
  const std::string net = a.Read("BALLOTRA.NET").value_or("");
  int fd = ::open(a.PathOf("BALLOTRA.QST").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);
  Outcome run = Net(a, {"export"});
  ::close(fd);
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.err,
            "ballotra-net: " + a.PathOf("BALLOTRA.QST") + " stayed held by a door for 20 seconds; nothing sent\n");
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(a.Read("BALLOTRA.NET"), net);
  EXPECT_EQ(Packets(a).size(), 0u);
}

// BALLOTRA.NET names the board it belongs to: set on the first run when it
// names none, and a file of another board's address is refused, not sent as this
// board's.
TEST(NetE2eTest, BallotraNetBelongsToOneBoard) {
  Board b("21:1/200", "Beta BBS");
  b.Write("BALLOTRA.NET", "BALLOTRA.NET 1\nboard -\nend\n");
  EXPECT_EQ(Net(b, {"import"}).code, 0);
  EXPECT_NE(b.Read("BALLOTRA.NET").value_or("").find("\nboard 21:1/200\n"), std::string::npos)
      << b.Read("BALLOTRA.NET").value_or("");

  Board moved("21:1/300", "Moved BBS");
  ShareQuestion(moved, testrec::Question{});
  const std::string net = moved.Read("BALLOTRA.NET").value_or("");
  moved.dir.Write("BALLOTRA.CFG", moved.dir.Read("BALLOTRA.CFG").value().replace(15, 8, "21:1/301"));
  for (const char* command : {"import", "export"}) {
    Outcome run = Net(moved, {command});
    EXPECT_EQ(run.code, 1) << command;
    EXPECT_EQ(run.err, "ballotra-net: " + moved.PathOf("BALLOTRA.NET") +
                           " is of board 21:1/300, not of NetworkAddress 21:1/301 (the address changed, or the files "
                           "are another board's); " +
                           (command[0] == 'i' ? "nothing imported" : "nothing sent") + "\n");
  }
  EXPECT_EQ(moved.Read("BALLOTRA.NET"), net);
  EXPECT_EQ(Packets(moved).size(), 0u);
  Outcome status = Net(moved, {"status"});
  EXPECT_EQ(status.code, 0);
  EXPECT_NE(status.out.find("\nBALLOTRA.NET is of board 21:1/300: import and export refuse it"), std::string::npos)
      << status.out;
}

}  // namespace
