// Deleting questions in-process: who may delete what, the confirmation in both
// schemes, and the one record the dialogue writes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "manage/manage.h"
#include "testing/vote_fixture.h"
#include "voting/voting.h"

namespace votetest {
namespace {

Question By(const char* text, const char* creator, int answers = 2) {
  Question q;
  q.text = text;
  q.creator = creator;
  q.lines.resize(size_t(answers));
  q.answerCount = answers;
  q.votes.assign(size_t(answers), 1);
  return q;
}
Question Deleted(Question q) {
  q.flags |= kDel;
  return q;
}

class DeleteTest : public VotingTest {
 protected:
  void BeSysop() { std::strcpy(kitControl.callerName, "Sam Sysop"); }
  std::string File(const std::vector<Question>& questions) {
    std::string bytes;
    for (const Question& q : questions) bytes += q.Bytes();
    return bytes;
  }
};

// The sysop sees every question not yet deleted, a question without answers among
// them, and the list shrinks after each deletion.
TEST_F(DeleteTest, SysopDeletesAnyQuestionWithTheShortEcho) {
  struct Case {
    int scheme;
    std::vector<std::string> confirmation;
  };
  const Case cases[] = {
      {0,
       {"\n\r\n`bright green`Are you sure you want to delete the question:\n\r   `green`Empty one\n\r",
        "`bright green`[Y]es or [N]o? `green`", "Y\n\r"}},
      {1,
       {"\n\r\n`bright black`Are you sure you want to delete the question`white`:\n\r   `bright`Empty one\n\r",
        "`white`[`bright black`Y`white`]`bright black`es or `white`[`bright black`N`white`]`bright "
        "black`o`white`? ",
        "Y\n\r"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scheme);
    NewCase();
    BeSysop();
    kitControl.ansiOn = true;
    votingSettings.ColorScheme = uint16_t(c.scheme);
    const std::vector<Question> before = {Deleted(By("Gone", "Jane Doe")), By("Mine", "Jane Doe"),
                                          By("Empty one", "Other Caller", 0), By("Theirs", "Other Caller")};
    Files(before);
    const std::string users = Read(kUserFile);
    // The second entry of the list is record 2; then the first, record 1.
    ASSERT_TRUE(Run(DeleteQuestions, "2Y1YQ"));
    EXPECT_EQ(Read(kQuestionFile), File({before[0], Deleted(before[1]), Deleted(before[2]), before[3]}));
    EXPECT_EQ(Read(kUserFile), users) << "answer sets stay until packing";

    std::string out = fake.TakeLineOutput();
    // The first page again, from the file as it was, and the confirmation behind it.
    std::string expected = Rendered(c.confirmation, [&] {
      Write(kQuestionFile, File(before));
      fake.TypeOnLine("2");
      uint16_t page = 0;
      ASSERT_EQ(ChooseQuestion(3, "                              Delete A Question\n\r", &page), 2);
    });
    EXPECT_EQ(out.substr(0, expected.size()), expected);
    size_t lastList = out.rfind("Delete A Question");
    ASSERT_NE(lastList, std::string::npos);
    EXPECT_NE(out.find("Theirs", lastList), std::string::npos);
    EXPECT_EQ(out.find("Mine", lastList), std::string::npos);
  }
}

TEST_F(DeleteTest, CallerDeletesOnlyQuestionsUnderHisExactName) {
  const std::vector<Question> before = {By("Sysop's", "Sam Sysop"), By("Other case", "jane doe"),
                                        By("Mine", "Jane Doe"), By("Padded", "Jane Doe ")};
  Files(before);
  ASSERT_TRUE(Run(DeleteQuestions, "2H1Y\r"));  // 2 and H are no entries of a one-line list
  EXPECT_EQ(Read(kQuestionFile), File({before[0], before[1], Deleted(before[2]), before[3]}));
  std::string out = fake.TakeLineOutput();
  EXPECT_NE(out.find("1. Mine\n\r"), std::string::npos);
  EXPECT_NE(out.find("[Y]es or [N]o? Yes\n\r"), std::string::npos);
  EXPECT_NE(out.find("\n\rYou have not created any questions.\n\n\r"), std::string::npos);
  for (const char* other : {"Sysop's", "Other case", "Padded"}) EXPECT_EQ(out.find(other), std::string::npos);
}

TEST_F(DeleteTest, CallerWithoutTheRightGetsNothing) {
  votingSettings.AllowDelete = 0;
  Files({By("Mine", "Jane Doe")});
  const std::string before = Read(kQuestionFile);
  ASSERT_TRUE(Run(DeleteQuestions, ""));
  EXPECT_EQ(fake.LineOutput(), "");
  EXPECT_EQ(Read(kQuestionFile), before);
}

// N goes straight back to the list; other keys at the confirmation do nothing.
TEST_F(DeleteTest, NoAtTheConfirmationWritesNothing) {
  for (bool sysop : {true, false}) {
    SCOPED_TRACE(sysop);
    NewCase();
    if (sysop) BeSysop();
    Files({By("Mine", "Jane Doe")});
    const std::string before = Read(kQuestionFile);
    ASSERT_TRUE(Run(DeleteQuestions, "1xqNQ"));
    EXPECT_EQ(Read(kQuestionFile), before);
    std::string out = fake.TakeLineOutput();
    EXPECT_NE(out.find("[Y]es or [N]o? \n\n\r"), std::string::npos) << "no echo before the list";
  }
}

// The record written is the copy read before the question was put: votes that
// another node counted meanwhile are not kept, and need not be.
TEST_F(DeleteTest, WritesTheCopyReadBeforeTheConfirmation) {
  BeSysop();
  Question q = By("Mine", "Jane Doe");
  Files({q});
  WhenShown("[N]o? ", [&] {
    Question voted = q;
    voted.votes = {9, 9};
    voted.voters = 18;
    Write(kQuestionFile, voted.Bytes());
  });
  ASSERT_TRUE(Run(DeleteQuestions, "1Y\r"));
  EXPECT_EQ(Read(kQuestionFile), Deleted(q).Bytes());
}

TEST_F(DeleteTest, FailuresAreToldAndEndTheDialogue) {
  struct Case {
    const char* name;
    bool busy;
    const char* message;
  };
  const Case cases[] = {
      {"question file held", true, "\n\n\rUnable to access the question file.\n\n\r"},
      {"write fails", false, "\n\rUnable to write question to file.\n\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewCase();
    BeSysop();
    Files({By("Mine", "Jane Doe"), By("Theirs", "Other Caller")});
    const std::string before = Read(kQuestionFile);
    WhenShown("[N]o? ", [&] {
      if (c.busy)
        fake.SetBusy(kQuestionFile, true);
      else
        fake.FailNth(1, kit::IoKind::kWrite);
    });
    ASSERT_TRUE(Run(DeleteQuestions, "1Y\r"));  // no list again after the pause
    fake.SetBusy(kQuestionFile, false);
    fake.FailNth(0);
    EXPECT_EQ(Read(kQuestionFile), before);
    std::string out = fake.TakeLineOutput();
    EXPECT_TRUE(out.ends_with(std::string("Y\n\r") + c.message + "Press [ENTER] to continue.\n\r")) << out;
  }
}

}  // namespace
}  // namespace votetest
