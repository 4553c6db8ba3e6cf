#include "common/settings.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "common/state.h"

namespace {

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { votingSettings = VotingSettings{}; }
};

TEST_F(SettingsTest, DefaultsAreTheDocumentedOnes) {
  const VotingSettings& s = votingSettings;
  EXPECT_EQ(s.ViewUnanswered, 1);
  EXPECT_EQ(s.ColorScheme, 0);
  EXPECT_EQ(s.AnswerAdding, 1);
  EXPECT_EQ(s.MultipleAdds, 1);
  for (uint8_t yes : {s.NoSameAnswer, s.AllowAnonymous, s.MultipleAnswers, s.ViewOwnResults, s.AllowPage, s.AllowAdd,
                      s.ColoredResults, s.AllowUnvote, s.AllowChange, s.AllowDelete})
    EXPECT_EQ(yes, 1);
  EXPECT_EQ(s.AddSecurity, 0);
  EXPECT_EQ(s.MinSecurity, 0);
  EXPECT_EQ(s.DeleteAfter, 0);
  EXPECT_EQ(s.SysopSecurity, 32767);
  EXPECT_EQ(s.UseHandles, 0);
}

const char* const kFieldNames[] = {"ViewUnanswered", "ColorScheme",    "AnswerAdding",    "MultipleAdds",
                                   "NoSameAnswer",   "AllowAnonymous", "MultipleAnswers", "ViewOwnResults",
                                   "AllowPage",      "AllowAdd",       "AddSecurity",     "MinSecurity",
                                   "ColoredResults", "AllowUnvote",    "AllowChange",     "AllowDelete",
                                   "DeleteAfter",    "SysopSecurity",  "UseHandles"};

int64_t Field(const char* name) {
  const VotingSettings& s = votingSettings;
  const std::string n = name;
  if (n == "ViewUnanswered") return s.ViewUnanswered;
  if (n == "ColorScheme") return s.ColorScheme;
  if (n == "AnswerAdding") return s.AnswerAdding;
  if (n == "MultipleAdds") return s.MultipleAdds;
  if (n == "NoSameAnswer") return s.NoSameAnswer;
  if (n == "AllowAnonymous") return s.AllowAnonymous;
  if (n == "MultipleAnswers") return s.MultipleAnswers;
  if (n == "ViewOwnResults") return s.ViewOwnResults;
  if (n == "AllowPage") return s.AllowPage;
  if (n == "AllowAdd") return s.AllowAdd;
  if (n == "AddSecurity") return s.AddSecurity;
  if (n == "MinSecurity") return s.MinSecurity;
  if (n == "ColoredResults") return s.ColoredResults;
  if (n == "AllowUnvote") return s.AllowUnvote;
  if (n == "AllowChange") return s.AllowChange;
  if (n == "AllowDelete") return s.AllowDelete;
  if (n == "DeleteAfter") return s.DeleteAfter;
  if (n == "SysopSecurity") return s.SysopSecurity;
  if (n == "UseHandles") return s.UseHandles;
  ADD_FAILURE() << "no field " << name;
  return -1;
}

// Each row starts from the defaults, applies its lines in order and reads one field.
TEST_F(SettingsTest, KeywordTable) {
  struct Line {
    const char* keyword;
    const char* value;
  };
  struct Row {
    std::vector<Line> lines;
    const char* field;
    int64_t expected;
  };
  const Row rows[] = {
      // Words, in any case, over the whole string.
      {{{"COLORSCHEME", "tnw"}}, "ColorScheme", 1},
      {{{"colorscheme", "TNW"}, {"COLORSCHEME", "Def"}}, "ColorScheme", 0},
      {{{"COLORSCHEME", "TN"}}, "ColorScheme", 0},
      {{{"VIEWUNANSWERED", "yes"}}, "ViewUnanswered", 3},
      {{{"VIEWUNANSWERED", "Yes"}, {"VIEWUNANSWERED", "NO"}}, "ViewUnanswered", 1},
      {{{"ANSWERADDING", "never"}}, "AnswerAdding", 0},
      {{{"ANSWERADDING", "FORCED"}}, "AnswerAdding", 2},
      {{{"MULTIPLEADDS", "Never"}, {"MULTIPLEADDS", "Optional"}}, "MultipleAdds", 1},
      {{{"MULTIPLEADDS", "Yes"}}, "MultipleAdds", 1},
      {{{"ALLOWPAGE", "No"}}, "AllowPage", 0},
      {{{"ALLOWPAGE", "No"}, {"ALLOWPAGE", "Yes please"}}, "AllowPage", 0},
      {{{"ALLOWPAGE", "No"}, {"ALLOWPAGE", ""}}, "AllowPage", 0},
      {{{"USEHANDLES", "YES"}}, "UseHandles", 1},
      {{{"NOSAMEANSWER", "no"}}, "NoSameAnswer", 0},
      {{{"ALLOWANONYMOUS", "no"}}, "AllowAnonymous", 0},
      {{{"MULTIPLEANSWERS", "no"}}, "MultipleAnswers", 0},
      {{{"VIEWOWNRESULTS", "no"}}, "ViewOwnResults", 0},
      {{{"ALLOWADD", "no"}}, "AllowAdd", 0},
      {{{"COLOREDRESULTS", "no"}}, "ColoredResults", 0},
      {{{"ALLOWUNVOTE", "no"}}, "AllowUnvote", 0},
      {{{"ALLOWCHANGE", "no"}}, "AllowChange", 0},
      {{{"ALLOWDELETE", "no"}}, "AllowDelete", 0},
      // A keyword matches over its whole length only.
      {{{"ALLOWPAGES", "No"}}, "AllowPage", 1},
      {{{"ALLOWPAG", "No"}}, "AllowPage", 1},
      // Numbers: blanks, sign, digits up to the first other character.
      {{{"MINSECURITY", "  20 users"}}, "MinSecurity", 20},
      {{{"MINSECURITY", "-5"}}, "MinSecurity", 0},
      {{{"MINSECURITY", "10"}, {"MINSECURITY", "x"}}, "MinSecurity", 10},
      {{{"ADDSECURITY", "+30"}}, "AddSecurity", 30},
      {{{"ADDSECURITY", "-1"}}, "AddSecurity", 0},
      {{{"SYSOPSECURITY", "100"}}, "SysopSecurity", 100},
      {{{"SYSOPSECURITY", "65535"}}, "SysopSecurity", 65535},
      {{{"SYSOPSECURITY", "-1"}}, "SysopSecurity", 65535},
      {{{"SYSOPSECURITY", ""}}, "SysopSecurity", 32767},
      {{{"DELETEAFTER", "7"}}, "DeleteAfter", 7 * 86400},
      {{{"DELETEAFTER", "7"}, {"DELETEAFTER", "0"}}, "DeleteAfter", 0},
      {{{"DELETEAFTER", "-3"}}, "DeleteAfter", 0},
      {{{"DELETEAFTER", "24855"}}, "DeleteAfter", 24855LL * 86400},
      {{{"DELETEAFTER", "24856"}}, "DeleteAfter", INT32_MAX},
      {{{"DELETEAFTER", "32767"}}, "DeleteAfter", INT32_MAX},
      {{{"DELETEAFTER", "ten"}}, "DeleteAfter", 0},
  };
  for (const Row& row : rows) {
    votingSettings = VotingSettings{};
    for (const Line& line : row.lines) ApplyVotingKeyword(line.keyword, line.value);
    EXPECT_EQ(Field(row.field), row.expected) << row.lines.front().keyword << " " << row.lines.back().value;
  }
}

TEST_F(SettingsTest, UnknownKeywordsChangeNothing) {
  for (const char* keyword : {"NODE", "BBSDIR", "LOGFILENAME", "", "VIEW", "COLOR SCHEME"})
    ApplyVotingKeyword(keyword, "Yes");
  ApplyVotingKeyword("NODE", "No");
  std::vector<int64_t> after;
  for (const char* name : kFieldNames) after.push_back(Field(name));
  votingSettings = VotingSettings{};
  for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i], Field(kFieldNames[i])) << kFieldNames[i];
}

TEST(ReadDecimal16Test, Cases) {
  struct Row {
    const char* text;
    bool ok;
    int16_t value;
  };
  const Row rows[] = {
      {"5", true, 5},          {"  12abc", true, 12}, {"\t-7", true, -7}, {"+9", true, 9},  {"32767", true, 32767},
      {"40000", true, -25536}, {"", false, 0},        {"-", false, 0},    {"x5", false, 0}, {"- 5", false, 0},
  };
  for (const Row& row : rows) {
    int16_t value = 99;
    EXPECT_EQ(ReadDecimal16(row.text, &value), row.ok) << row.text;
    EXPECT_EQ(value, row.ok ? row.value : 99) << row.text;
  }
}

}  // namespace
