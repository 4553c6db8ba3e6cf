#include "common/settings.h"

#include <strings.h>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/state.h"
#include "doorkit/kit.h"

namespace {

enum class Kind { kYesNo, kViewUnanswered, kColorScheme, kAddMode, kLevel, kDays, kNumber, kText, kNetworkLevel };

constexpr const char* kNoYes[] = {"No", "Yes"};
constexpr const char* kSchemes[] = {"DEF", "TNW"};
constexpr const char* kAddModes[] = {"Never", "Optional", "Forced"};

// A word keyword's value is the index of its word; numbers are read as 16 bits,
// so their ranges are what 16 bits hold without wrapping.
constexpr KitKeywordRule YesNo(const char* name) { return {name, KitValueKind::kWord, 0, 0, kNoYes}; }
constexpr KitKeywordRule Number(const char* name, uint32_t most) { return {name, KitValueKind::kNumber, 0, most}; }
constexpr KitKeywordRule Text(const char* name, uint32_t most) { return {name, KitValueKind::kText, 0, most}; }

struct Keyword {
  KitKeywordRule rule;
  Kind kind;
  void* field;
};

const Keyword kKeywords[] = {
    {YesNo("ViewUnanswered"), Kind::kViewUnanswered, &votingSettings.ViewUnanswered},
    {{"ColorScheme", KitValueKind::kWord, 0, 0, kSchemes}, Kind::kColorScheme, &votingSettings.ColorScheme},
    {{"AnswerAdding", KitValueKind::kWord, 0, 0, kAddModes}, Kind::kAddMode, &votingSettings.AnswerAdding},
    {{"MultipleAdds", KitValueKind::kWord, 0, 0, kAddModes}, Kind::kAddMode, &votingSettings.MultipleAdds},
    {YesNo("NoSameAnswer"), Kind::kYesNo, &votingSettings.NoSameAnswer},
    {YesNo("AllowAnonymous"), Kind::kYesNo, &votingSettings.AllowAnonymous},
    {YesNo("MultipleAnswers"), Kind::kYesNo, &votingSettings.MultipleAnswers},
    {YesNo("ViewOwnResults"), Kind::kYesNo, &votingSettings.ViewOwnResults},
    {YesNo("AllowPage"), Kind::kYesNo, &votingSettings.AllowPage},
    {YesNo("AllowAdd"), Kind::kYesNo, &votingSettings.AllowAdd},
    {Number("AddSecurity", INT16_MAX), Kind::kLevel, &votingSettings.AddSecurity},
    {Number("MinSecurity", INT16_MAX), Kind::kLevel, &votingSettings.MinSecurity},
    {YesNo("ColoredResults"), Kind::kYesNo, &votingSettings.ColoredResults},
    {YesNo("AllowUnvote"), Kind::kYesNo, &votingSettings.AllowUnvote},
    {YesNo("AllowChange"), Kind::kYesNo, &votingSettings.AllowChange},
    {YesNo("AllowDelete"), Kind::kYesNo, &votingSettings.AllowDelete},
    {Number("DeleteAfter", INT16_MAX), Kind::kDays, &votingSettings.DeleteAfter},
    {Number("SysopSecurity", UINT16_MAX), Kind::kNumber, &votingSettings.SysopSecurity},
    {YesNo("UseHandles"), Kind::kYesNo, &votingSettings.UseHandles},
    {Text("NetworkAddress", 40), Kind::kText, &votingSettings.NetworkAddress},
    {Text("NetworkArea", 60), Kind::kText, &votingSettings.NetworkArea},
    {Text("NetworkBase", 4000), Kind::kText, &votingSettings.NetworkBase},
    {Text("NetworkOutbound", 4000), Kind::kText, &votingSettings.NetworkOutbound},
    {Text("NetworkName", 35), Kind::kText, &votingSettings.NetworkName},
    {Text("NetworkKey", 4000), Kind::kText, &votingSettings.NetworkKey},
    {Number("NetworkSecurity", UINT16_MAX), Kind::kNetworkLevel, &votingSettings.NetworkSecurity},
};

// Index of value among the rule's words, or -1.
int MatchWord(const char* value, const KitKeywordRule& rule) {
  for (size_t i = 0; i < rule.words.size(); ++i)
    if (strcasecmp(value, rule.words[i]) == 0) return int(i);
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
    if (strcasecmp(keyword, k.rule.name) != 0) continue;
    const int word = MatchWord(value, k.rule);
    int16_t number = 0;
    switch (k.kind) {
      case Kind::kYesNo:
        if (word >= 0) *static_cast<uint8_t*>(k.field) = uint8_t(word);
        break;
      case Kind::kViewUnanswered:
        if (word >= 0) *static_cast<uint16_t*>(k.field) = word ? kFilterVoted + kFilterUnvoted : kFilterVoted;
        break;
      case Kind::kColorScheme:
        if (word >= 0) *static_cast<uint16_t*>(k.field) = uint16_t(word);
        break;
      case Kind::kAddMode:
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
      case Kind::kNetworkLevel:
        if (ReadDecimal16(value, &number)) *static_cast<int32_t*>(k.field) = uint16_t(number);
        break;
      case Kind::kText:
        *static_cast<std::string*>(k.field) = std::string(value).substr(0, k.rule.most);
        break;
    }
    return;
  }
}

std::vector<KitKeywordRule> VotingKeywordRules() {
  std::vector<KitKeywordRule> rules;
  for (const Keyword& k : kKeywords) rules.push_back(k.rule);
  return rules;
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

void StartKitBesideTheDoor(const char* program) {
  InstallDoorConfiguration();
  kitControl.forceLocal = true;
  kitControl.noCaller = true;
  kitControl.loggingDisabled = true;
  std::snprintf(kitControl.programName, sizeof kitControl.programName, "%s", program);
  KitInit();
  // Nobody's call: no time limit runs out on it, and no idle time.
  kitControl.timeLeft = INT16_MAX;
  kitControl.inactivityTimeout = 0;
}
