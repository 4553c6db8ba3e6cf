// The check of a configuration file (`ballotra --check-config`): every line read
// as the reader reads it, and judged by the same keyword rules the reader applies
// it by, so that the check finds what the door would ignore or cut and nothing
// else. It reports; it changes nothing.
#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "doorkit/config/config_keywords.h"
#include "doorkit/config/config_reader.h"
#include "doorkit/config/config_values.h"
#include "doorkit/core/kit_internal.h"
#include "doorkit/kit.h"

namespace {

using enum KitValueKind;

char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool SameNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Upper(x) == Upper(y); });
}

// Edits from a to b, ignoring case: insertions, deletions, substitutions, and two
// neighbours swapped (the commonest slip of a typist) as one.
size_t Distance(std::string_view a, std::string_view b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t cost = Upper(a[i - 1]) == Upper(b[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && Upper(a[i - 1]) == Upper(b[j - 2]) && Upper(a[i - 2]) == Upper(b[j - 1]))
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

// The known name nearest to word, when it is near enough to be a slip rather than
// another word: one edit in a short word, up to three in a long one.
std::optional<std::string> Nearest(std::string_view word, const std::vector<const char*>& names) {
  const size_t allowed = word.size() <= 4 ? 1 : word.size() <= 8 ? 2 : 3;
  std::optional<std::string> best;
  size_t bestDistance = allowed + 1;
  for (const char* name : names) {
    size_t distance = Distance(word, name);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = name;
    }
  }
  return best;
}

// "A or B", "A, B or C".
std::string Alternatives(std::span<const char* const> words) {
  std::string text;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) text += i + 1 == words.size() ? " or " : ", ";
    text += words[i];
  }
  return text;
}

// An optional sign and decimal digits, nothing else; saturated far above any range.
std::optional<int64_t> Number(std::string_view value) {
  size_t i = 0;
  bool negative = false;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) negative = value[i++] == '-';
  if (i == value.size()) return std::nullopt;
  int64_t n = 0;
  for (; i < value.size(); ++i) {
    if (!IsDigit(value[i])) return std::nullopt;
    n = std::min<int64_t>(n * 10 + (value[i] - '0'), int64_t(1) << 40);
  }
  return negative ? -n : n;
}

// Hexadecimal digits, with the h that assembler listings put behind them.
std::optional<int64_t> Hexadecimal(std::string_view value) {
  if (!value.empty() && Upper(value.back()) == 'H') value.remove_suffix(1);
  if (value.empty()) return std::nullopt;
  int64_t n = 0;
  for (char c : value) {
    char u = Upper(c);
    int digit = IsDigit(c) ? c - '0' : u >= 'A' && u <= 'F' ? u - 'A' + 10 : -1;
    if (digit < 0) return std::nullopt;
    n = std::min<int64_t>(n * 16 + digit, int64_t(1) << 40);
  }
  return n;
}

bool TimeOfDay(const kit::ConfigTime& t) {
  if (t.count == 0 || t.minutes > 59 || t.seconds > 59) return false;
  return t.hours < 24 || (t.hours == 24 && t.minutes == 0 && t.seconds == 0);
}

// Two times of day and nothing else, as the reader takes them: a time, blanks, a time.
bool TwoTimes(const std::string& value) {
  kit::ConfigTime start, end;
  const char* rest = kit::ConfigParseTime(value.c_str(), &start);
  if (!IsBlank(*rest)) return false;
  while (IsBlank(*rest)) ++rest;
  rest = kit::ConfigParseTime(rest, &end);
  return *rest == '\0' && TimeOfDay(start) && TimeOfDay(end);
}

std::string Range(const KitKeywordRule& rule, bool hex) {
  if (!hex) return std::to_string(rule.least) + " to " + std::to_string(rule.most);
  char most[16];
  std::snprintf(most, sizeof most, "%X", unsigned(rule.most));
  return "0 to " + std::string(most);
}

// What is wrong with value for rule; empty when nothing is.
std::string Judge(const KitKeywordRule& rule, const std::string& value, const std::vector<const char*>& lineTypes) {
  const std::string shown = KitWithoutControlBytes(value);
  switch (rule.kind) {
    case kPresence:
      if (value.empty()) return "";
      return shown + ": takes no value; the keyword alone switches it on";
    case kText:
      if (rule.most == 0 || value.size() <= rule.most) return "";
      return "longer than " + std::to_string(rule.most) + " characters; the rest is cut";
    case kNumber:
    case kHex: {
      const bool hex = rule.kind == kHex;
      const std::string range = "(" + Range(rule, hex) + ")";
      if (value.empty()) return "no value " + range;
      std::optional<int64_t> n = hex ? Hexadecimal(value) : Number(value);
      if (!n) return shown + (hex ? ": not a hexadecimal number " : ": not a number ") + range;
      if (*n < int64_t(rule.least) || *n > int64_t(rule.most)) return shown + ": out of range " + range;
      return "";
    }
    case kWord:
      if (value.empty()) return "no value (" + Alternatives(rule.words) + ")";
      for (const char* word : rule.words) {
        // Words that are numbers (FIFOTriggerSize's) are read as numbers.
        if (SameNoCase(value, word) || (Number(value) && Number(value) == Number(word))) return "";
      }
      return shown + ": not " + Alternatives(rule.words);
    case kColour: {
      std::string words;
      for (const char* name : kKitDefaultColourNames) {
        for (const char* c = name; *c != '\0'; ++c) words += char(*c >= 'A' && *c <= 'Z' ? *c - 'A' + 'a' : *c);
        words += ", ";
      }
      for (size_t i = 0; i < value.size();) {
        while (i < value.size() && IsBlank(value[i])) ++i;
        size_t start = i;
        while (i < value.size() && !IsBlank(value[i])) ++i;
        std::string_view word = std::string_view(value).substr(start, i - start);
        if (!word.empty() && !KitIsColourWord(word) && !SameNoCase(word, "on"))
          return shown + ": " + KitWithoutControlBytes(word) + " is no colour word (" + words + "on)";
      }
      if (KitParseColour(value.c_str()) == 0) return shown + ": black on black; the default colour is kept";
      return "";
    }
    case kTwoTimes:
      if (TwoTimes(value)) return "";
      if (value.empty()) return "no value (two times of day from 0:00 to 24:00, as 8:00 22:00)";
      return shown + ": not two times of day from 0:00 to 24:00 (as 8:00 22:00)";
    case kLineType: {
      if (value.empty()) return "no value (a line type)";
      for (const char* type : lineTypes)
        if (SameNoCase(value, type)) return "";
      std::optional<std::string> near = Nearest(value, lineTypes);
      return shown + ": not a line type" + (near ? "; did you mean " + *near + "?" : "");
    }
  }
  return "";
}

}  // namespace

kit::Status KitCheckConfiguration(std::span<const KitKeywordRule> program, std::vector<std::string>* report) {
  report->clear();
  std::string text;
  kit::Status read = KitConfigReadFile(kitControl.configFileName, &text);
  if (!read) return read;

  std::vector<const KitKeywordRule*> rules;
  std::vector<const char*> names;
  for (const KitKeywordRule& rule : KitConfigRules()) rules.push_back(&rule);
  for (const KitKeywordRule& rule : program) rules.push_back(&rule);
  for (const KitKeywordRule* rule : rules) names.push_back(rule->name);
  std::span<const char* const> types = KitConfigLineTypes();
  const std::vector<const char*> lineTypes(types.begin(), types.end());

  int longLine = 0;
  KitConfigReads(text, [&](std::string_view part, int line, bool rest) {
    const std::string at = "line " + std::to_string(line) + ": ";
    std::string_view keyword, value;
    const bool setting = KitConfigSplit(part, &keyword, &value);
    // The rest of a long line is a line of its own to the reader, a comment's
    // rest too; nothing but its line end is harmless.
    if (rest && longLine != line && part.find_first_not_of(" \t\r\n") != std::string_view::npos) {
      longLine = line;
      report->push_back(at + "longer than " + std::to_string(kKitConfigRead) +
                        " characters; the rest is read as a line of its own");
    }
    if (!setting) return;
    const std::string shown = KitWithoutControlBytes(keyword);
    // The reader compares the first characters only; a longer keyword is unknown.
    const KitKeywordRule* rule = nullptr;
    for (const KitKeywordRule* r : rules)
      if (SameNoCase(keyword.substr(0, kKitConfigKeywordLength), r->name)) rule = r;
    if (rule == nullptr) {
      // Node=1: DOS habits join keyword and value, but only a blank parts them.
      size_t joint = keyword.find_first_of("=:");
      if (joint != std::string_view::npos && joint > 0) {
        for (const KitKeywordRule* r : rules) {
          if (!SameNoCase(keyword.substr(0, joint), r->name)) continue;
          std::string rest = KitWithoutControlBytes(keyword.substr(joint + 1));
          if (!value.empty()) rest += (rest.empty() ? "" : " ") + KitWithoutControlBytes(value);
          report->push_back(at + shown + ": unknown keyword; did you mean " + r->name + " " + rest +
                            "? (a blank ends a keyword, not " + keyword[joint] + ")");
          return;
        }
      }
      std::optional<std::string> near = Nearest(keyword, names);
      report->push_back(at + shown + ": unknown keyword" + (near ? "; did you mean " + *near + "?" : ""));
      return;
    }
    std::string problem = Judge(*rule, std::string(value), lineTypes);
    if (!problem.empty()) report->push_back(at + shown + ": " + problem);
  });
  return kit::Status();
}
