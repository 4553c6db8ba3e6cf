#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

#include "common/prompts.h"
#include "common/state.h"
#include "doorkit/kit.h"
#include "store/net_file.h"
#include "store/record_access.h"
#include "voting/voting.h"

namespace {

constexpr int kRuleLength = 79;

constexpr SchemeText kNoVotesColour{"`bright green`", "`bright`"};
constexpr SchemeText kNoVotes{"\n\n\r`green`Nobody has voted on this question yet.\n\n\r",
                              "\n\n\r`bright black`Nobody has voted on this question yet`white`.\n\n\r"};
constexpr SchemeText kQuestionColour{"`bright red`", "`bright`"};
constexpr SchemeText kCreatedBy{"`red`Question created by %s on %s\n\r",
                                "`bright black`Question created by `white`%s`bright black` on `bright`%s\n\r"};
constexpr SchemeText kCreatedAnonymouslyBy{
    "`red`Question created `bright`Anonymously`red` by %s on %s\n\r",
    "`bright black`Question created `bright`Anonymously`bright black` by `white`%s on `bright`%s\n\r"};
constexpr SchemeText kCreatedByAnonymous{
    "`red`Question created by Anonymous on %s\n\r",
    "`bright black`Question created by `white`Anonymous`bright black` on `bright`%s\n\r"};
constexpr SchemeText kColumnsColour{"`bright green`", "`bright black`"};
constexpr char kColumns[] = "Response                        Votes  Percent  Graph\n\r";
constexpr SchemeText kRuleColour{"`green`", "`white`"};
constexpr SchemeText kPlainRow{"`green`", "`bright black`"};
constexpr SchemeText kEvenRow{"`bright yellow`", "`bright yellow`"};  // answers 1, 3, 5 ...
constexpr SchemeText kOddRow{"`bright cyan`", "`bright cyan`"};
constexpr SchemeText kBarColour{"`bright`", "`white`"};
constexpr SchemeText kTopBarColour{"`bright red`", "`bright`"};
constexpr SchemeText kVoters{"`green`              PEOPLE WHO VOTED: %u\n\r",
                             "`bright black`              PEOPLE WHO VOTED`white`: `bright`%u\n\r"};
constexpr SchemeText kBoards{"`green`              BOARDS COUNTED: %u\n\r",
                             "`bright black`              BOARDS COUNTED`white`: `bright`%u\n\r"};
constexpr SchemeText kStopPrompt{
    "`bright`Press [ENTER] to continue or [S] to stop :",
    "`bright black`Press `white`[`bright black`ENTER`white`] `bright black`to continue or `white`[`bright "
    "black`S`white`] `bright black`to stop `white`:"};

constexpr const char* kDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool Graphic() { return kitControl.ansiOn || kitControl.avatarOn; }

void RuleLine() {
  KitRepeatChar(Graphic() ? '\xC4' : '-', kRuleLength);
  KitPrintf("\n\r");
}

// The creation date with its own newline; buffer of at least 32 bytes.
void FormatCreated(int32_t created, char* buffer, size_t size) {
  std::tm t = kit::CurrentClock().LocalTime(created);
  std::snprintf(buffer, size, "%s %s %02d %02d:%02d:%02d %4d\n", kDays[unsigned(t.tm_wday) % 7],
                kMonths[unsigned(t.tm_mon) % 12], t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_year + 1900);
}

const SchemeText& RowColour(int answer) {
  if (!votingSettings.ColoredResults) return kPlainRow;
  return answer % 2 == 0 ? kEvenRow : kOddRow;
}

}  // namespace

std::vector<ResultsFigure> ResultsFigures(const QuestionRecord& record) {
  std::vector<ResultsFigure> figures(size_t(ShownAnswerCount(record)));
  // In 32 bits: 65535 votes times 100 must not wrap. A damaged file may hold more
  // votes than voters; the bars stay within a full bar all the same.
  uint32_t largest = 0;
  for (size_t i = 0; i < figures.size(); ++i) {
    if (record.VoterCount != 0) figures[i].percent = uint32_t(record.Votes[i]) * 100 / record.VoterCount;
    largest = std::max(largest, figures[i].percent);
  }
  for (ResultsFigure& f : figures) {
    f.bar = largest == 0 ? 0 : uint8_t(f.percent * kFullResultsBar / largest);
    f.leading = f.percent == largest;
  }
  return figures;
}

int16_t ResultsWalkColour() {
  // The last colour description of the stop prompt is the one it leaves in force.
  std::string_view prompt = Pick(kStopPrompt);
  size_t close = prompt.rfind('`');
  size_t open = close == 0 || close == prompt.npos ? prompt.npos : prompt.rfind('`', close - 1);
  if (open == prompt.npos) return -1;
  return KitParseColour(std::string(prompt.substr(open + 1, close - open - 1)).c_str());
}

int BoardsCounted(int number) {
  if (!votingSettings.NetworkOn()) return 0;
  NetState state;
  {
    std::unique_ptr<kit::File> held = OpenShared(kQuestionFile, kit::OpenMode::kRead);
    if (!held) return 0;
    if (kit::Status read = ReadNetFile(&state); !read) {
      KitTellSysop("Unable to read " + DataFilePath(kNetFile) + ": " + read.Reason());
      return 0;
    }
  }
  return BoardsCounted(state, number);
}

int BoardsCounted(const NetState& state, int number) {
  const NetQuestion* question = nullptr;
  for (const NetQuestion& q : state.questions)
    if (q.state == NetQuestionState::kLive && q.record == number) question = &q;
  if (!question) return 0;
  int boards = 1;
  for (const auto& [address, tally] : question->tallies)
    if (address != state.board && address != votingSettings.NetworkAddress) ++boards;
  return boards;
}

void DrawResults(const QuestionRecord& record, int boards) {
  if (record.VoterCount == 0) {
    Say(kNoVotesColour);
    KitPrintf("%s", KitWithoutControlBytes(record.Text).c_str());
    Say(kNoVotes);
    return;
  }

  Say(kQuestionColour);
  KitPrintf("%s\n\r", KitWithoutControlBytes(record.Text).c_str());
  char created[48];
  FormatCreated(record.Created, created, sizeof created);
  if (!(record.Flags & kAnonymous))
    Say(kCreatedBy, KitWithoutControlBytes(record.Creator).c_str(), created);
  else if (IsSysop())
    Say(kCreatedAnonymouslyBy, KitWithoutControlBytes(record.Creator).c_str(), created);
  else
    Say(kCreatedByAnonymous, created);

  Say(kColumnsColour);
  KitPrintf("%s", kColumns);
  Say(kRuleColour);
  RuleLine();

  bool oneLine = record.Flags & kOneLineAnswers;
  std::vector<ResultsFigure> figures = ResultsFigures(record);
  bool graphic = Graphic();
  int answers = int(figures.size());
  for (int i = 0; i < answers; ++i) {
    const ResultsFigure& f = figures[size_t(i)];
    auto barColours = [&] {
      Say(kBarColour);
      if (f.leading) Say(kTopBarColour);
    };
    std::string first = KitWithoutControlBytes(oneLine ? record.AnswerLines[i] : record.AnswerLines[2 * i]);
    Say(RowColour(i));
    KitPrintf("%-30.30s  %-5u  %3u%%     ", first.c_str(), unsigned(record.Votes[i]), unsigned(f.percent));
    barColours();
    KitRepeatChar(graphic ? '\xDC' : '=', f.bar);
    KitPrintf("\n\r");
    if (!oneLine) {
      Say(RowColour(i));
      KitPrintf("%-30.30s                  ", KitWithoutControlBytes(record.AnswerLines[2 * i + 1]).c_str());
      barColours();
      // The upper half block over the lower one makes one bar two rows high.
      if (graphic) KitRepeatChar('\xDF', f.bar);
      KitPrintf("\n\r");
    }
  }

  Say(kRuleColour);
  RuleLine();
  Say(kVoters, unsigned(record.VoterCount));
  if (boards > 0) Say(kBoards, unsigned(boards));
}

int ShowResults(const QuestionRecord& record, int walk, int boards) {
  SceneBreak();
  DrawResults(record, boards);
  // Nobody voted: the walk goes on after Enter, with no stop prompt.
  if (record.VoterCount == 0) {
    PressEnterPause();
    return 1;
  }
  if (walk == 1) {
    Say(kStopPrompt);
    return KitGetAnswer("S\n\r") == 'S' ? 0 : 1;
  }
  PressEnterPause();
  return 1;
}

void ViewResults(int all) {
  uint16_t filter = votingSettings.ViewUnanswered;
  if (votingSettings.ViewOwnResults) filter |= kFilterOwn;
  QuestionRecord record;
  if (all == 0) {
    uint16_t page = 0;
    for (;;) {
      int number = ChooseQuestion(filter, "                                 View Results\n\r", &page);
      if (number < 0 || !ReadQuestion(number, &record)) return;
      ShowResults(record, 0, BoardsCounted(number));
    }
  }
  for (int last = -1;;) {
    last = NextQuestion(filter, last + 1);
    if (last < 0 || !ReadQuestion(last, &record)) return;
    if (ShowResults(record, 1, BoardsCounted(last)) == 0) return;
  }
}
