#include "common/settings.h"

#include <strings.h>
#include <climits>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "common/state.h"
#include "doorkit/kit.h"

namespace {

enum class Kind { kYesNo, kViewUnanswered, kColorScheme, kAddMode, kLevel, kDays, kNumber };

struct Keyword {
  const char* name;
  Kind kind;
  void* field;
};

const Keyword kKeywords[] = {
    {"ViewUnanswered", Kind::kViewUnanswered, &votingSettings.ViewUnanswered},
    {"ColorScheme", Kind::kColorScheme, &votingSettings.ColorScheme},
    {"AnswerAdding", Kind::kAddMode, &votingSettings.AnswerAdding},
    {"MultipleAdds", Kind::kAddMode, &votingSettings.MultipleAdds},
    {"NoSameAnswer", Kind::kYesNo, &votingSettings.NoSameAnswer},
    {"AllowAnonymous", Kind::kYesNo, &votingSettings.AllowAnonymous},
    {"MultipleAnswers", Kind::kYesNo, &votingSettings.MultipleAnswers},
    {"ViewOwnResults", Kind::kYesNo, &votingSettings.ViewOwnResults},
    {"AllowPage", Kind::kYesNo, &votingSettings.AllowPage},
    {"AllowAdd", Kind::kYesNo, &votingSettings.AllowAdd},
    {"AddSecurity", Kind::kLevel, &votingSettings.AddSecurity},
    {"MinSecurity", Kind::kLevel, &votingSettings.MinSecurity},
    {"ColoredResults", Kind::kYesNo, &votingSettings.ColoredResults},
    {"AllowUnvote", Kind::kYesNo, &votingSettings.AllowUnvote},
    {"AllowChange", Kind::kYesNo, &votingSettings.AllowChange},
    {"AllowDelete", Kind::kYesNo, &votingSettings.AllowDelete},
    {"DeleteAfter", Kind::kDays, &votingSettings.DeleteAfter},
    {"SysopSecurity", Kind::kNumber, &votingSettings.SysopSecurity},
    {"UseHandles", Kind::kYesNo, &votingSettings.UseHandles},
};

// Index of value among words, or -1.
int MatchWord(const char* value, std::initializer_list<const char*> words) {
  int index = 0;
  for (const char* word : words) {
    if (strcasecmp(value, word) == 0) return index;
    ++index;
  }
  return -1;
}

bool IsAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

bool ReadDecimal16(const char* text, int16_t* out) {
  while (IsAsciiSpace(*text)) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  if (*text < '0' || *text > '9') return false;
  uint16_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) value = uint16_t(value * 10 + (*text - '0'));
  if (negative) value = uint16_t(-value);
  *out = int16_t(value);
  return true;
}

void ApplyVotingKeyword(const char* keyword, const char* value) {
  for (const Keyword& k : kKeywords) {
    if (strcasecmp(keyword, k.name) != 0) continue;
    int word = -1;
    int16_t number = 0;
    switch (k.kind) {
      case Kind::kYesNo:
        word = MatchWord(value, {"No", "Yes"});
        if (word >= 0) *static_cast<uint8_t*>(k.field) = uint8_t(word);
        break;
      case Kind::kViewUnanswered:
        word = MatchWord(value, {"No", "Yes"});
        if (word >= 0) *static_cast<uint16_t*>(k.field) = word ? kFilterVoted + kFilterUnvoted : kFilterVoted;
        break;
      case Kind::kColorScheme:
        word = MatchWord(value, {"DEF", "TNW"});
        if (word >= 0) *static_cast<uint16_t*>(k.field) = uint16_t(word);
        break;
      case Kind::kAddMode:
        word = MatchWord(value, {"Never", "Optional", "Forced"});
        if (word >= 0) *static_cast<uint8_t*>(k.field) = uint8_t(word);
        break;
      case Kind::kLevel:
        if (ReadDecimal16(value, &number)) *static_cast<int16_t*>(k.field) = number < 0 ? 0 : number;
        break;
      case Kind::kDays:
        // 24855 days and more do not fit 32 bits of seconds; hold them at the
        // largest age rather than wrapping into a negative or tiny one.
        if (ReadDecimal16(value, &number)) {
          int64_t seconds = number < 0 ? 0 : int64_t(number) * 24 * 60 * 60;
          *static_cast<int32_t*>(k.field) = seconds > INT32_MAX ? INT32_MAX : int32_t(seconds);
        }
        break;
      case Kind::kNumber:
        if (ReadDecimal16(value, &number)) *static_cast<uint16_t*>(k.field) = uint16_t(number);
        break;
    }
    return;
  }
}

// The configuration file in the door's directory. Linux is case-sensitive where DOS
// was not, so any spelling of the name is accepted, as the platform's search finds it.
void InstallDoorConfiguration() {
  kitControl.customKeywordHandler = ApplyVotingKeyword;
  kitControl.configReader = nullptr;
  std::strcpy(kitControl.configFileName, kConfigFileName);
  std::string found = kit::CurrentFiles().FindFileIgnoringCase("", kConfigFileName);
  if (found.empty()) return;
  kitControl.configReader = KitConfigReader;
  // A spelling of the same name: as long as the name, so it fits where the name did.
  std::snprintf(kitControl.configFileName, sizeof kitControl.configFileName, "%s", found.c_str());
}
