// Voting on questions: the question screen, the response, adding an answer, and
// recording the vote on a copy read afresh under the question file's hold.
#include <cctype>
#include <cstring>
#include <memory>
#include <utility>

#include "doorkit/kit.h"
#include "session/answer_input.h"
#include "session/state.h"
#include "store/record_access.h"
#include "voting/voting.h"

namespace {

constexpr const char* kPickHeader = "                              Vote On A Question\n\r";

constexpr SchemeText kQuestionText{"`bright red`%s\n\r", "`bright`%s\n\r"};
constexpr const char* kCreatorLine = "`red`(%s)\n\r";
constexpr SchemeText kAnswerLine{"`bright green`%2d. `green`%s", "`bright`%2d. `bright black`%s"};
constexpr SchemeText kVotedOn{"`bright red` [Voted On]\n\r", "`bright` [Voted On]\n\r"};
constexpr SchemeText kSecondLine{"`green`    %s\n\r", "`bright black`    %s\n\r"};
constexpr SchemeText kMultipleNote{
    "`bright`\n\rThis question allows multiple answers, select all you want and press [D]one",
    "`bright black`\n\rThis question allows multiple answers`white`,`bright black` select all you want and press "
    "`white`[`bright black`D`white`]`bright black`one"};
constexpr SchemeText kPromptStart{"`bright`\n\rEnter answer number", "`bright black`\n\rEnter answer number"};
constexpr SchemeText kAddOffer{", [A]dd your own response",
                               "`white`, [`bright black`A`white`]`bright black`dd your own response"};
constexpr SchemeText kSkipOffer{", [S]kip", "`white`, [`bright black`S`white`]`bright black`kip"};
constexpr SchemeText kQuitOffer{", [Q]uit", "`white`, [`bright black`Q`white`]`bright black`uit"};
constexpr SchemeText kPromptEnd{": `green`", "`white`: `bright`"};
constexpr SchemeText kNothingTicked{"You need to have at least one answer checked!\n\r\n",
                                    "`bright black`You need to have at least one answer checked`white`!\n\r\n"};
constexpr SchemeText kInvalidResponse{"That is not a valid response.\n\r\n",
                                      "`bright black`That is not a valid response`white`.\n\r\n"};
constexpr SchemeText kMaximumAnswers{
    "Sorry, this question already has the maximum number of answers.\n\r",
    "`bright black`Sorry, this question already has the maximum number of answers`white`.\n\r"};
constexpr SchemeText kAddRequest{"`bright green`Please enter your new answer:\n\r",
                                 "`bright black`Please enter your new answer`white`:\n\r"};
constexpr SchemeText kAddRuler{"`green`[------------------------------]\n\r ",
                               "`white`[------------------------------]\n\r "};

// How a visit to one question ended.
enum class Visit { kNext, kLeave };
// How an attempt to add an answer ended; an added answer is its index instead.
constexpr int kAddCancelled = -1, kAddRefused = -2;

bool CanLeave() {
  int16_t mode = sessionState.ForcedMode;
  return mode != 2 && mode != 4 && mode < 100;
}

bool OneLine(const QuestionRecord& question) { return (question.Flags & kOneLineAnswers) != 0; }

const char* FirstLine(const QuestionRecord& question, int i) {
  return question.AnswerLines[OneLine(question) ? i : 2 * i];
}

void ShowQuestion(const QuestionRecord& question, AnswerSet working) {
  SceneBreak();
  Say(kQuestionText, question.Text);
  if (IsSysop())
    KitPrintf(kCreatorLine, question.Creator);
  else
    KitPrintf("\n\r");
  for (int i = 0; i < question.AnswerCount; ++i) {
    Say(kAnswerLine, i + 1, FirstLine(question, i));
    if (working & (1u << i))
      Say(kVotedOn);
    else
      KitPrintf("\n\r");
    if (!OneLine(question) && question.AnswerLines[2 * i + 1][0] != '\0')
      Say(kSecondLine, question.AnswerLines[2 * i + 1]);
  }
}

void Tell(const SchemeText& message) {
  Say(message);
  PressEnterPause();
}

// Stores the typed answer as the next answer of a copy read afresh. The result is
// the new answer's index, kAddCancelled for an empty first line (nothing read or
// written), or kAddRefused when the question is full or a file step failed (the
// caller has been told).
int AddAnswer(int number, QuestionRecord* question) {
  Say(kAddRequest);
  Say(kAddRuler);
  char first[kAnswerLineLength + 1] = {};
  char second[kAnswerLineLength + 1] = {};
  if (OneLine(*question))
    KitInputString(first, kAnswerLineLength, ' ', 255);
  else
    AnswerLineInput(first, second, " ");
  if (first[0] == '\0') return kAddCancelled;

  QuestionRecord fresh;
  std::unique_ptr<kit::File> file = ReadQuestionForUpdate(&fresh, number);
  if (!file) return kAddRefused;
  if (fresh.AnswerCount >= AnswerLimit(fresh)) {
    file.reset();
    Tell(kMaximumAnswers);
    return kAddRefused;
  }
  int k = fresh.AnswerCount;
  // The fresh copy's layout decides where the lines go: an editor may have changed it.
  if (OneLine(fresh)) {
    std::memset(fresh.AnswerLines[k], 0, sizeof fresh.AnswerLines[k]);
    std::strncpy(fresh.AnswerLines[k], first, kAnswerLineLength);
  } else {
    for (int line = 0; line < 2; ++line) {
      std::memset(fresh.AnswerLines[2 * k + line], 0, sizeof fresh.AnswerLines[0]);
      std::strncpy(fresh.AnswerLines[2 * k + line], line == 0 ? first : second, kAnswerLineLength);
    }
  }
  fresh.Votes[k] = 0;
  fresh.AnswerCount = int8_t(k + 1);
  if (!WriteQuestion(fresh, std::move(file), number)) return kAddRefused;
  *question = fresh;
  return k;
}

// Counts the vote on a copy read afresh, so that votes other nodes wrote since the
// screen was drawn are kept. The caller's set changes only once the question file
// holds the vote: a vote that did not reach it must not be saved as cast.
bool RecordVote(int number, QuestionRecord* question, AnswerSet working) {
  QuestionRecord fresh;
  std::unique_ptr<kit::File> file = ReadQuestionForUpdate(&fresh, number);
  if (!file) return false;
  ++fresh.VoterCount;
  for (int j = 0; j < 15; ++j)
    if (working & (1u << j)) ++fresh.Votes[j];
  if (!WriteQuestion(fresh, std::move(file), number)) return false;
  *question = fresh;
  sessionState.User.Answers[number] = working;
  SaveUserRecord();
  ShowResults(fresh, 0);
  ++sessionState.VotesThisSession;
  return true;
}

// Toggles on a multiple-answer question stay in `working` until [D]one, so that
// leaving the question, or the door ending meanwhile, leaves the caller's set as it
// was. Only an added answer's mark reaches the caller's set at once: the answer is
// already in the question file.
Visit VisitQuestion(int number, QuestionRecord* question, bool walk) {
  AnswerSet working = sessionState.User.Answers[number];
  for (;;) {
    ShowQuestion(*question, working);
    if (question->AnswerCount <= 0) return RecordVote(number, question, working) ? Visit::kNext : Visit::kLeave;
    bool multiple = (question->Flags & kMultipleAnswerQuestion) != 0;
    if (multiple) Say(kMultipleNote);

    bool canAdd = (question->Flags & kCanAddAnswers) && question->AnswerCount < AnswerLimit(*question);
    bool addOffered = canAdd && (!(working & kAddedAnswerMark) || (question->Flags & kMultipleAddsPerUser));
    Say(kPromptStart);
    if (addOffered) Say(kAddOffer);
    if (CanLeave()) {
      if (walk) Say(kSkipOffer);
      Say(kQuitOffer);
    }
    Say(kPromptEnd);
    char response[3] = {};
    KitInputString(response, 2, ' ', 255);
    KitPrintf("\n\r");
    char key = char(std::toupper(uint8_t(response[0])));

    if (CanLeave() && key == 'Q') return Visit::kLeave;
    if (CanLeave() && key == 'S') return Visit::kNext;
    if (key == 'D' && multiple && HasVoted(working))
      return RecordVote(number, question, working) ? Visit::kNext : Visit::kLeave;

    int n = -1;
    bool chosen = false;
    if (key == 'A' && addOffered) {
      int added = AddAnswer(number, question);
      if (added == kAddRefused) return Visit::kLeave;
      if (added >= 0) {
        sessionState.User.Answers[number] |= kAddedAnswerMark;
        working |= kAddedAnswerMark;
        n = added;
        chosen = true;
      }
    }
    if (!chosen) {
      n = ParseNumber(response) - 1;
      if (key == 'D' && multiple) {
        Tell(kNothingTicked);
        continue;
      }
      if (n < 0 || n >= question->AnswerCount) {
        Tell(kInvalidResponse);
        continue;
      }
    }
    working ^= AnswerSet(1u << n);
    if (!multiple) return RecordVote(number, question, working) ? Visit::kNext : Visit::kLeave;
  }
}

}  // namespace

void VoteOnQuestions(int all) {
  const bool walk = all != 0;
  uint16_t page = 0;
  int last = -1;
  for (;;) {
    int number;
    if (walk) {
      uint16_t filter = sessionState.ForcedMode >= 100 ? kFilterUnvoted | kFilterForced : kFilterUnvoted;
      number = NextQuestion(filter, last + 1);
    } else {
      number = ChooseQuestion(kFilterUnvoted, kPickHeader, &page);
    }
    // The caller's answer sets have room for kMaxQuestions questions only.
    if (number < 0 || number >= kMaxQuestions) return;
    last = number;
    QuestionRecord question;
    if (!ReadQuestion(number, &question)) return;
    if (VisitQuestion(number, &question, walk) == Visit::kLeave) return;
  }
}
