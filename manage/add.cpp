// Posting a question: the option questions, the text and answers, and the append
// to the question file under its hold.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "common/answer_input.h"
#include "common/prompts.h"
#include "common/state.h"
#include "doorkit/kit.h"
#include "manage/manage.h"
#include "network/address.h"
#include "network/sync.h"
#include "store/net_file.h"
#include "store/record_access.h"

namespace {

constexpr int kRuleLength = 79;

constexpr SchemeText kHeadColour{"`bright red`", "`bright`"};
constexpr const char* kHead = "                                Add A Question\n\r";
constexpr SchemeText kRuleColour{"`red`", "`bright black`"};

constexpr SchemeText kMultipleFirst{
    "`bright green`Can people choose more than one answer? If not they will be allowed to only\r\n",
    "`bright black`Can people choose more than one answer`white`? `bright black`If not they will be allowed to "
    "only\r\n"};
constexpr SchemeText kMultipleSecond{
    "choose one of the answers. (Y/N)`green`",
    "choose one of the answers`white`. (`bright black`Y`white`/`bright black`N`white`)"};
constexpr SchemeText kLayoutFirst{"`bright green`Should the answers to the question be:\n\r",
                                  "`bright black`Should the answers to the question be`white`:\n\r"};
constexpr SchemeText kLayoutOne{
    "                       1) 15 answers, 1 line per answer or,\n\r",
    "                       `bright`1`white`) `bright`15 `bright black`answers`white`, `bright`1 `bright black`line "
    "per answer or`white`,\n\r"};
constexpr SchemeText kLayoutTwo{
    "                       2) 7 answers, 2 lines per answer\n\r",
    "                       `bright`2`white`) `bright`7 `bright black`answers`white`, `bright`2 `bright black`lines "
    "per answer\n\r"};
constexpr SchemeText kLayoutPrompt{"Well:`green`", "`bright black`Well`white`:"};
constexpr SchemeText kAnonymousQuestion{
    "`bright green`Do You want to post the question as Anonymous? (Y/N)`green`",
    "`bright black`Do You want to post the question as Anonymous`white`? (`bright black`Y`white`/`bright "
    "black`N`white`)"};
constexpr SchemeText kShareQuestion{
    "`bright green`Share this question with every board of the network (Y/N)? `green`",
    "`bright black`Share this question with every board of the network `white`(`bright black`Y`white`/`bright "
    "black`N`white`)? "};
constexpr SchemeText kNeverDeleteQuestion{
    "`bright green`Do you want your question to never be deleted (by timed deletion)? (Y/N)`green`",
    "`bright black`Do you want your question to never be deleted `white`(`bright black`by timed "
    "deletion`white`)? (`bright black`Y`white`/`bright black`N`white`)"};
constexpr SchemeText kForcedFirst{
    "`bright green`Do you want your question to be forced? So that everybody who enters the door\n\r",
    "`bright black`Do you want your question to be forced`white`? `bright black`So that everybody who enters the "
    "door\n\r"};
constexpr SchemeText kForcedSecond{"will have to vote on it? (Y/N)`green`",
                                   "will have to vote on it`white`? (`bright black`Y`white`/`bright black`N`white`)"};
constexpr SchemeText kQuestionPrompt{
    "`bright green`Enter Your Question (blank line cancels)\n\r",
    "`bright black`Enter Your Question `white`(`bright black`blank line cancels`white`)\n\r"};
constexpr SchemeText kQuestionRuler{
    "`green`[----------------------------------------------------------------------]\n\r ",
    "[----------------------------------------------------------------------]\n\r "};
constexpr SchemeText kAnswersPrompt{
    "\n\r`bright green`Enter Possible Answers (blank line when done)\n\r",
    "\n\r`bright black`Enter Possible Answers `white`(`bright black`blank line when done`white`)\n\r"};
constexpr SchemeText kAnswersRuler{"`green`   [------------------------------]\n\r",
                                   "   [------------------------------]\n\r"};
constexpr SchemeText kAnswerNumber{"`bright green`%2d: `green`", "`bright`%2d`white`: `white`"};
constexpr SchemeText kSecondLinePrompt{"`bright green`  : `green`", "`white`  : "};
constexpr SchemeText kTooFewAnswers{
    "\n\r`bright red`Question has to have at least 2 answers!\n\r",
    "\n\r`bright black`Question has to have at least `bright`2 `bright black`answers`white`!\n\r"};
constexpr SchemeText kSameAnswer{"\n\r`bright red`That answer is already there!\n\r",
                                 "\n\r`bright black`That answer is already there`white`!\n\r"};
constexpr SchemeText kOwnOptions{
    "\n\r`bright green`Should voters be able to add their own options? (Y/N) `green`",
    "\n\r`bright black`Should voters be able to add their own options`white`? (`bright black`Y`white`/`bright "
    "black`N`white`) "};
constexpr SchemeText kMultipleAddsQuestion{
    "\n\r`bright green`Should one voter be able to add more than one answer? (Y/N) `green`",
    "\n\r`bright black`Should one voter be able to add more than one answer`white`? (`bright "
    "black`Y`white`/`bright black`N`white`) "};
constexpr SchemeText kSave{
    "\n\r`bright green`Do you wish to save this new question? (Y/N) `green`",
    "\n\r`bright black`Do you wish to save this new question`white`? (`bright black`Y`white`/`bright "
    "black`N`white`) "};

constexpr char kNoAccess[] = "Unable to access the question file.\n\r";
constexpr char kFull[] = "`bright`Cannot add another question, BaLlOtRa is limited to %d questions.\n\r";
constexpr char kNotWritten[] = "Unable to write to question file.\n\r";
constexpr char kLogLine[] = "User adding questions: %s";

void Head() {
  SceneBreak();
  Say(kHeadColour);
  KitPrintf("%s", kHead);
  Say(kRuleColour);
  KitRepeatChar(kitControl.ansiOn || kitControl.avatarOn ? '\xC4' : '-', kRuleLength);
  KitPrintf("\n\r\n\r");
}

// A yes/no option with the usual echo.
bool AskYes() {
  bool yes = KitGetAnswer("YN") == 'Y';
  KitPrintf(yes ? " Yes\n\r\n\r" : " No\n\r\n\r");
  return yes;
}

// The share question, whose prompt ends in a blank: the echo has none before it.
bool AskYesAfterBlank() {
  bool yes = KitGetAnswer("YN") == 'Y';
  KitPrintf(yes ? "Yes\n\r\n\r" : "No\n\r\n\r");
  return yes;
}

// Network polls are on and the caller may put questions on the network.
bool MayShare() {
  if (!votingSettings.NetworkOn()) return false;
  if (IsSysop()) return true;
  int32_t level =
      votingSettings.NetworkSecurity < 0 ? int32_t(votingSettings.SysopSecurity) : votingSettings.NetworkSecurity;
  return int32_t(kitControl.securityLevel) >= level;
}

// The answer-adding questions, whose prompts end in a blank: their echo has none.
bool AskYesTight() {
  bool yes = KitGetAnswer("YN") == 'Y';
  KitPrintf(yes ? "Yes\n\r" : "No\n\r");
  return yes;
}

void Fail(const char* message) {
  KitPrintf("%s", message);
  PressEnterPause();
}

// Typed into scratch buffers and copied, so that characters erased with Backspace
// never linger behind the NUL of a record that starts out all zeros.
void TakeLine(char* field, int width) {
  char typed[kQuestionTextLength + 1] = {};
  KitInputString(typed, width, 32, 255);
  PutText(field, size_t(width), typed);
}

void TakeTwoLines(char* first, char* second) {
  char a[kAnswerLineLength + 1] = {};
  char b[kAnswerLineLength + 1] = {};
  AnswerLineInput(a, b, Pick(kSecondLinePrompt));
  PutText(first, kAnswerLineLength, a);
  PutText(second, kAnswerLineLength, b);
}

// The answers, at least 2; their number.
int TakeAnswers(QuestionRecord* question) {
  bool oneLine = (question->Flags & kOneLineAnswers) != 0;
  int limit = AnswerLimit(*question);
  Say(kAnswersPrompt);
  Say(kAnswersRuler);
  int taken = 0;
  while (taken < limit) {
    int line = oneLine ? taken : 2 * taken;
    Say(kAnswerNumber, taken + 1);
    if (oneLine)
      TakeLine(question->AnswerLines[line], kAnswerLineLength);
    else
      TakeTwoLines(question->AnswerLines[line], question->AnswerLines[line + 1]);
    if (question->AnswerLines[line][0] == '\0') {
      if (taken >= 2) break;
      Say(kTooFewAnswers);
      Say(kAnswersRuler);
      continue;
    }
    // The same number is asked again; what is typed for it replaces this answer.
    if (votingSettings.NoSameAnswer && AnswerAlreadyThere(*question, taken, question->AnswerLines[line],
                                                          oneLine ? "" : question->AnswerLines[line + 1])) {
      Say(kSameAnswer);
      Say(kAnswersRuler);
      continue;
    }
    question->Votes[taken] = 0;
    ++taken;
  }
  return taken;
}

void ChooseAnswerAdding(QuestionRecord* question) {
  question->Flags &= uint8_t(~(kCanAddAnswers | kMultipleAddsPerUser));
  bool room = question->AnswerCount < AnswerLimit(*question);
  if (votingSettings.AnswerAdding == kOptional && room) {
    Say(kOwnOptions);
    if (AskYesTight()) {
      question->Flags |= kCanAddAnswers;
      if (IsSysop() || votingSettings.MultipleAdds == kOptional) {
        Say(kMultipleAddsQuestion);
        if (AskYesTight()) question->Flags |= kMultipleAddsPerUser;
      }
    }
  } else if (votingSettings.AnswerAdding == kForced && room) {
    question->Flags |= kCanAddAnswers;
  }
  if (votingSettings.MultipleAdds == kForced) question->Flags |= kMultipleAddsPerUser;
}

// Appends under the hold, so that the limit is tested on the length every node
// sees and two nodes adding at once cannot pass 400 between them.
// The sysop's line, with the file's path and why, beside the caller's text.
void FailWithCause(const char* text, const char* what, const kit::Status& why) {
  KitTellSysop(std::string(what) + " " + DataFilePath(kQuestionFile) + ": " + why.Reason());
  Fail(text);
}

// Makes the record just appended at number a network question: NET read, the
// question given its gid, NET written, all while the caller holds the question
// file. A failure leaves the question local; the sysop is told why.
void Share(int number, const QuestionRecord& question) {
  auto fail = [](const std::string& why) {
    KitTellSysop("Question kept to this board, not shared on the network: " + why);
  };
  std::optional<net::Address> address = net::ParseAddress(votingSettings.NetworkAddress);
  if (!address) return fail("NetworkAddress " + votingSettings.NetworkAddress + " is no zone:net/node[.point]");
  NetState state;
  if (kit::Status read = ReadNetFile(&state); !read)
    return fail("unable to read " + DataFilePath(kNetFile) + ": " + read.Reason());
  net::ShareQuestion(state, net::BoardSettings{*address, votingSettings.NetworkName}, number, question);
  if (kit::Status written = WriteNetFile(state); !written)
    return fail("unable to write " + DataFilePath(kNetFile) + ": " + written.Reason());
}

void Append(const QuestionRecord& question, bool share) {
  kit::Status why;
  std::unique_ptr<kit::File> file = OpenShared(kQuestionFile, kit::OpenMode::kAppend, &why);
  if (!file) return FailWithCause(kNoAccess, "Unable to access the question file", why);
  int64_t size = -1;
  if (kit::Status sized = file->Size(&size); !sized) {
    file.reset();
    return FailWithCause(kNoAccess, "Unable to access the question file", sized);
  }
  int64_t records = size / int64_t(kQuestionRecordSize);
  // Deleted records still hold their numbers until packing, so they count too.
  if (records >= kMaxQuestions) {
    file.reset();
    KitPrintf(kFull, kMaxQuestions);
    return PressEnterPause();
  }
  uint8_t bytes[kQuestionRecordSize];
  EncodeQuestion(question, bytes);
  int64_t number = AppendRecord(*file, bytes, kQuestionRecordSize, &why);
  if (number < 0) {
    file.reset();
    return FailWithCause(kNotWritten, "Unable to add a question to", why);
  }
  if (share) Share(int(number), question);
  file.reset();
  char line[sizeof kLogLine + kQuestionTextLength];
  std::snprintf(line, sizeof line, kLogLine, question.Text);
  KitLogWrite(line);
}

}  // namespace

void AddQuestion() {
  QuestionRecord question;
  Head();
  if (votingSettings.MultipleAnswers) {
    Say(kMultipleFirst);
    Say(kMultipleSecond);
    if (AskYes()) question.Flags |= kMultipleAnswerQuestion;
  }
  Say(kLayoutFirst);
  Say(kLayoutOne);
  Say(kLayoutTwo);
  Say(kLayoutPrompt);
  if (KitGetAnswer("12") == '1') {
    KitPrintf(" 15 by 1\n\r\n\r");
    question.Flags |= kOneLineAnswers;
  } else {
    KitPrintf(" 7 by 2\n\r\n\r");
  }
  if (votingSettings.AllowAnonymous) {
    Say(kAnonymousQuestion);
    if (AskYes()) question.Flags |= kAnonymous;
  }
  bool share = false;
  if (MayShare()) {
    Say(kShareQuestion);
    share = AskYesAfterBlank();
  }
  if (IsSysop()) {
    Say(kNeverDeleteQuestion);
    if (AskYes()) question.Flags |= kNeverDelete;
    Say(kForcedFirst);
    Say(kForcedSecond);
    if (AskYes()) question.Flags |= kForcedQuestion;
  }

  Head();
  Say(kQuestionPrompt);
  Say(kQuestionRuler);
  TakeLine(question.Text, kQuestionTextLength);
  if (question.Text[0] == '\0') return;
  question.AnswerCount = int8_t(TakeAnswers(&question));
  ChooseAnswerAdding(&question);

  Say(kSave);
  if (KitGetAnswer("YN") != 'Y') return;
  question.VoterCount = 0;
  std::snprintf(question.Creator, kNameLength + 1, "%s", sessionState.LookupName);
  question.Created = int32_t(uint32_t(uint64_t(kit::CurrentClock().NowSeconds())));
  question.Flags &= uint8_t(~kDeleted);
  Append(question, share);
}
