// The text drop files: one field per line, known by its line number. Each reader
// takes the lines it knows and no more, so that short files, long files and files
// with lines added later read alike; a missing line keeps the field as it was.
#include <algorithm>
#include <optional>
#include <string>

#include "doorkit/dropfile/dropfile.h"
#include "doorkit/dropfile/dropfile_lines.h"
#include "doorkit/platform/platform.h"

namespace kit {

using namespace dropfile;

namespace {

bool IsOpenSocket(int64_t handle) { return handle >= 0 && handle <= 0x7fffffff && CurrentLine().IsSocket(int(handle)); }

// Two text lines that make one name ("JANE" and "DOE"); either may be blank.
std::string JoinedName(const std::string& first, const std::string& last) {
  if (first.empty()) return last;
  if (last.empty()) return first;
  return first + " " + last;
}

// TRUE / FALSE in any case; nothing for any other text.
std::optional<bool> TrueFalse(std::string_view s) {
  if (EqualsNoCase(s, "TRUE")) return true;
  if (EqualsNoCase(s, "FALSE")) return false;
  return std::nullopt;
}

void SetAnsiOnly(KitControl& c, bool on) {
  c.ansiOn = on;
  c.avatarOn = false;
  c.ripOn = false;
}

void SetNames(KitControl& c, const std::string& name, const std::string& alias) {
  SetText(c.callerName, sizeof c.callerName, name);
  SetText(c.callerAlias, sizeof c.callerAlias, alias.empty() ? name : alias);
}

void SetTextIfGiven(char* field, size_t capacity, const std::string& value) {
  if (!value.empty()) SetText(field, capacity, value);
}

// DORINFOn.DEF's line, time and names of the system; shared with EXITINFO.BBS.
void ReadDorInfoSurroundings(const DropLines& lines, KitControl& c) {
  std::optional<int64_t> com = ComPortNumber(lines.Field(4));
  std::optional<int64_t> rate = ParseNumber(lines.Field(5));  // "38400 BAUD,N,8,1"
  if ((com && *com == 0) || (rate && *rate == 0)) {
    SetLocal(c);
  } else {
    SetRemoteOnStdio(c);
    SetClamped(c.baudRate, rate, 0, UINT32_MAX);
    SetPortNumber(c, com);
  }
  SetMinutes(c, ParseNumber(lines.Field(12)));
  SetTextIfGiven(c.systemName, sizeof c.systemName, lines.Text(1));
  SetTextIfGiven(c.sysopName, sizeof c.sysopName, JoinedName(lines.Text(2), lines.Text(3)));
}

}  // namespace

DropFileParse ParseDoorSys(std::string_view text, KitControl& c) {
  DropLines lines(text);
  std::string name = lines.Text(10);
  if (name.empty()) return NoCallersName(lines, "line 10");

  std::string_view port = lines.Field(1);
  bool local = EqualsNoCase(port, "COM0") || EqualsNoCase(port, "COM0:");
  if (local) {
    SetLocal(c);
  } else {
    SetRemoteOnStdio(c);
    SetClamped(c.baudRate, ParseNumber(lines.Field(2)), 0, UINT32_MAX);
    SetPortNumber(c, ComPortNumber(port));
  }
  SetNode(c, ParseNumber(lines.Field(4)));
  SetNames(c, name, lines.Text(36));
  // Line 14 is the caller's password: it is deliberately never read.
  SetSecurity(c, ParseNumber(lines.Field(15)));
  std::optional<int64_t> minutes = ParseNumber(lines.Field(19));
  if (minutes) {
    SetMinutes(c, minutes);
  } else if (std::optional<int64_t> seconds = ParseNumber(lines.Field(18))) {
    SetMinutes(c, *seconds / 60);
  }
  std::string_view graphics = lines.Field(20);
  if (!graphics.empty()) {
    c.ripOn = EqualsNoCase(graphics, "RIP");
    c.ansiOn = c.ripOn || EqualsNoCase(graphics, "GR");
    c.avatarOn = false;
  }
  SetRows(c, ParseNumber(lines.Field(21)));
  SetTextIfGiven(c.sysopName, sizeof c.sysopName, lines.Text(35));
  return DropFileParse::kOk;
}

DropFileParse ParseDoor32Sys(std::string_view text, KitControl& c) {
  DropLines lines(text);
  std::string name = lines.Text(6);
  std::string alias = lines.Text(7);
  if (name.empty()) name = alias;
  if (name.empty()) return NoCallersName(lines, "line 6 or 7");

  std::optional<int64_t> commType = ParseNumber(lines.Field(1));
  // Comm type 0 is a local session only with the sysop at the keyboard: a host
  // that runs its doors on pipes or a socket writes it for a caller on standard
  // input and output too, and -STDIO says he is there even on a terminal.
  if (commType && *commType == 0 && CurrentLine().IsTerminal(0) && !c.stdioLine) {
    SetLocal(c);
  } else {
    std::optional<int64_t> handle = ParseNumber(lines.Field(2));
    // Only a live descriptor of the named kind is taken as the line: a socket for
    // telnet, a terminal for serial. Any other handle (-1, closed, a plain file, a
    // Windows handle) falls back to the standard streams.
    if (commType && *commType == 2 && handle && IsOpenSocket(*handle)) {
      c.lineKind = LineKind::kSocket;
      c.lineHandle = int(*handle);
    } else if (commType && *commType == 1 && handle && *handle >= 0 && *handle <= 0x7fffffff &&
               CurrentLine().IsTerminal(int(*handle))) {
      c.lineKind = LineKind::kSerial;
      c.lineHandle = int(*handle);
    } else {
      SetRemoteOnStdio(c);
    }
    SetClamped(c.baudRate, ParseNumber(lines.Field(3)), 0, UINT32_MAX);
  }
  SetNames(c, name, alias);
  SetSecurity(c, ParseNumber(lines.Field(8)));
  SetMinutes(c, ParseNumber(lines.Field(9)));
  if (std::optional<int64_t> emulation = ParseNumber(lines.Field(10))) {
    c.avatarOn = *emulation == 2;
    c.ripOn = *emulation == 3;
    c.ansiOn = *emulation >= 1 && *emulation <= 4;
  }
  SetNode(c, ParseNumber(lines.Field(11)));
  return DropFileParse::kOk;
}

DropFileParse ParseDorInfo(std::string_view text, KitControl& c) {
  DropLines lines(text);
  std::string last = lines.Text(8);
  if (EqualsNoCase(last, "NLN")) last.clear();  // a writer's "no last name"
  std::string name = JoinedName(lines.Text(7), last);
  if (name.empty()) return NoCallersName(lines, "lines 7 and 8");

  ReadDorInfoSurroundings(lines, c);
  SetNames(c, name, "");
  // 1 is ANSI; 2 and 3 mean AVATAR and RIP to some writers and ANSI to others, so
  // they give ANSI, and the terminal detection finds RIP.
  std::string_view graphics = lines.Field(10);
  if (!graphics.empty()) SetAnsiOnly(c, ParseNumber(graphics) != std::optional<int64_t>(0));
  SetSecurity(c, ParseNumber(lines.Field(11)));
  return DropFileParse::kOk;
}

void ApplyDorInfoBesideExitInfo(std::string_view text, KitControl& c) { ReadDorInfoSurroundings(DropLines(text), c); }

DropFileParse ParseChainTxt(std::string_view text, KitControl& c) {
  DropLines lines(text);
  std::string alias = lines.Text(2);
  std::string name = lines.Text(3);
  if (name.empty()) name = alias;
  if (name.empty()) return NoCallersName(lines, "line 2 or 3");

  std::string_view rate = lines.Field(20);
  if (ParseNumber(lines.Field(15)) == std::optional<int64_t>(0) || EqualsNoCase(rate, "KB")) {
    SetLocal(c);
  } else {
    SetRemoteOnStdio(c);
    SetClamped(c.baudRate, ParseNumber(rate), 0, UINT32_MAX);
    SetPortNumber(c, ParseNumber(lines.Field(21)));
  }
  SetNames(c, name, alias);
  SetRows(c, ParseNumber(lines.Field(10)));
  SetSecurity(c, ParseNumber(lines.Field(11)));
  if (std::optional<int64_t> ansi = ParseNumber(lines.Field(14))) SetAnsiOnly(c, *ansi != 0);
  if (std::optional<int64_t> seconds = ParseNumber(lines.Field(16))) SetMinutes(c, *seconds / 60);
  SetTextIfGiven(c.systemName, sizeof c.systemName, lines.Text(22));
  SetTextIfGiven(c.sysopName, sizeof c.sysopName, lines.Text(23));
  return DropFileParse::kOk;
}

DropFileParse ParseSfDoorsDat(std::string_view text, KitControl& c) {
  DropLines lines(text);
  std::string name = lines.Text(2);
  if (name.empty()) return NoCallersName(lines, "line 2");

  // Line 3 is the caller's password: it is deliberately never read.
  std::optional<int64_t> rate = ParseNumber(lines.Field(5));
  if (rate && *rate == 0) {
    SetLocal(c);
  } else {
    SetRemoteOnStdio(c);
    SetClamped(c.baudRate, rate, 0, UINT32_MAX);
    SetPortNumber(c, ParseNumber(lines.Field(6)));
  }
  SetNames(c, name, "");
  SetMinutes(c, ParseNumber(lines.Field(7)));
  if (std::optional<bool> ansi = TrueFalse(lines.Field(10))) SetAnsiOnly(c, *ansi);
  SetSecurity(c, ParseNumber(lines.Field(11)));
  SetNode(c, ParseNumber(lines.Field(24)));
  return DropFileParse::kOk;
}

DropFileParse ParseCallInfoBbs(std::string_view text, KitControl& c) {
  DropLines lines(text);
  std::string name = lines.Text(1);
  if (name.empty()) return NoCallersName(lines, "line 1");

  // Line 2 codes the rate; 5 is a local caller, 7 "another rate", given on line 31.
  // clang-format off
  constexpr uint32_t kRates[] = {2400, 300, 1200, 9600, 19200, 0, 38400};
  // clang-format on
  std::optional<int64_t> code = ParseNumber(lines.Field(2));
  if ((code && *code == 5) || EqualsNoCase(lines.Field(28), "LOCAL")) {
    SetLocal(c);
  } else {
    SetRemoteOnStdio(c);
    if (code && *code >= 0 && *code < int64_t(std::size(kRates)) && *code != 5) {
      c.baudRate = kRates[*code];
    } else {
      SetClamped(c.baudRate, ParseNumber(lines.Field(31)), 0, UINT32_MAX);
    }
    std::string_view port = lines.Field(29);  // COMn, or the bare number
    std::optional<int64_t> com = ComPortNumber(port);
    SetPortNumber(c, com ? com : ParseNumber(port));
  }
  SetNames(c, name, "");
  SetSecurity(c, ParseNumber(lines.Field(4)));
  SetMinutes(c, ParseNumber(lines.Field(5)));
  // Line 7 is the caller's password: it is deliberately never read.
  std::string_view colour = lines.Field(6);
  if (EqualsNoCase(colour, "COLOR")) SetAnsiOnly(c, true);
  if (EqualsNoCase(colour, "MONO")) SetAnsiOnly(c, false);
  SetRows(c, ParseNumber(lines.Field(23)));
  SetNode(c, ParseNumber(lines.Field(35)));
  return DropFileParse::kOk;
}

std::string DoorSysWrittenBack(std::string_view bytes, const DropFileFacts& read, const DropFileFacts& now) {
  DropLines lines(bytes);
  struct Edit {
    size_t line;
    std::string text;
  };
  std::vector<Edit> edits;
  if (now.securityLevel != read.securityLevel) edits.push_back({15, std::to_string(now.securityLevel)});
  if (now.minutesLeft != read.minutesLeft) {
    edits.push_back({18, std::to_string(int64_t(now.minutesLeft) * 60)});
    edits.push_back({19, std::to_string(now.minutesLeft)});
  }
  std::string out(bytes);
  // From the last line back, so that the places of the lines before stay true.
  std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.line > b.line; });
  for (const Edit& edit : edits) {
    if (edit.line > lines.Count()) continue;
    out.replace(lines.Start(edit.line), lines.Raw(edit.line).size(), edit.text);
  }
  return out;
}

}  // namespace kit
