// The check of the data files, in-process on the fake platform: one directory per
// case, each a kind of damage laid over a sound pair of files put together at the
// published offsets. Whatever it finds, the check leaves every file as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "report/formats.h"
#include "testing/door_test.h"
#include "testing/record_bytes.h"

namespace {

using testrec::kDel;
using testrec::kMark;
using testrec::kOneLine;
using testrec::UserBytes;

// One-line, answers Red Green Blue; Ann chose Red and Bob Green.
testrec::Question First() {
  testrec::Question q;
  q.votes = {1, 1, 0}, q.voters = 2;
  return q;
}
// Two-line, two answers; Ann added the first and chose it, Cy only added one.
testrec::Question Second() {
  testrec::Question q;
  q.text = "Where from?", q.lines = {"North", "of the river", "South", ""}, q.answerCount = 2;
  q.votes = {1, 0}, q.voters = 1, q.flags = 0;
  return q;
}
// Deleted, with tallies nobody's sets hold: packing will take it out.
testrec::Question Third() {
  testrec::Question q;
  q.votes = {5, 0, 0}, q.voters = 5, q.flags = kOneLine | kDel;
  return q;
}

std::string Questions(testrec::Question a = First(), testrec::Question b = Second(), testrec::Question c = Third()) {
  return a.Bytes() + b.Bytes() + c.Bytes();
}
std::string Users(std::vector<std::string> more = {}) {
  std::string users = UserBytes("Ann", {{0, 0x0001}, {1, kMark | 0x0001}}) + UserBytes("Bob", {{0, 0x0002}}) +
                      UserBytes("Cy", {{1, kMark}});
  for (const std::string& user : more) users += user;
  return users;
}

// BALLOTRA.NET as the format is written down: a question line and its empty content.
std::string NetQuestion(const std::string& gid, int record, const char* state) {
  std::string origin = gid.substr(0, gid.find('#'));
  std::string lines = "question " + gid + " " + origin + " " + std::to_string(record) + " " + state +
                      " 1 0 0 0 0\ncontent " + gid + " 0 0 0 - - -";
  for (int i = 0; i < 15; ++i) lines += " -";
  return lines + "\n";
}
std::string Net(const std::string& lines) {
  return "BALLOTRA.NET 1\nboard 1:1/1\nserial 9\narea - 0\n" + lines + "end\n";
}

using Files = std::map<std::string, std::string>;

struct Case {
  const char* what;
  Files files;
  int result;
  std::string lines;  // {dir} stands for the directory
  std::vector<std::string> busy = {};
};

std::vector<Case> Cases() {
  testrec::Question answersOut = First(), twoLineOut = Second(), deletedOut = Third();
  answersOut.answerCount = 16, twoLineOut.answerCount = 8, deletedOut.answerCount = -1;
  testrec::Question reset = First();
  reset.votes = {2, 1, 0}, reset.voters = 3;
  std::string fourHundredAndOne = Questions();
  for (int i = 3; i < 400; ++i) fourHundredAndOne += testrec::BlankQuestion{}.Bytes();
  testrec::Question past = First();
  past.answerCount = 99;  // past the 400th: the door never reads it
  fourHundredAndOne += past.Bytes();
  std::vector<std::string> nameless(25, UserBytes(""));

  return {
      {"sound", {{"BALLOTRA.QST", Questions()}, {"BALLOTRA.USR", Users()}}, 0, ""},
      {"question file with a tail",
       {{"BALLOTRA.QST", Questions() + std::string(20, 'x')}, {"BALLOTRA.USR", Users()}},
       1,
       "BALLOTRA.QST: 1850 bytes, not a whole number of 610-byte records (20 bytes behind record 3).\n"},
      {"401 records",
       {{"BALLOTRA.QST", fourHundredAndOne}, {"BALLOTRA.USR", Users()}},
       1,
       "BALLOTRA.QST: 401 records, 1 past the 400th (the door ignores them).\n"},
      {"AnswerCount out of range",
       {{"BALLOTRA.QST", Questions(answersOut, twoLineOut, deletedOut)}, {"BALLOTRA.USR", Users()}},
       1,
       "BALLOTRA.QST: question 1: AnswerCount 16, outside 0..15.\n"
       "BALLOTRA.QST: question 2: AnswerCount 8, outside 0..7.\n"
       "BALLOTRA.QST: question 3: AnswerCount -1, outside 0..15.\n"},
      {"user file with a tail",
       {{"BALLOTRA.QST", Questions()}, {"BALLOTRA.USR", Users() + "abc"}},
       1,
       "BALLOTRA.USR: 2511 bytes, not a whole number of 836-byte records (3 bytes behind record 3).\n"},
      {"answer bits beyond the answers",
       {{"BALLOTRA.QST", Questions()},
        // Dee's bit 2 lies past the two-line question's two answers; her set for the
        // deleted question is never read again, so it is no finding.
        {"BALLOTRA.USR", Users({UserBytes("Dee", {{1, kMark | 0x0004}, {2, 0x0100}}),
                                UserBytes("Eve", {{0, 0x0008 | 0x0010}, {1, 0x0080}})})}},
       1,
       "BALLOTRA.USR: caller 4 \"Dee\": answer set 0x8004 of question 2 chooses beyond its 2 answers.\n"
       "BALLOTRA.USR: caller 5 \"Eve\": answer set 0x0018 of question 1 chooses beyond its 3 answers (and 1 more "
       "question).\n"
       // Their sets count as votes, though no answer of them is counted.
       "info: question 1: votes 1 1 0 of 2 voters; the callers' answers give 1 1 0 of 3 (a reset of the votes "
       "does this).\n"
       "info: question 2: votes 1 0 of 1 voters; the callers' answers give 1 0 of 3 (a reset of the votes does "
       "this).\n"},
      {"answers for questions the file does not hold",
       {{"BALLOTRA.QST", Questions()},
        {"BALLOTRA.USR", Users({UserBytes("Dee", {{5, 0x0001}, {7, kMark}, {399, 0x0002}})})}},
       1,
       "BALLOTRA.USR: caller 4 \"Dee\": answer set 0x0001 for question 6, which the question file does not hold "
       "(and 2 more questions).\n"},
      {"empty name",
       {{"BALLOTRA.QST", Questions()}, {"BALLOTRA.USR", Users({UserBytes("")})}},
       1,
       "BALLOTRA.USR: caller 4 has an empty name.\n"},
      {"the same name twice, as the door compares names",
       {{"BALLOTRA.QST", Questions()},
        // a to z match without regard to case, other bytes only when equal:
        // CP437's a-umlaut and A-umlaut are two names.
        {"BALLOTRA.USR",
         Users({UserBytes("ANN"), UserBytes("\x84sa"), UserBytes("\x8Esa"), UserBytes("bOB"), UserBytes("Ann ")})}},
       1,
       "BALLOTRA.USR: caller 4 \"ANN\" has the name of caller 1.\n"
       "BALLOTRA.USR: caller 7 \"bOB\" has the name of caller 2.\n"},
      {"many callers with one fault: counted past 20",
       {{"BALLOTRA.QST", Questions()}, {"BALLOTRA.USR", Users(nameless)}},
       1,
       [] {
         std::string lines;
         for (int i = 4; i < 24; ++i) lines += "BALLOTRA.USR: caller " + std::to_string(i) + " has an empty name.\n";
         return lines + "BALLOTRA.USR: and 5 more callers with an empty name.\n";
       }()},
      {"pack cut short after its commit",
       {{"BALLOTRA.QST", Questions()},
        {"BALLOTRA.USR", Users()},
        {"BALLOTRA.NUS", Users()},
        {"BALLOTRA.PCK", "BALLOTRA.NQS BALLOTRA.NUS\r\n"}},
       1,
       "BALLOTRA.PCK: a pack was cut short after it committed; the data files may be out of step until the door "
       "finishes it at its next start.\n"},
      {"pack cut short before its commit",
       {{"BALLOTRA.QST", Questions()},
        {"BALLOTRA.USR", Users()},
        {"BALLOTRA.NQS", First().Bytes()},
        {"BALLOTRA.NUS", ""}},
       0,
       "info: BALLOTRA.NQS: left by a pack cut short before it committed; the door removes it at its next start.\n"
       "info: BALLOTRA.NUS: left by a pack cut short before it committed; the door removes it at its next start.\n"},
      {"a network file in step",
       {{"BALLOTRA.QST", Questions()},
        {"BALLOTRA.USR", Users()},
        {"BALLOTRA.NET", Net(NetQuestion("1:1/1#1", 0, "live") + NetQuestion("1:1/2#5", 1, "live") +
                             NetQuestion("1:1/2#6", -1, "waiting") + NetQuestion("1:1/1#2", -1, "deleted"))}},
       0,
       ""},
      {"a network file out of step",
       {{"BALLOTRA.QST", Questions()},
        {"BALLOTRA.USR", Users()},
        {"BALLOTRA.NET", Net(NetQuestion("1:1/1#1", 0, "live") + NetQuestion("1:1/2#5", 0, "live") +
                             NetQuestion("1:1/2#6", 1, "waiting") + NetQuestion("1:1/1#2", -1, "live") +
                             NetQuestion("1:1/1#3", 2, "live") + NetQuestion("1:1/1#4", 3, "live") +
                             NetQuestion("1:1/1#7", 1, "dropped"))}},
       1,
       "BALLOTRA.NET: 1:1/2#5 is at question 1, as is 1:1/1#1.\n"
       "BALLOTRA.NET: 1:1/2#6 is no live question but is at question 2.\n"
       "BALLOTRA.NET: 1:1/1#2 is live but at no question.\n"
       "BALLOTRA.NET: 1:1/1#3 is at question 3, which is deleted.\n"
       "BALLOTRA.NET: 1:1/1#4 is at question 4, past the 3 questions of BALLOTRA.QST.\n"
       "BALLOTRA.NET: 1:1/1#7 is no live question but is at question 2.\n"},
      {"a network file that does not parse",
       {{"BALLOTRA.QST", Questions()}, {"BALLOTRA.USR", Users()}, {"BALLOTRA.NET", Net("colour red\n")}},
       1,
       "BALLOTRA.NET: line 5: colour: an unknown kind of line; not checked.\n"},
      {"a network file of a later version",
       {{"BALLOTRA.QST", Questions()}, {"BALLOTRA.USR", Users()}, {"BALLOTRA.NET", "BALLOTRA.NET 2\nend\n"}},
       1,
       "BALLOTRA.NET: line 1: version \"2\"; this door reads version 1; not checked.\n"},
      {"a network file without a question file",
       {{"BALLOTRA.NET", Net(NetQuestion("1:1/1#1", 0, "live"))}},
       1,
       "info: no BALLOTRA.QST in {dir}: no questions yet.\n"
       "BALLOTRA.NET: 1:1/1#1 is at question 1, past the 0 questions of BALLOTRA.QST.\n"},
      {"a network pack cut short before its commit",
       {{"BALLOTRA.QST", Questions()}, {"BALLOTRA.USR", Users()}, {"BALLOTRA.NNT", Net("")}},
       0,
       "info: BALLOTRA.NNT: left by a pack cut short before it committed; the door removes it at its next start.\n"},
      {"tallies after a reset",
       {{"BALLOTRA.QST", Questions(reset)}, {"BALLOTRA.USR", Users()}},
       0,
       "info: question 1: votes 2 1 0 of 3 voters; the callers' answers give 1 1 0 of 2 (a reset of the votes does "
       "this).\n"},
      {"no user file: no caller yet",
       {{"BALLOTRA.QST", Questions()}},
       0,
       "info: question 1: votes 1 1 0 of 2 voters; the callers' answers give 0 0 0 of 0 (a reset of the votes does "
       "this).\n"
       "info: question 2: votes 1 0 of 1 voters; the callers' answers give 0 0 of 0 (a reset of the votes does "
       "this).\n"},
      {"no question file",
       {{"BALLOTRA.USR", UserBytes("Ann")}},
       0,
       "info: no BALLOTRA.QST in {dir}: no questions yet.\n"},
      {"no data files at all", {}, 0, "info: no BALLOTRA.QST in {dir}: no questions yet.\n"},
      {"question file held past the wait",
       {{"BALLOTRA.QST", Questions()}, {"BALLOTRA.USR", Users({UserBytes("")})}},
       1,
       // The callers are still checked, but not against questions it could not read.
       "BALLOTRA.QST: held by another node past the wait; not checked.\n"
       "BALLOTRA.USR: caller 4 has an empty name.\n",
       {"BALLOTRA.QST"}},
      {"user file held past the wait",
       {{"BALLOTRA.QST", Questions()}, {"BALLOTRA.USR", Users()}},
       1,
       "BALLOTRA.USR: held by another node past the wait; not checked.\n",
       {"BALLOTRA.USR"}},
  };
}

class CheckTest : public DoorTest {
 protected:
  // Every file's bytes and modification time.
  std::map<std::string, std::pair<std::string, std::filesystem::file_time_type>> Snapshot() {
    std::map<std::string, std::pair<std::string, std::filesystem::file_time_type>> files;
    for (const std::string& name : fake.FileNames())
      files[name] = {fake.GetFile(name.c_str()).value_or(""),
                     std::filesystem::last_write_time(fake.PathOf(name.c_str()))};
    return files;
  }
};

TEST_F(CheckTest, EachDamageIsOneLineAndNothingIsWritten) {
  for (const Case& c : Cases()) {
    NewCase();
    SCOPED_TRACE(c.what);
    for (const auto& [name, bytes] : c.files) fake.PutFile(name.c_str(), bytes);
    // Far in the past, so a write by the check, even within the same second, shows.
    for (const auto& [name, bytes] : c.files)
      std::filesystem::last_write_time(fake.PathOf(name.c_str()),
                                       std::filesystem::file_time_type::clock::now() - std::chrono::hours(48));
    for (const std::string& name : c.busy) fake.SetBusy(name.c_str(), true);
    auto before = Snapshot();

    std::string lines;
    EXPECT_EQ(report::CheckDataFiles(&lines), c.result);
    std::string expected = c.lines;
    if (size_t at = expected.find("{dir}"); at != std::string::npos) expected.replace(at, 5, fake.Dir());
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(Snapshot(), before);
  }
}

}  // namespace
