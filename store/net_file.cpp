// BALLOTRA.NET, version 1: plain text, one item per line, each line ended by LF
// (a CR before it is no part of the format and is refused). Fields are separated
// by one space. A line holds at most 8192 bytes before its LF.
//
//   BALLOTRA.NET 1
//   board <address>
//   serial <next serial>
//   area <base> <last read>
//   question <gid> <origin> <record> <state> <version> <epoch> <sent version> <sent epoch> <sent delete>
//   content <gid> <flags> <answer count> <created> <text> <creator> <origin name> <line 1> ... <line 15>
//   tally <gid> <board> <version> <epoch> <voters> <votes 1> ... <votes 15>
//   sent <gid> <version> <epoch> <voters> <votes 1> ... <votes 15>
//   heard <address> <last heard> <name>
//   end
//
// The first line is exactly "BALLOTRA.NET 1"; a higher version is refused, as is
// any line whose first word this version does not know. The last line is "end":
// nothing may follow it, and a file without it was cut short. Between them:
//
// - board: this board's address as NetworkAddress said when the file was made, or
//   "-" when it was empty. At most once.
// - serial: the serial the next network question made here gets, 1..4294967295.
//   At most once; 1 when missing.
// - area: the JAM base (NetworkBase) the read position belongs to, as a text, and
//   the highest message number of that base already read, 0..4294967295. At most
//   once; no base and 0 when missing.
// - question: one network question; the content, tally and sent lines after it,
//   up to the next question line, belong to it and repeat its gid, which must
//   match. No two question lines share a gid.
//     gid: "<origin>#<serial>", serial 1..4294967295, origin equal to the next field.
//     record: its record number in BALLOTRA.QST, 0..399, or -1 for none.
//     state: live (in the question file at record), waiting (not yet placed: the
//       file was full), deleted (the origin deleted it), dropped (this board
//       deleted it).
//     version, epoch: the content version and the latest reset, 0..4294967295.
//     sent version, sent epoch: what this board (as the origin) last sent, the
//       same range; sent delete: 1 when the deletion was sent, else 0.
// - content: the origin's part as of the question's version. At most one per
//   question; every field empty or zero when missing.
//     flags: 0..255, only the bits 0x01 (can add answers), 0x02 (multiple
//       answers), 0x08 (anonymous), 0x10 (one-line answers), 0x20 (never delete),
//       0x40 (multiple adds per caller).
//     answer count: 0..15 with one-line answers, 0..7 without.
//     created: the creation time as the record stores it, -2147483648..2147483647.
//     text (at most 70 bytes), creator (at most 35, empty for an anonymous
//       question), origin name (the origin's NetworkName, at most 35), and the 15
//       answer lines (at most 30 each): texts, see below.
// - tally: another board's latest tally at the question's epoch: the board's
//   address, the tally's version and epoch (0..4294967295), its voters and the
//   votes of each of the 15 answers (0..65535). No two tally lines of a question
//   name the same board.
// - sent: this board's own tally as last sent, the same fields as a tally without
//   the board. At most one per question; never sent (all zero) when missing.
// - heard: a board heard from: its address, the Unix time of the latest message
//   taken from it (0..9223372036854775807), and its name as that message gave it
//   (a text, at most 35 bytes). No two heard lines name the same board.
//
// Numbers are decimal without sign (but created's minus), without leading zeros
// and in their field's range. Addresses are 1..64 bytes of printable ASCII
// without a space or '#'. Texts are the CP437 bytes, any byte allowed, as
// hexadecimal digits (two per byte, upper- or lower-case), or "-" for an empty
// text. The writer writes the lines in the order above, questions in the order
// of the state, texts in upper-case hex.
#include "store/net_file.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <set>
#include <string_view>
#include <unordered_set>

#include "store/record_access.h"

namespace {

constexpr const char* kHeader = "BALLOTRA.NET";
constexpr size_t kLineLimit = 8192;
// Far above any real network (400 questions with tallies from hundreds of
// boards); a file past it is not this door's.
constexpr size_t kFileLimit = 64u << 20;
constexpr size_t kAddressLimit = 64;
constexpr int kBoardNameLimit = 35;
constexpr size_t kBaseLimit = 4000;
constexpr uint8_t kContentFlags =
    kCanAddAnswers | kMultipleAnswerQuestion | kAnonymous | kOneLineAnswers | kNeverDelete | kMultipleAddsPerUser;

constexpr const char* kStateNames[] = {"live", "waiting", "deleted", "dropped"};

// --- Writing ---

// The file's text, field by field. A large file has hundreds of thousands of
// short fields: they are put together in a buffer here and reach the text in
// pieces of its size, not one append each.
class Writer {
 public:
  explicit Writer(size_t expected) { out_.reserve(expected); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // The text written, once all is.
  std::string Take() {
    Flush();
    return std::move(out_);
  }

  void Raw(std::string_view text) {
    if (!text.empty()) std::memcpy(Room(text.size()), text.data(), text.size());
  }
  // Each field after a space.
  void Word(std::string_view word) {
    *Room(1) = ' ';
    Raw(word.empty() ? std::string_view("-") : word);
  }
  void Number(int64_t value) {
    constexpr size_t kMost = 21;  // a space, a sign and 19 digits
    char* at = Room(kMost);
    *at = ' ';
    const char* end = std::to_chars(at + 1, at + kMost, value).ptr;
    used_ -= kMost - size_t(end - at);
  }
  void Text(std::string_view text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    if (text.empty()) return Raw(" -");
    char* at = Room(1 + 2 * text.size());
    *at++ = ' ';
    for (unsigned char c : text) {
      *at++ = kDigits[c >> 4];
      *at++ = kDigits[c & 15];
    }
  }
  void Tally(const NetTally& tally) {
    Number(tally.version);
    Number(tally.epoch);
    Number(tally.voters);
    for (uint16_t votes : tally.votes) Number(votes);
  }

 private:
  // n bytes to fill, in the buffer when they fit (a number always does), else
  // straight in the text.
  char* Room(size_t n) {
    if (used_ + n > sizeof buffer_) Flush();
    if (n <= sizeof buffer_) {
      used_ += n;
      return buffer_ + used_ - n;
    }
    const size_t at = out_.size();
    out_.resize(at + n);
    return out_.data() + at;
  }
  void Flush() {
    out_.append(buffer_, used_);
    used_ = 0;
  }

  std::string out_;
  char buffer_[4096];
  size_t used_ = 0;
};

// --- Reading ---

// One line's fields, taken in turn; the first failure is kept for the message.
class Fields {
 public:
  explicit Fields(std::string_view line) : rest_(line) {}

  bool Next(std::string_view* field) {
    if (!ok_) return false;
    if (rest_.empty()) return Fail("too few fields");
    // Fields are mostly a few digits: a plain loop, not a search call per field.
    size_t space = 0;
    while (space < rest_.size() && rest_[space] != ' ') ++space;
    *field = rest_.substr(0, space);
    const bool last = space == rest_.size();
    rest_ = last ? std::string_view() : rest_.substr(space + 1);
    if (field->empty() || (!last && rest_.empty())) return Fail("an empty field (two spaces, or a space at the end)");
    return true;
  }
  bool End() {
    if (ok_ && !rest_.empty()) return Fail("more fields than its kind has");
    return ok_;
  }

  // Unsigned decimal, at most max.
  template <typename T>
  bool Number(const char* what, T* value, uint64_t max) {
    uint64_t n = 0;
    if (!TakeSoundNumber(max, &n) && !NumberField(what, max, &n)) return false;
    *value = T(n);
    return true;
  }
  bool Signed32(const char* what, int32_t* value) {
    std::string_view field;
    if (!Next(&field)) return false;
    bool negative = !field.empty() && field[0] == '-';
    uint64_t n = 0;
    bool fits = Digits(negative ? field.substr(1) : field, &n) && n <= (negative ? 2147483648u : 2147483647u) &&
                !(negative && n == 0);
    if (!fits) return Fail(std::string(what) + " " + Shown(field) + " is not a number -2147483648..2147483647");
    *value = int32_t(negative ? -int64_t(n) : int64_t(n));
    return true;
  }
  // "-1" or 0..max.
  bool Record(int* value, int max) {
    std::string_view field;
    if (!Next(&field)) return false;
    uint64_t n = 0;
    if (field == "-1") {
      *value = -1;
      return true;
    }
    if (!Digits(field, &n) || n > uint64_t(max))
      return Fail("record " + Shown(field) + " is not -1 or 0.." + std::to_string(max));
    *value = int(n);
    return true;
  }
  bool Text(const char* what, std::string* text, size_t limit) {
    std::string_view field;
    if (!Next(&field)) return false;
    text->clear();
    if (field == "-") return true;
    if (field.size() % 2 != 0 || field.size() / 2 > limit)
      return Fail(std::string(what) + " is not an even count of hex digits for at most " + std::to_string(limit) +
                  " bytes");
    text->resize(field.size() / 2);
    for (size_t i = 0; i < field.size(); i += 2) {
      int high = HexDigit(field[i]), low = HexDigit(field[i + 1]);
      if (high < 0 || low < 0) return Fail(std::string(what) + " has a byte that is no hex digit");
      (*text)[i / 2] = char(high << 4 | low);
    }
    return true;
  }
  // An address: a word of printable ASCII, no '#'; "-" is empty when allowEmpty.
  bool Address(const char* what, std::string* address, bool allowEmpty = false) {
    std::string_view field;
    if (!Next(&field)) return false;
    if (allowEmpty && field == "-") {
      address->clear();
      return true;
    }
    if (!ValidAddress(field)) return Fail(std::string(what) + " " + Shown(field) + " is no address");
    address->assign(field);
    return true;
  }

  static bool ValidAddress(std::string_view field) {
    if (field.empty() || field.size() > kAddressLimit || field == "-") return false;
    for (char c : field)
      if (c <= ' ' || c > '~' || c == '#') return false;
    return true;
  }

  bool Fail(std::string why) {
    if (ok_) why_ = std::move(why);
    ok_ = false;
    return false;
  }
  bool ok() const { return ok_; }
  const std::string& why() const { return why_; }

 private:
  // Most fields of a large file are numbers: a sound one, its digits and then a
  // space before the next field or the line's end, is taken in one short pass;
  // false, taking nothing, for any other, which NumberField takes the long way.
  bool TakeSoundNumber(uint64_t max, uint64_t* value) {
    size_t digits = 0;
    uint64_t n = 0;
    while (digits < rest_.size() && digits < 19 && rest_[digits] >= '0' && rest_[digits] <= '9')
      n = n * 10 + uint64_t(rest_[digits++] - '0');
    const bool last = digits == rest_.size();
    if (!ok_ || digits == 0 || !(last || (rest_[digits] == ' ' && digits + 1 < rest_.size())) ||
        (digits > 1 && rest_[0] == '0') || n > max)
      return false;
    rest_.remove_prefix(last ? digits : digits + 1);
    *value = n;
    return true;
  }
  bool NumberField(const char* what, uint64_t max, uint64_t* value) {
    std::string_view field;
    if (!Next(&field)) return false;
    if (!Digits(field, value) || *value > max)
      return Fail(std::string(what) + " " + Shown(field) + " is not a number 0.." + std::to_string(max));
    return true;
  }
  // At most 19 digits, which cannot overflow 64 bits.
  static bool Digits(std::string_view field, uint64_t* n) {
    if (field.empty() || field.size() > 19 || (field.size() > 1 && field[0] == '0')) return false;
    uint64_t value = 0;
    for (char c : field) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + uint64_t(c - '0');
    }
    *n = value;
    return true;
  }
  static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  }
  // A field for a message: printable, and not too long.
  static std::string Shown(std::string_view field) {
    std::string shown;
    for (char c : field.substr(0, 24)) shown.push_back(c > ' ' && c <= '~' ? c : '?');
    if (field.size() > 24) shown += "...";
    return "\"" + shown + "\"";
  }

  std::string_view rest_;
  bool ok_ = true;
  std::string why_;
};

bool ParseGid(std::string_view gid, std::string_view origin) {
  size_t hash = gid.rfind('#');
  if (hash == std::string_view::npos || gid.substr(0, hash) != origin) return false;
  std::string_view serial = gid.substr(hash + 1);
  if (serial.empty() || serial.size() > 10 || serial[0] == '0') return false;
  uint64_t n = 0;
  for (char c : serial) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + uint64_t(c - '0');
  }
  return n >= 1 && n <= UINT32_MAX;
}

bool ParseTally(Fields& f, NetTally* tally) {
  f.Number("version", &tally->version, UINT32_MAX);
  f.Number("epoch", &tally->epoch, UINT32_MAX);
  f.Number("voters", &tally->voters, UINT16_MAX);
  for (uint16_t& votes : tally->votes) f.Number("votes", &votes, UINT16_MAX);
  return f.End();
}

// What the lines read so far have said, for the rules of what may come once.
// The views are into the file's text, which outlives the parse.
struct Seen {
  std::set<std::string_view> singles;         // board, serial, area
  std::unordered_set<std::string_view> gids;  // of the question lines
  bool content = false, sent = false;         // of the current question
};

// The line's gid field, which must be the current question's.
bool SameGid(Fields& f, const NetQuestion* question, const char* kind) {
  std::string_view gid;
  if (!f.Next(&gid)) return false;
  if (!question) return f.Fail(std::string(kind) + " line before any question line");
  if (gid != question->gid) return f.Fail(std::string(kind) + " line for another gid than the question before it");
  return true;
}

bool ParseLine(std::string_view kind, Fields& f, NetState* state, Seen* seen) {
  NetQuestion* question = state->questions.empty() ? nullptr : &state->questions.back();
  auto once = [&](std::string_view name) {
    if (!seen->singles.insert(name).second) return f.Fail("a second " + std::string(name) + " line");
    return true;
  };
  if (kind == "board") {
    if (!once("board")) return false;
    f.Address("address", &state->board, true);
    return f.End();
  }
  if (kind == "serial") {
    if (!once("serial")) return false;
    f.Number("serial", &state->nextSerial, UINT32_MAX);
    if (f.ok() && state->nextSerial == 0) return f.Fail("serial 0: serials start at 1");
    return f.End();
  }
  if (kind == "area") {
    if (!once("area")) return false;
    f.Text("base", &state->base, kBaseLimit);
    f.Number("last read", &state->lastRead, UINT32_MAX);
    return f.End();
  }
  if (kind == "question") {
    NetQuestion q;
    std::string_view gid, stateName;
    if (!f.Next(&gid) || !f.Address("origin", &q.origin)) return false;
    if (!ParseGid(gid, q.origin)) return f.Fail("gid is not the origin, '#' and a serial 1..4294967295");
    q.gid.assign(gid);
    f.Record(&q.record, kMaxQuestions - 1);
    if (!f.Next(&stateName)) return false;
    int which = 0;
    while (which < 4 && stateName != kStateNames[which]) ++which;
    if (which == 4) return f.Fail("state is not live, waiting, deleted or dropped");
    q.state = NetQuestionState(which);
    f.Number("version", &q.version, UINT32_MAX);
    f.Number("epoch", &q.epoch, UINT32_MAX);
    f.Number("sent version", &q.sentVersion, UINT32_MAX);
    f.Number("sent epoch", &q.sentEpoch, UINT32_MAX);
    f.Number("sent delete", &q.sentDelete, 1);
    if (!f.End()) return false;
    if (!seen->gids.insert(gid).second) return f.Fail("a second question line for " + q.gid);
    state->questions.push_back(std::move(q));
    seen->content = seen->sent = false;
    return true;
  }
  if (kind == "content") {
    if (!SameGid(f, question, "a content")) return false;
    if (seen->content) return f.Fail("a second content line for " + question->gid);
    seen->content = true;
    NetContent& c = question->content;
    f.Number("flags", &c.flags, 255);
    if (f.ok() && (c.flags & ~kContentFlags)) return f.Fail("flags with a bit the origin does not set");
    int limit = (c.flags & kOneLineAnswers) ? kOneLineAnswerLimit : kTwoLineAnswerLimit;
    f.Number("answer count", &c.answerCount, uint64_t(limit));
    f.Signed32("created", &c.created);
    f.Text("text", &c.text, kQuestionTextLength);
    f.Text("creator", &c.creator, kNameLength);
    f.Text("origin name", &c.originName, kBoardNameLimit);
    for (std::string& line : c.lines) f.Text("answer line", &line, kAnswerLineLength);
    return f.End();
  }
  if (kind == "tally") {
    if (!SameGid(f, question, "a tally")) return false;
    std::string board;
    NetTally tally;
    if (!f.Address("board", &board) || !ParseTally(f, &tally)) return false;
    // The writer puts them in the map's order: each goes in at the end.
    const size_t before = question->tallies.size();
    question->tallies.emplace_hint(question->tallies.end(), board, tally);
    if (question->tallies.size() == before) return f.Fail("a second tally of " + board + " for " + question->gid);
    return true;
  }
  if (kind == "sent") {
    if (!SameGid(f, question, "a sent")) return false;
    if (seen->sent) return f.Fail("a second sent line for " + question->gid);
    seen->sent = true;
    return ParseTally(f, &question->sentTally);
  }
  if (kind == "heard") {
    std::string address;
    NetBoard board;
    f.Address("address", &address);
    f.Number("last heard", &board.lastHeard, uint64_t(INT64_MAX));
    f.Text("name", &board.name, kBoardNameLimit);
    if (!f.End()) return false;
    const size_t before = state->boards.size();
    state->boards.emplace_hint(state->boards.end(), address, board);
    if (state->boards.size() == before) return f.Fail("a second heard line for " + address);
    return true;
  }
  return f.Fail("an unknown kind of line");
}

}  // namespace

std::string FormatNetState(const NetState& state) {
  // Room for a usual file at once (a tally line takes under 96 bytes, a question's
  // own lines rarely 768), so that a large one is not copied over while it grows.
  size_t tallies = 0;
  for (const NetQuestion& q : state.questions) tallies += q.tallies.size();
  Writer w(256 + state.base.size() * 2 + state.questions.size() * 768 + tallies * 96 + state.boards.size() * 160);
  w.Raw(kHeader);
  w.Number(kNetFileVersion);
  w.Raw("\nboard");
  w.Word(state.board);
  w.Raw("\nserial");
  w.Number(state.nextSerial);
  w.Raw("\narea");
  w.Text(state.base);
  w.Number(state.lastRead);
  w.Raw("\n");
  for (const NetQuestion& q : state.questions) {
    w.Raw("question");
    w.Word(q.gid);
    w.Word(q.origin);
    w.Number(q.record);
    w.Word(kStateNames[int(q.state)]);
    w.Number(q.version);
    w.Number(q.epoch);
    w.Number(q.sentVersion);
    w.Number(q.sentEpoch);
    w.Number(q.sentDelete);
    w.Raw("\ncontent");
    w.Word(q.gid);
    const NetContent& c = q.content;
    w.Number(c.flags);
    w.Number(c.answerCount);
    w.Number(c.created);
    w.Text(c.text);
    w.Text(c.creator);
    w.Text(c.originName);
    for (const std::string& line : c.lines) w.Text(line);
    w.Raw("\n");
    for (const auto& [board, tally] : q.tallies) {
      w.Raw("tally");
      w.Word(q.gid);
      w.Word(board);
      w.Tally(tally);
      w.Raw("\n");
    }
    if (q.sentTally != NetTally()) {
      w.Raw("sent");
      w.Word(q.gid);
      w.Tally(q.sentTally);
      w.Raw("\n");
    }
  }
  for (const auto& [address, board] : state.boards) {
    w.Raw("heard");
    w.Word(address);
    w.Number(board.lastHeard);
    w.Text(board.name);
    w.Raw("\n");
  }
  w.Raw("end\n");
  return w.Take();
}

bool ParseNetState(std::string_view text, NetState* state, std::string* why) {
  *state = NetState();
  auto refuse = [&](int64_t line, const std::string& reason) {
    *why = "line " + std::to_string(line) + ": " + reason;
    *state = NetState();
    return false;
  };
  Seen seen;
  bool ended = false;
  int64_t number = 0;
  size_t at = 0;
  if (text.empty()) return refuse(1, "the file is empty");
  while (at < text.size()) {
    ++number;
    size_t newline = text.find('\n', at);
    std::string_view line = text.substr(at, newline == std::string_view::npos ? std::string_view::npos : newline - at);
    if (line.size() > kLineLimit) return refuse(number, "longer than " + std::to_string(kLineLimit) + " bytes");
    if (newline == std::string_view::npos) return refuse(number, "not ended by a line feed: the file is cut short");
    at = newline + 1;
    for (char c : line)
      if (c < ' ' || c > '~') return refuse(number, "a control byte or a byte above 126");
    if (ended) return refuse(number, "a line after the end line");
    if (number == 1) {
      std::string_view version = line.substr(line.find(' ') + 1);
      if (line.substr(0, line.find(' ')) != kHeader || line.find(' ') == std::string_view::npos)
        return refuse(number, "not a BALLOTRA.NET file");
      if (version != std::to_string(kNetFileVersion))
        return refuse(number, "version \"" + std::string(version.substr(0, 16)) + "\"; this door reads version " +
                                  std::to_string(kNetFileVersion));
      continue;
    }
    if (line == "end") {
      ended = true;
      continue;
    }
    size_t space = line.find(' ');
    std::string_view kind = line.substr(0, space);
    Fields fields(space == std::string_view::npos ? std::string_view() : line.substr(space + 1));
    if (!ParseLine(kind, fields, state, &seen) || !fields.ok())
      return refuse(number, std::string(kind.substr(0, 16)) + ": " + fields.why());
  }
  if (!ended) return refuse(number + 1, "no end line: the file is cut short");
  return true;
}

kit::Status ReadNetFile(NetState* state) {
  *state = NetState();
  std::string bytes;
  kit::Status read = kit::CurrentFiles().ReadSmallFile(kNetFile, kFileLimit + 1, &bytes);
  if (read.IsMissing()) return kit::Status();
  if (!read) return read;
  if (bytes.size() > kFileLimit)
    return kit::Status::Refused(kNetFile, "longer than " + std::to_string(kFileLimit) + " bytes");
  std::string why;
  if (!ParseNetState(bytes, state, &why)) return kit::Status::Refused(kNetFile, why);
  return kit::Status();
}

kit::Status WriteNetFile(const NetState& state) { return WriteNetText(FormatNetState(state)); }

kit::Status WriteNewNetFile(const NetState& state) { return WriteNewNetText(FormatNetState(state)); }

kit::Status WriteNetText(std::string_view text) {
  // What a replacement killed midway left beside the file; one still running
  // elsewhere cannot be, since the question file is held.
  kit::CurrentFiles().RemoveStaleTemporaries(kNetFile).IgnoreError();
  return kit::CurrentFiles().PublishFile(kNetFile, text);
}

kit::Status WriteNewNetText(std::string_view text) {
  kit::Status why;
  std::unique_ptr<kit::File> file = OpenShared(kNewNetFile, kit::OpenMode::kCreate, &why);
  if (!file) return why;
  if (why = file->WriteExactly(0, text.data(), text.size()); !why) return why;
  return file->Sync();
}

void RenumberNet(NetState& state, const std::vector<int>& newNumber) {
  for (NetQuestion& q : state.questions) {
    if (q.record < 0) continue;
    int moved = size_t(q.record) < newNumber.size() ? newNumber[size_t(q.record)] : -1;
    q.record = moved;
    if (moved >= 0 || q.state != NetQuestionState::kLive) continue;
    if (q.origin == state.board) {
      q.state = NetQuestionState::kDeleted;
      q.sentDelete = false;
    } else {
      q.state = NetQuestionState::kDropped;
    }
  }
}

NetQuestion* FindByRecord(NetState& state, int record) {
  if (record < 0) return nullptr;
  for (NetQuestion& q : state.questions)
    if (q.state == NetQuestionState::kLive && q.record == record) return &q;
  return nullptr;
}

NetQuestion* FindByGid(NetState& state, std::string_view gid) {
  for (NetQuestion& q : state.questions)
    if (q.gid == gid) return &q;
  return nullptr;
}
