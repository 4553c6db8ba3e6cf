#include "network/jam.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <regex>

#include "network/message.h"
#include "testing/jam_bytes.h"
#include "testing/kit_test.h"

namespace {

using testjam::PutU32;

class JamTest : public kit::KitTest {
 protected:
  std::string BasePath() const { return fake.PathOf("ballotra"); }

  void Write(const testjam::Base& base) const { ASSERT_TRUE(base.WriteFiles(BasePath())); }

  kit::Status Read(uint32_t after = 0, size_t max = 1000, int waitMs = 0) {
    return net::ReadJamSince(BasePath(), after, max, waitMs, &read);
  }

  std::vector<uint32_t> Numbers() const {
    std::vector<uint32_t> numbers;
    for (const net::JamMessage& m : read.messages) numbers.push_back(m.number);
    return numbers;
  }

  net::JamRead read;
};

TEST_F(JamTest, TakesEveryFieldFromItsSubfieldAndTheTextFromTheJdt) {
  const std::string kNulInside("21:1/101 0000\0\x32\x62", 16);
  testjam::Base base(1);
  testjam::Message first = testjam::Sample("0000002a", "Best colour?\rRed\rGreen\r");
  first.subfields.push_back({testjam::kFtsKludge, "\x01TZUTC: 0100"});  // a writer that kept the ^A
  first.subfields.push_back({testjam::kMsgId, "21:1/999 ffffffff"});    // a second MSGID: the first counts
  base.Add(first);
  base.Add(
      {.attributes = testjam::kTypeEcho | testjam::kLocal, .subfields = {{testjam::kMsgId, kNulInside}}, .text = ""});
  Write(base);

  ASSERT_TRUE(Read());
  ASSERT_EQ(read.messages.size(), 2u);
  const net::JamMessage& m = read.messages[0];
  EXPECT_EQ(m.number, 1u);
  EXPECT_EQ(m.attributes, testjam::kTypeEcho | testjam::kSent);
  EXPECT_EQ(m.msgid, "21:1/100 0000002a");
  EXPECT_EQ(m.pid, "ballotra 3.2");
  EXPECT_EQ(m.subject, "Poll: Best colour?");
  EXPECT_EQ(m.from, "Sam Sysop");
  EXPECT_EQ(m.origin, "21:1/100");
  EXPECT_EQ(m.kludges,
            (std::vector<std::string>{"CHRS: CP437 2", "BALLOTRA: 1 QUESTION 21:1/100#7 3 21:1/100", "TZUTC: 0100"}));
  EXPECT_EQ(m.text, "Best colour?\rRed\rGreen\r");
  // Bytes as stored, a NUL inside included; no text at all is an empty one.
  EXPECT_EQ(read.messages[1].msgid, kNulInside);
  EXPECT_EQ(read.messages[1].attributes, testjam::kTypeEcho | testjam::kLocal);
  EXPECT_EQ(read.messages[1].text, "");
  EXPECT_EQ(read.last, 2u);
  EXPECT_EQ(read.highest, 2u);
  EXPECT_TRUE(read.skipped.empty());
}

// A base of three sound messages, then one thing damaged: which come out, and how
// many lines tell of one left out.
TEST_F(JamTest, LeavesOutADamagedMessageWithALineAndReadsTheRest) {
  using testjam::Base;
  const uint32_t kMax = uint32_t(net::kMaxMessageBytes);
  struct Case {
    const char* name;
    std::function<void(Base&)> damage;
    std::vector<uint32_t> numbers;
    const char* why;  // in the one skipped line; null: none
  };
  auto header = [](Base& b, size_t slot, size_t field, uint32_t v) { PutU32(b.jhr, b.headerAt[slot] + field, v); };
  auto index = [](Base& b, size_t slot, uint32_t v) { PutU32(b.jdx, Base::IndexAt(slot) + testjam::kHdrOffset, v); };
  const std::vector<Case> cases = {
      {"nothing", [](Base&) {}, {1, 2, 3}, nullptr},
      {"header past the .jhr's end", [&](Base& b) { index(b, 1, uint32_t(b.jhr.size())); }, {1, 3}, "outside"},
      {"header at the very end of 32 bits", [&](Base& b) { index(b, 1, 0xFFFFFFF0); }, {1, 3}, "outside"},
      {"header inside the base header", [&](Base& b) { index(b, 1, 100); }, {1, 3}, "outside"},
      {"header cut by the .jhr's end", [](Base& b) { b.jhr.resize(b.headerAt[2] + 40); }, {1, 2}, "outside"},
      {"subfields cut by the .jhr's end", [](Base& b) { b.jhr.resize(b.jhr.size() - 1); }, {1, 2}, "past the .jhr"},
      {"wrong header signature", [](Base& b) { b.jhr[b.headerAt[1] + 3] = 'X'; }, {1, 3}, "signature"},
      {"offset between two headers", [&](Base& b) { index(b, 1, uint32_t(b.headerAt[1] + 8)); }, {1, 3}, "signature"},
      {"huge SubfieldLen", [&](Base& b) { header(b, 1, testjam::kSubfieldLen, 0xFFFFFFF0); }, {1, 3}, "over the"},
      {"SubfieldLen past the end", [&](Base& b) { header(b, 2, testjam::kSubfieldLen, 60000); }, {1, 2}, "past"},
      {"subfield longer than SubfieldLen",
       [](Base& b) { PutU32(b.jhr, b.headerAt[1] + testjam::kHeaderBytes + 4, 0x7FFFFFFF); },
       {1, 3},
       "subfield 0"},
      {"last subfield one byte too long",
       [&](Base& b) {
         uint32_t length = testjam::GetU32(b.jhr, b.headerAt[1] + testjam::kSubfieldLen);
         header(b, 1, testjam::kSubfieldLen, length - 1);
       },
       {1, 3},
       "subfield 2002"},
      {"a tail too short for a subfield",
       [&](Base& b) {
         b.jhr.append(5, '\0');
         uint32_t length = testjam::GetU32(b.jhr, b.headerAt[2] + testjam::kSubfieldLen);
         header(b, 2, testjam::kSubfieldLen, length + 5);
       },
       {1, 2, 3},
       nullptr},
      {"text offset past the .jdt's end",
       [&](Base& b) { header(b, 1, testjam::kTxtOffset, 1u << 31); },
       {1, 3},
       ".jdt"},
      {"text length past the .jdt's end", [&](Base& b) { header(b, 2, testjam::kTxtLen, 1000); }, {1, 2}, ".jdt"},
      {"huge text length", [&](Base& b) { header(b, 1, testjam::kTxtLen, 0xFFFFFFFF); }, {1, 3}, "over the"},
      {"text over the read, inside the .jdt",
       [&](Base& b) {
         b.jdt.append(kMax + 1, 'x');
         header(b, 2, testjam::kTxtLen, kMax + 1);
       },
       {1, 2},
       "over the"},
      {"text of exactly the read",
       [&](Base& b) {
         b.jdt.append(kMax, 'x');
         header(b, 2, testjam::kTxtLen, kMax);
       },
       {1, 2, 3},
       nullptr},
      {".jdt cut short", [](Base& b) { b.jdt.resize(b.textAt[2] + 2); }, {1, 2}, ".jdt"},
      {".jdx cut inside its last entry", [](Base& b) { b.jdx.resize(b.jdx.size() - 3); }, {1, 2}, nullptr},
      {"empty slot",
       [&](Base& b) {
         PutU32(b.jdx, Base::IndexAt(1) + testjam::kToCrc, 0xFFFFFFFF);
         index(b, 1, 0xFFFFFFFF);
       },
       {1, 3},
       nullptr},
      {"no recipient CRC, a sound offset",
       [](Base& b) { PutU32(b.jdx, Base::IndexAt(1), 0xFFFFFFFF); },
       {1, 2, 3},
       nullptr},
      {"deleted",
       [&](Base& b) { header(b, 1, testjam::kAttribute, testjam::kDeleted | testjam::kTypeEcho); },
       {1, 3},
       nullptr},
      {"deleted and damaged",
       [&](Base& b) {
         header(b, 1, testjam::kAttribute, testjam::kDeleted);
         header(b, 1, testjam::kTxtLen, 0xFFFFFFFF);
       },
       {1, 3},
       nullptr},
      {"a wrong MessageNumber", [&](Base& b) { header(b, 1, testjam::kMessageNumber, 77); }, {1, 2, 3}, nullptr},
      {"ActiveMsgs says none", [](Base& b) { PutU32(b.jhr, testjam::kActiveMsgs, 0); }, {1, 2, 3}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewCase();
    Base base(1);
    for (const char* serial : {"00000001", "00000002", "00000003"}) base.Add(testjam::Sample(serial));
    c.damage(base);
    Write(base);
    ASSERT_TRUE(Read());
    EXPECT_EQ(Numbers(), c.numbers);
    for (const net::JamMessage& m : read.messages) {
      EXPECT_EQ(m.msgid, "21:1/100 0000000" + std::to_string(m.number));
      EXPECT_EQ(m.kludges.size(), 2u);
    }
    if (c.why) {
      ASSERT_EQ(read.skipped.size(), 1u);
      EXPECT_NE(read.skipped[0].find(c.why), std::string::npos) << read.skipped[0];
      EXPECT_EQ(read.skipped[0].rfind("message ", 0), 0u) << read.skipped[0];
    } else {
      EXPECT_TRUE(read.skipped.empty()) << read.skipped[0];
    }
  }
}

TEST_F(JamTest, ABaseThatIsNoneOrIsNotThereFails) {
  struct Case {
    const char* name;
    std::function<void(testjam::Base&)> damage;
    const char* remove;  // the extension of a file taken away
    kit::Status::Code code;
  };
  const std::vector<Case> cases = {
      {"base header cut short", [](testjam::Base& b) { b.jhr.resize(1023); }, nullptr, kit::Status::kError},
      {"no .jhr at all", [](testjam::Base& b) { b.jhr.clear(); }, nullptr, kit::Status::kError},
      {"wrong base signature", [](testjam::Base& b) { b.jhr[0] = 'j'; }, nullptr, kit::Status::kError},
      {".jhr missing", [](testjam::Base&) {}, ".jhr", kit::Status::kMissing},
      {".jdx missing", [](testjam::Base&) {}, ".jdx", kit::Status::kMissing},
      {".jdt missing", [](testjam::Base&) {}, ".jdt", kit::Status::kMissing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewCase();
    testjam::Base base;
    base.Add(testjam::Sample("00000001"));
    c.damage(base);
    Write(base);
    if (c.remove) {
      ASSERT_EQ(std::remove((BasePath() + c.remove).c_str()), 0);
    }
    kit::Status status = Read();
    EXPECT_EQ(status.code(), c.code) << status.ToString();
    EXPECT_TRUE(read.messages.empty());
  }
  // A directory where the .jhr should be is refused, never read.
  NewCase();
  Write(testjam::Base());
  ASSERT_EQ(std::remove((BasePath() + ".jdt").c_str()), 0);
  fake.MakeDirectory("ballotra.jdt");
  EXPECT_EQ(Read().code(), kit::Status::kError);
}

// Six slots from BaseMsgNum 100: 103 empty, 104 deleted.
TEST_F(JamTest, ReadsAfterANumberAtMostMaxMessagesAndSaysWhereToGoOn) {
  testjam::Base base(100);
  for (int i = 0; i < 6; ++i) {
    if (i == 3) {
      base.AddEmpty();
      continue;
    }
    testjam::Message m = testjam::Sample("0000000" + std::to_string(i));
    if (i == 4) m.attributes |= testjam::kDeleted;
    base.Add(m);
  }
  Write(base);
  struct Case {
    uint32_t after;
    size_t max;
    std::vector<uint32_t> numbers;
    uint32_t last;
  };
  const std::vector<Case> cases = {
      {0, 100, {100, 101, 102, 105}, 105},
      {99, 100, {100, 101, 102, 105}, 105},
      {100, 100, {101, 102, 105}, 105},
      {102, 100, {105}, 105},
      {104, 100, {105}, 105},
      {105, 100, {}, 105},
      {200, 100, {}, 200},  // a base made anew: highest tells
      {0, 2, {100, 101}, 101},
      {0, 3, {100, 101, 102}, 102},  // stopped before the empty and deleted slots
      {101, 1, {102}, 102},
      {0, 0, {}, 99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "after " << c.after << " max " << c.max);
    ASSERT_TRUE(Read(c.after, c.max));
    EXPECT_EQ(Numbers(), c.numbers);
    EXPECT_EQ(read.last, c.last);
    EXPECT_EQ(read.highest, 105u);
    EXPECT_TRUE(read.skipped.empty());
  }

  // Numbers end at 32 bits: the index's entries past them are not messages.
  NewCase();
  testjam::Base high(0xFFFFFFFE);
  for (int i = 0; i < 4; ++i) high.Add(testjam::Sample("0000000" + std::to_string(i)));
  Write(high);
  ASSERT_TRUE(Read(0xFFFFFFFD));
  EXPECT_EQ(Numbers(), (std::vector<uint32_t>{0xFFFFFFFE, 0xFFFFFFFF}));
  EXPECT_EQ(read.last, 0xFFFFFFFFu);
  ASSERT_TRUE(Read(0xFFFFFFFF));
  EXPECT_TRUE(read.messages.empty());

  // An empty index: nothing, and the highest is below the base's first number.
  NewCase();
  Write(testjam::Base(50));
  ASSERT_TRUE(Read(7));
  EXPECT_TRUE(read.messages.empty());
  EXPECT_EQ(read.highest, 49u);
  EXPECT_EQ(read.last, 49u);
}

// The other program, as the JAM library locks: a classic fcntl write lock on byte
// 0 of the .jhr, opened for writing. The child takes it, says so on `ready`, and
// lets go when a byte comes on `release`.
class Holder {
 public:
  explicit Holder(const std::string& jhr) {
    if (::pipe(ready_) != 0 || ::pipe(release_) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ == 0) {
      int fd = ::open(jhr.c_str(), O_RDWR);
      struct flock lock {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      lock.l_start = 0;
      lock.l_len = 1;
      char byte = fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0 ? 'y' : 'n';
      if (::write(ready_[1], &byte, 1) != 1 || ::read(release_[0], &byte, 1) < 0) ::_exit(1);
      ::_exit(0);
    }
    char byte = 0;
    locked_ = ::read(ready_[0], &byte, 1) == 1 && byte == 'y';
  }
  ~Holder() {
    Release();
    for (int fd : {ready_[0], ready_[1], release_[0], release_[1]}) ::close(fd);
  }
  bool locked() const { return locked_; }
  // Tells the child to let go, without waiting for it.
  void LetGo() {
    char byte = 'r';
    if (pid_ > 0 && !letGo_ && ::write(release_[1], &byte, 1) != 1) ::kill(pid_, SIGKILL);
    letGo_ = true;
  }
  void Release() {
    if (pid_ <= 0) return;
    LetGo();
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  int ready_[2] = {-1, -1}, release_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool locked_ = false;
  bool letGo_ = false;
};

// What the JAM library's lock call gets from another process while we read.
bool TosserCouldLock(const std::string& jhr) {
  Holder tosser(jhr);
  return tosser.locked();
}

TEST_F(JamTest, WaitsForTheTossersLockThenReads) {
  testjam::Base base;
  base.Add(testjam::Sample("00000001"));
  Write(base);
  const std::string jhr = BasePath() + ".jhr";

  Holder tosser(jhr);
  ASSERT_TRUE(tosser.locked());
  auto start = std::chrono::steady_clock::now();
  kit::Status status = Read(0, 10, 150);
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(status.IsBusy()) << status.ToString();
  EXPECT_GE(waited, std::chrono::milliseconds(150));
  EXPECT_TRUE(read.messages.empty());
  // A wait of 0 tries once.
  EXPECT_TRUE(Read(0, 10, 0).IsBusy());

  // Let go while we wait: the read goes ahead.
  tosser.LetGo();
  ASSERT_TRUE(Read(0, 10, 5000));
  EXPECT_EQ(Numbers(), std::vector<uint32_t>{1});
}

TEST_F(JamTest, TheTosserWaitsWhileTheBaseIsHeldEvenWhenAnotherDescriptorCloses) {
  testjam::Base base;
  base.Add(testjam::Sample("00000001"));
  Write(base);
  const std::string jhr = BasePath() + ".jhr";
  {
    std::unique_ptr<kit::File> held, other;
    ASSERT_TRUE(kit::CurrentFiles().OpenWithRecordLock(jhr.c_str(), 0, &held));
    EXPECT_FALSE(TosserCouldLock(jhr));
    // A classic lock would go with this close; the base's must not.
    ASSERT_TRUE(kit::CurrentFiles().OpenForReading(jhr.c_str(), &other));
    other.reset();
    EXPECT_FALSE(TosserCouldLock(jhr));
    // Readers share the lock.
    std::unique_ptr<kit::File> second;
    EXPECT_TRUE(kit::CurrentFiles().OpenWithRecordLock(jhr.c_str(), 0, &second));
    // Read-only: nothing of the tosser's is written.
    EXPECT_FALSE(held->WriteAt(0, "x", 1));
  }
  EXPECT_TRUE(TosserCouldLock(jhr));
}

TEST_F(JamTest, ABaseTheFakeHoldsIsBusyAfterTheWait) {
  Write(testjam::Base());
  fake.SetBusy("ballotra.jhr", true);
  int64_t before = fake.NowMs();
  EXPECT_TRUE(net::ReadJamSince("ballotra", 0, 10, 300, &read).IsBusy());
  EXPECT_EQ(fake.NowMs() - before, 300);
  fake.SetBusy("ballotra.jhr", false);
  EXPECT_TRUE(net::ReadJamSince("ballotra", 0, 10, 300, &read));
}

// The base as the test network's own JAM tool writes it, which lays the files out
// as the tosser does.
TEST_F(JamTest, ReadsABaseTheTestNetworksToolWrote) {
  const char* tool = "/work/shared/hosts/ftn/jam.py";
  if (::access(tool, X_OK) != 0 || std::system("python3 -c '' 2>/dev/null") != 0)
    GTEST_SKIP() << "no " << tool << " or python3";
  const std::string run = std::string("python3 ") + tool + " post " + BasePath() +
                          " --addr 21:1/100 --from 'Sam Sysop' --pid 'ballotra 3.2' --origin 'The Board' ";
  ASSERT_EQ(std::system(
                (run + "--subject 'Poll: Tea?' --msgid '21:1/100 0000000a' --body 'Tea?\nYes\nNo' >/dev/null").c_str()),
            0);
  ASSERT_EQ(std::system((run + "--subject 'Votes: Tea?' --msgid '21:1/100 0000000b' --body 'x' >/dev/null").c_str()),
            0);
  ASSERT_TRUE(Read());
  ASSERT_EQ(Numbers(), (std::vector<uint32_t>{1, 2}));
  const net::JamMessage& m = read.messages[0];
  EXPECT_EQ(m.msgid, "21:1/100 0000000a");
  EXPECT_EQ(m.pid, "ballotra 3.2");
  EXPECT_EQ(m.subject, "Poll: Tea?");
  EXPECT_EQ(m.from, "Sam Sysop");
  EXPECT_EQ(m.origin, "21:1/100");
  ASSERT_EQ(m.kludges.size(), 2u);
  EXPECT_EQ(m.kludges[0], "CHRS: UTF-8 4");
  EXPECT_EQ(m.kludges[1].rfind("TZUTC: ", 0), 0u);
  EXPECT_EQ(m.text, "Tea?\rYes\rNo\r--- \r * Origin: The Board (21:1/100)\r");
  EXPECT_EQ(m.attributes & testjam::kLocal, testjam::kLocal);
  EXPECT_EQ(read.messages[1].msgid, "21:1/100 0000000b");
  ASSERT_TRUE(Read(1));
  EXPECT_EQ(Numbers(), std::vector<uint32_t>{2});
}

// The real tosser: two boards of the test network, two messages posted on A in
// one toss and carried to B, and B's base read as the tosser stored them.
constexpr const char* kNetwork = "/work/shared/hosts/ftn";

// A port nobody listens on now (the kernel's pick).
int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = -1;
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  if (fd >= 0) ::close(fd);
  return port;
}

// What command printed, and whether it exited 0.
bool RunShell(const std::string& command, std::string* output) {
  output->clear();
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return false;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output->append(buffer, n);
  return ::pclose(pipe) == 0;
}

TEST_F(JamTest, ReadsWhatTheTosserStoredOnTheOtherBoard) {
  std::string out;
  if (::access((std::string(kNetwork) + "/setup.sh").c_str(), X_OK) != 0 ||
      !RunShell("command -v crashmail && command -v crashwrite && command -v binkd", &out))
    GTEST_SKIP() << "no test network: crashmail, binkd or " << kNetwork << " missing";
  const std::string env = "BASE=" + fake.PathOf("ftn") + " PORT_A=" + std::to_string(FreePort()) +
                          " PORT_B=" + std::to_string(FreePort()) + " " + kNetwork;
  ASSERT_TRUE(RunShell(env + "/setup.sh 2>&1", &out)) << out;
  // Both in one toss: crashmail names its outgoing packet by the second, so a
  // second toss within it would write over the first's.
  ASSERT_TRUE(RunShell("NOTOSS=1 PID='ballotra 3.2' " + env +
                           "/post.sh A 'Poll: Best colour?' \"$(printf 'Best colour?\\nRed\\nGreen')\" 2>&1 && "
                           "NOTOSS=1 " +
                           env +
                           "/post.sh A 'Votes: Best colour?' \"$(printf '\\001BALLOTRA: 1 TALLY "
                           "21:1/100#7 1 21:1/100\\nRed 3')\" 2>&1",
                       &out))
      << out;
  std::smatch match;
  std::vector<std::string> msgids;
  for (auto at = out.cbegin(); std::regex_search(at, out.cend(), match, std::regex("MSGID (21:1/100 [0-9a-f]{8})"));
       at = match.suffix().first)
    msgids.push_back(match[1]);
  ASSERT_EQ(msgids.size(), 2u) << out;
  ASSERT_TRUE(RunShell(env + "/exchange.sh 2>&1", &out)) << out;

  ASSERT_TRUE(net::ReadJamSince(fake.PathOf("ftn/B/msgbase/ballotra"), 0, 10, 1000, &read));
  EXPECT_TRUE(read.skipped.empty());
  ASSERT_EQ(Numbers(), (std::vector<uint32_t>{1, 2})) << out;
  const net::JamMessage &poll = read.messages[0], &votes = read.messages[1];
  EXPECT_EQ(poll.msgid, msgids[0]);
  EXPECT_EQ(votes.msgid, msgids[1]);
  EXPECT_EQ(poll.subject, "Poll: Best colour?");
  EXPECT_EQ(poll.from, "Sysop A");
  EXPECT_EQ(poll.origin, "21:1/100");
  EXPECT_EQ(poll.pid, "ballotra 3.2");
  // Tossed in: SENT, not LOCAL.
  EXPECT_EQ(poll.attributes & (testjam::kSent | testjam::kLocal), testjam::kSent);
  // Kludges from subfields, SEEN-BY and PATH not among them; the text without any.
  EXPECT_EQ(poll.kludges.at(0), "CHRS: UTF-8 4");
  EXPECT_EQ(poll.kludges.at(1).rfind("TZUTC: ", 0), 0u);
  EXPECT_EQ(votes.kludges.size(), 3u);
  EXPECT_EQ(votes.kludges.at(2), "BALLOTRA: 1 TALLY 21:1/100#7 1 21:1/100");
  EXPECT_EQ(poll.text.rfind("Best colour?\rRed\rGreen\r", 0), 0u) << poll.text;
  EXPECT_NE(poll.text.find("\r * Origin: Test board A (21:1/100)"), std::string::npos) << poll.text;
  EXPECT_EQ(votes.text.find('\x01'), std::string::npos);
  EXPECT_EQ(read.last, 2u);
}

}  // namespace
