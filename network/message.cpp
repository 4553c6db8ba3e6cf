// The machine part of a poll message: kludge lines, printable ASCII, one space
// between fields, in exactly this order (each line's ^A and line end left out):
//
//   BALLOTRA: 1 <KIND> <gid> <version> <board>    KIND: QUESTION TALLY DELETE RESET
//   BALLOTRA-N: <name>                            the sender's NetworkName
//   QUESTION:
//     BALLOTRA-Q: <epoch> <flags> <answerCount> <created>
//     BALLOTRA-T: <text>
//     BALLOTRA-C: <creator>
//     BALLOTRA-A: <line> <text>                   each non-empty answer line, 0..14 rising
//   TALLY:
//     BALLOTRA-V: <epoch> <voters> <votes of answers 1 to 15>
//   RESET:
//     BALLOTRA-R: <epoch>
//   BALLOTRA-MAC: <64 lower-case hex>             with a key only, last
//
// The 1 is the layout's version. <version> is the question's version (TALLY: the
// tally's). Numbers are decimal without leading zeros (created may be negative);
// <board> and the gid's origin are addresses as FormatAddress writes them, and the
// gid's origin is the board for all but a tally. Texts are the base64 of their
// CP437 bytes, "-" when empty (a kludge's trailing space may not survive a tosser).
// The MAC is HMAC-SHA256 with the network's key over the lines above it joined
// with LF. Every line of ours must be there once (A: at most once per line), in
// this order; a line of another tag starting BALLOTRA- is refused, as is a layout
// version other than 1, so a later layout is never half read.
#include "network/message.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "doorkit/kit.h"
#include "doorkit/platform/files.h"
#include "doorkit/platform/platform.h"
#include "records/records.h"

namespace net {

namespace {

constexpr int kLayoutVersion = 1;
constexpr size_t kMaxKeyBytes = 4096;
constexpr size_t kSubjectLength = 71;
// The flags the origin owns and sends; kDeleted and kForcedQuestion are each
// board's own.
constexpr uint8_t kSentFlags =
    kCanAddAnswers | kMultipleAnswerQuestion | kAnonymous | kOneLineAnswers | kNeverDelete | kMultipleAddsPerUser;

const char* KindWord(PollKind kind) {
  switch (kind) {
    case PollKind::kQuestion:
      return "QUESTION";
    case PollKind::kTally:
      return "TALLY";
    case PollKind::kDelete:
      return "DELETE";
    case PollKind::kReset:
      return "RESET";
  }
  return "";
}

std::optional<PollKind> KindOfWord(std::string_view word) {
  for (PollKind kind : {PollKind::kQuestion, PollKind::kTally, PollKind::kDelete, PollKind::kReset})
    if (word == KindWord(kind)) return kind;
  return std::nullopt;
}

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string Base64(std::string_view bytes) {
  if (bytes.empty()) return "-";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t group = uint32_t(uint8_t(bytes[i])) << 16;
    if (i + 1 < bytes.size()) group |= uint32_t(uint8_t(bytes[i + 1])) << 8;
    if (i + 2 < bytes.size()) group |= uint8_t(bytes[i + 2]);
    out += kBase64[group >> 18 & 63];
    out += kBase64[group >> 12 & 63];
    out += i + 1 < bytes.size() ? kBase64[group >> 6 & 63] : '=';
    out += i + 2 < bytes.size() ? kBase64[group & 63] : '=';
  }
  return out;
}

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Only the one spelling Base64 writes: padded, no line breaks, no stray bits.
// At most limit bytes come out.
bool FromBase64(std::string_view text, size_t limit, std::string* bytes) {
  bytes->clear();
  if (text == "-") return true;
  if (text.empty() || text.size() % 4 != 0 || text.size() / 4 * 3 > limit + 2) return false;
  // Written in place, not a push_back a byte: a board name is decoded per message.
  bytes->resize(text.size() / 4 * 3);
  char* out = bytes->data();
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    const int pad = last ? (text[i + 3] == '=') + (text[i + 2] == '=') : 0;
    if (pad == 1 && text[i + 2] == '=') return false;  // "x=y=" is no padding
    uint32_t group = 0;
    for (int k = 0; k < 4 - pad; ++k) {
      int value = Base64Value(text[i + k]);
      if (value < 0) return false;
      group |= uint32_t(value) << (18 - 6 * k);
    }
    out[0] = char(group >> 16);
    out[1] = char(group >> 8);
    out[2] = char(group);
    out += 3 - pad;
    if ((pad == 1 && (group & 0xFF) != 0) || (pad == 2 && (group & 0xFFFF) != 0)) return false;
  }
  bytes->resize(size_t(out - bytes->data()));
  return bytes->size() <= limit;
}

std::string Hex(const unsigned char* bytes, size_t length) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < length; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

std::string Mac(std::string_view key, std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!HMAC(EVP_sha256(), key.data(), int(key.size()), reinterpret_cast<const unsigned char*>(data.data()), data.size(),
            digest, &length))
    return "";
  return Hex(digest, length);
}

template <typename Line>
std::string Joined(std::span<const Line> lines) {
  std::string data;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) data += '\n';
    data += lines[i];
  }
  return data;
}

// A decimal number without sign or leading zeros, at most max.
bool Unsigned(std::string_view text, uint64_t max, uint64_t* value) {
  if (text.empty() || text.size() > 10 || (text.size() > 1 && text[0] == '0')) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + uint64_t(c - '0');
  }
  if (v > max) return false;
  *value = v;
  return true;
}

bool Signed32(std::string_view text, int32_t* value) {
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) text.remove_prefix(1);
  uint64_t magnitude = 0;
  if (!Unsigned(text, negative ? 2147483648u : 2147483647u, &magnitude) || (negative && magnitude == 0)) return false;
  *value = negative ? int32_t(-int64_t(magnitude)) : int32_t(magnitude);
  return true;
}

// Every line of ours passes here, so eight bytes at a time: a byte's top bit is
// set in one of the three terms exactly when some byte is under 0x20 or over
// 0x7E (no term borrows or carries across bytes unless the first one fires).
bool Printable(std::string_view line) {
  constexpr uint64_t kOnes = 0x0101010101010101, kTops = 0x8080808080808080;
  size_t i = 0;
  for (; i + 8 <= line.size(); i += 8) {
    uint64_t x;
    std::memcpy(&x, line.data() + i, 8);
    if ((x | (x + kOnes) | ((x - 0x20 * kOnes) & ~x)) & kTops) return false;
  }
  for (; i < line.size(); ++i)
    if (uint8_t(line[i] - 0x20) > 0x5E) return false;
  return true;
}

// A line's fields, in place: no line of the layout has more than BALLOTRA-V's.
struct FieldList {
  static constexpr size_t kMost = 2 + kOneLineAnswerLimit;
  std::array<std::string_view, kMost> at;
  size_t size = 0;
  std::string_view operator[](size_t i) const { return at[i]; }
};

// "TAG: a b c" into its fields; false unless they are separated by single spaces
// and are at most most.
bool Fields(std::string_view rest, size_t most, FieldList* fields) {
  fields->size = 0;
  if (rest.empty()) return false;
  size_t start = 0;
  while (true) {
    // Fields are mostly a few digits: a plain loop, not a search call per field.
    size_t space = start;
    while (space < rest.size() && rest[space] != ' ') ++space;
    if (space == start || fields->size == most) return false;
    fields->at[fields->size++] = rest.substr(start, space - start);
    if (space == rest.size()) return true;
    start = space + 1;
  }
}

bool IsOurs(std::string_view line) { return line.starts_with("BALLOTRA:") || line.starts_with("BALLOTRA-"); }

// Takes our lines one after another, in the layout's order.
class LineReader {
 public:
  LineReader(std::span<const std::string_view> lines, std::string* why) : lines_(lines), why_(why) {}

  // The next line's fields when its tag is tag (count of them); else false with
  // *why set.
  bool Take(std::string_view tag, size_t count, FieldList* fields) {
    if (!Peek(tag)) {
      if (next_ >= lines_.size()) return Fail("missing " + std::string(tag) + " line");
      std::string_view line = lines_[next_];
      return Fail(std::string(line.substr(0, line.find(':'))) + " line where " + std::string(tag) + " was due");
    }
    std::string_view rest = lines_[next_].substr(tag.size() + 2);
    ++next_;
    if (!Fields(rest, count, fields) || fields->size != count) return Fail("malformed " + std::string(tag) + " line");
    return true;
  }
  bool Peek(std::string_view tag) const {
    if (next_ >= lines_.size()) return false;
    std::string_view line = lines_[next_];
    return line.size() > tag.size() + 1 && line.starts_with(tag) && line[tag.size()] == ':' &&
           line[tag.size() + 1] == ' ';
  }
  bool AtEnd() const { return next_ == lines_.size(); }
  std::string_view Current() const { return lines_[next_]; }
  bool Fail(std::string text) const {
    *why_ = std::move(text);
    return false;
  }

 private:
  std::span<const std::string_view> lines_;
  size_t next_ = 0;
  std::string* why_;
};

bool Text(std::string_view field, size_t limit, const char* what, std::string* text, std::string* why) {
  if (!FromBase64(field, limit, text)) {
    text->clear();
    *why = std::string("bad or too long ") + what;
    return false;
  }
  // Mostly there is no control byte to drop: no second string then.
  const bool clean = std::all_of(text->begin(), text->end(), [](char c) { return uint8_t(c) >= 32 && c != 127; });
  if (!clean) *text = KitWithoutControlBytes(*text);
  return true;
}

bool ParseLines(std::span<const std::string_view> lines, PollMessage* message, std::string* why) {
  LineReader reader(lines, why);
  FieldList f;
  if (!reader.Take("BALLOTRA", 5, &f)) return false;
  uint64_t number = 0;
  if (f[0] != "1") return reader.Fail("unknown layout version " + std::string(f[0]));
  std::optional<PollKind> kind = KindOfWord(f[1]);
  if (!kind) return reader.Fail("unknown kind " + std::string(f[1]));
  message->kind = *kind;
  std::optional<std::pair<Address, uint32_t>> gid = ParseGid(f[2]);
  if (!gid) return reader.Fail("bad gid");
  message->gid = std::string(f[2]);
  if (!Unsigned(f[3], UINT32_MAX, &number)) return reader.Fail("bad version");
  message->version = uint32_t(number);
  std::optional<Address> board = ParseAddress(f[4]);
  if (!board) return reader.Fail("bad board address");
  message->board = *board;
  if (*kind != PollKind::kTally && gid->first != *board) return reader.Fail("not from the question's origin");

  if (!reader.Take("BALLOTRA-N", 1, &f) || !Text(f[0], kBoardNameLength, "board name", &message->boardName, why))
    return false;

  switch (*kind) {
    case PollKind::kQuestion: {
      NetContent& content = message->content;
      if (!reader.Take("BALLOTRA-Q", 4, &f)) return false;
      if (!Unsigned(f[0], UINT32_MAX, &number)) return reader.Fail("bad epoch");
      message->epoch = uint32_t(number);
      if (!Unsigned(f[1], 255, &number) || (number & ~uint64_t(kSentFlags)) != 0) return reader.Fail("bad flags");
      content.flags = uint8_t(number);
      const int limit = content.flags & kOneLineAnswers ? kOneLineAnswerLimit : kTwoLineAnswerLimit;
      if (!Unsigned(f[2], uint64_t(limit), &number)) return reader.Fail("answer count out of bounds");
      content.answerCount = int(number);
      if (!Signed32(f[3], &content.created)) return reader.Fail("bad created time");
      if (!reader.Take("BALLOTRA-T", 1, &f) || !Text(f[0], kQuestionTextLength, "question text", &content.text, why))
        return false;
      if (!reader.Take("BALLOTRA-C", 1, &f) || !Text(f[0], kNameLength, "creator", &content.creator, why)) return false;
      int nextLine = 0;
      while (reader.Peek("BALLOTRA-A")) {
        if (!reader.Take("BALLOTRA-A", 2, &f)) return false;
        if (!Unsigned(f[0], kAnswerLineCount - 1, &number) || int(number) < nextLine)
          return reader.Fail("answer line out of order or bounds");
        nextLine = int(number) + 1;
        if (!Text(f[1], kAnswerLineLength, "answer line", &content.lines[number], why)) return false;
      }
      content.originName = message->boardName;
      break;
    }
    case PollKind::kTally: {
      if (!reader.Take("BALLOTRA-V", 2 + kOneLineAnswerLimit, &f)) return false;
      NetTally& tally = message->tally;
      tally.version = message->version;
      if (!Unsigned(f[0], UINT32_MAX, &number)) return reader.Fail("bad epoch");
      tally.epoch = message->epoch = uint32_t(number);
      if (!Unsigned(f[1], kMaxCount, &number)) return reader.Fail("voter count out of bounds");
      tally.voters = uint16_t(number);
      for (int i = 0; i < kOneLineAnswerLimit; ++i) {
        if (!Unsigned(f[2 + i], kMaxCount, &number)) return reader.Fail("vote count out of bounds");
        tally.votes[i] = uint16_t(number);
      }
      break;
    }
    case PollKind::kReset:
      if (!reader.Take("BALLOTRA-R", 1, &f)) return false;
      if (!Unsigned(f[0], UINT32_MAX, &number)) return reader.Fail("bad epoch");
      message->epoch = uint32_t(number);
      break;
    case PollKind::kDelete:
      break;
  }
  if (!reader.AtEnd()) {
    std::string_view line = reader.Current();
    return reader.Fail("unexpected line " + std::string(line.substr(0, line.find(':'))));
  }
  return true;
}

// A text for the body or subject: what the record holds, never a control byte.
std::string Shown(const std::string& text) { return KitWithoutControlBytes(text); }

}  // namespace

std::optional<std::pair<Address, uint32_t>> ParseGid(std::string_view gid) {
  size_t hash = gid.find('#');
  if (hash == std::string_view::npos) return std::nullopt;
  std::optional<Address> origin = ParseAddress(gid.substr(0, hash));
  uint64_t serial = 0;
  if (!origin || !Unsigned(gid.substr(hash + 1), UINT32_MAX, &serial)) return std::nullopt;
  return std::pair{*origin, uint32_t(serial)};
}

std::string MakeGid(const Address& origin, uint32_t serial) {
  return FormatAddress(origin) + "#" + std::to_string(serial);
}

std::vector<std::string> MachineLines(const PollMessage& message, std::string_view key) {
  const uint32_t version = message.kind == PollKind::kTally ? message.tally.version : message.version;
  std::vector<std::string> lines;
  lines.push_back("BALLOTRA: " + std::to_string(kLayoutVersion) + " " + KindWord(message.kind) + " " + message.gid +
                  " " + std::to_string(version) + " " + FormatAddress(message.board));
  lines.push_back("BALLOTRA-N: " + Base64(message.boardName));
  switch (message.kind) {
    case PollKind::kQuestion: {
      const NetContent& content = message.content;
      lines.push_back("BALLOTRA-Q: " + std::to_string(message.epoch) + " " + std::to_string(content.flags) + " " +
                      std::to_string(content.answerCount) + " " + std::to_string(content.created));
      lines.push_back("BALLOTRA-T: " + Base64(content.text));
      lines.push_back("BALLOTRA-C: " + Base64(content.creator));
      for (int i = 0; i < kAnswerLineCount; ++i)
        if (!content.lines[i].empty())
          lines.push_back("BALLOTRA-A: " + std::to_string(i) + " " + Base64(content.lines[i]));
      break;
    }
    case PollKind::kTally: {
      std::string line =
          "BALLOTRA-V: " + std::to_string(message.tally.epoch) + " " + std::to_string(message.tally.voters);
      for (uint16_t votes : message.tally.votes) line += " " + std::to_string(votes);
      lines.push_back(line);
      break;
    }
    case PollKind::kReset:
      lines.push_back("BALLOTRA-R: " + std::to_string(message.epoch));
      break;
    case PollKind::kDelete:
      break;
  }
  if (!key.empty()) lines.push_back("BALLOTRA-MAC: " + Mac(key, Joined<std::string>(lines)));
  return lines;
}

namespace {

// A message parsed before, made as a new one with its strings' memory kept.
void Clear(PollMessage* message) {
  message->kind = PollKind::kQuestion;
  message->board = Address{};
  message->gid.clear();
  message->version = message->epoch = 0;
  NetContent& content = message->content;
  content.text.clear();
  for (std::string& line : content.lines) line.clear();
  content.answerCount = 0;
  content.flags = 0;
  content.created = 0;
  content.creator.clear();
  content.originName.clear();
  message->tally = NetTally{};
  message->boardName.clear();
}

}  // namespace

bool ParseMachineLines(const std::vector<std::string>& kludges, std::string_view key, PollMessage* message,
                       std::string* why) {
  Clear(message);
  std::string ignored;
  if (!why) why = &ignored;
  size_t total = 0;
  for (const std::string& line : kludges) total += line.size() + 1;
  if (total > kMaxMessageBytes) {
    *why = "message too large";
    return false;
  }
  // Our lines by view: in place for all the layout has, else (refused later) on the heap.
  std::array<std::string_view, 32> inPlace;
  std::vector<std::string_view> many;
  size_t count = 0;
  std::string_view mac;
  int macs = 0;
  for (const std::string& line : kludges) {
    if (!IsOurs(line)) continue;
    if (!Printable(line)) {
      *why = "control or non-ASCII bytes in a BALLOTRA line";
      return false;
    }
    if (line.starts_with("BALLOTRA-MAC:")) {
      ++macs;
      mac = line;
      continue;
    }
    if (macs > 0 && !key.empty()) {
      *why = "lines after the MAC";
      return false;
    }
    if (count < inPlace.size()) {
      inPlace[count++] = line;
      continue;
    }
    if (many.empty()) many.assign(inPlace.begin(), inPlace.end());
    many.push_back(line);
    ++count;
  }
  const std::span<const std::string_view> ours =
      many.empty() ? std::span<const std::string_view>(inPlace.data(), count) : std::span<const std::string_view>(many);
  if (ours.empty()) {
    *why = "no BALLOTRA lines";
    return false;
  }
  if (!key.empty()) {
    constexpr std::string_view kMacTag = "BALLOTRA-MAC: ";
    if (macs == 0) {
      *why = "no MAC";
      return false;
    }
    const std::string expected = Mac(key, Joined<std::string_view>(ours));
    const std::string_view given = mac.starts_with(kMacTag) ? mac.substr(kMacTag.size()) : std::string_view();
    if (macs > 1 || expected.size() != 64 || given.size() != expected.size() ||
        CRYPTO_memcmp(given.data(), expected.data(), expected.size()) != 0) {
      *why = "bad MAC";
      return false;
    }
  }
  return ParseLines(ours, message, why);
}

std::optional<PollMessage> ParseMachineLines(const std::vector<std::string>& kludges, std::string_view key,
                                             std::string* why) {
  PollMessage message;
  if (!ParseMachineLines(kludges, key, &message, why)) return std::nullopt;
  return message;
}

std::string Subject(const PollMessage& message) {
  std::string subject = (message.kind == PollKind::kTally ? "Votes: " : "Poll: ") + Shown(message.content.text);
  if (subject.size() > kSubjectLength) subject.resize(kSubjectLength);
  return subject;
}

std::string Body(const PollMessage& message) {
  const NetContent& content = message.content;
  const bool oneLine = content.flags & kOneLineAnswers;
  const int limit = oneLine ? kOneLineAnswerLimit : kTwoLineAnswerLimit;
  int answers = content.answerCount < 0 ? 0 : content.answerCount > limit ? limit : content.answerCount;
  if (message.kind == PollKind::kTally && answers == 0)
    for (int i = 0; i < kOneLineAnswerLimit; ++i)
      if (message.tally.votes[i] != 0) answers = i + 1;
  // Every line opens with text of ours: a caller's text at a line's start could
  // read as a tear line or a SEEN-BY line to a tosser or a reader.
  std::string body = "Question: " + Shown(content.text) + "\r";
  if (message.kind == PollKind::kTally) body += "\rVotes from " + Shown(message.boardName) + ":\r";
  body += "\r";
  for (int i = 0; i < answers; ++i) {
    const std::string number = std::to_string(i + 1);
    body += std::string(3 - number.size(), ' ') + number + ". " + Shown(content.lines[oneLine ? i : 2 * i]);
    if (message.kind == PollKind::kTally) body += ": " + std::to_string(message.tally.votes[i]);
    body += "\r";
    if (!oneLine && !content.lines[2 * i + 1].empty()) body += "     " + Shown(content.lines[2 * i + 1]) + "\r";
  }
  switch (message.kind) {
    case PollKind::kQuestion:
      if (content.flags & kMultipleAnswerQuestion) body += "\rMore than one answer may be chosen.\r";
      body += content.creator.empty() ? "\rAsked" : "\rAsked by " + Shown(content.creator);
      body += " at " + Shown(content.originName.empty() ? message.boardName : content.originName) + ".\r";
      body += "Answer it on any board of the network.\r";
      break;
    case PollKind::kTally:
      body += "\rVoters: " + std::to_string(message.tally.voters) + "\r";
      break;
    case PollKind::kDelete:
      body += "This question was deleted at " + Shown(message.boardName) + ".\r";
      break;
    case PollKind::kReset:
      body += "The votes on this question were cleared: voting starts afresh.\r";
      break;
  }
  return body;
}

std::vector<std::string> StandardKludges(const PollMessage& message, std::string_view programVersion) {
  const bool tally = message.kind == PollKind::kTally;
  const std::string identity = message.gid + "\n" + KindWord(message.kind) + "\n" +
                               std::to_string(tally ? message.tally.version : message.version) + "\n" +
                               std::to_string(tally ? message.tally.epoch : message.epoch);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!EVP_Digest(identity.data(), identity.size(), digest, &length, EVP_sha256(), nullptr)) length = 0;
  std::string serial = length >= 4 ? Hex(digest, 4) : "00000000";
  return {"MSGID: " + FormatAddress(message.board) + " " + serial, "PID: ballotra " + std::string(programVersion),
          "CHRS: CP437 2", "TZUTC: 0000"};
}

std::optional<Address> MsgidAddress(std::string_view msgid) {
  size_t space = msgid.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  std::string_view serial = msgid.substr(space + 1);
  if (serial.size() != 8) return std::nullopt;
  for (char c : serial)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return std::nullopt;
  return ParseAddress(msgid.substr(0, space));
}

kit::Status ReadKeyFile(const std::string& path, std::string* key) {
  key->clear();
  kit::Files& files = kit::CurrentFiles();
  uint32_t bits = 0;
  if (kit::Status status = files.PermissionBits(path.c_str(), &bits); !status) return status;
  if (bits & 066) return kit::Status::Refused(path, "readable or writable by group or others (chmod 600 it)");
  std::string bytes;
  // Read past the limit, so that a file cut there is not taken as a shorter key.
  constexpr size_t kReadLimit = 2 * kMaxKeyBytes;
  if (kit::Status status = files.ReadSmallFile(path.c_str(), kReadLimit, &bytes); !status) return status;
  const bool cut = bytes.size() == kReadLimit;
  while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r')) bytes.pop_back();
  if (cut || bytes.size() > kMaxKeyBytes) return kit::Status::Refused(path, "longer than 4096 bytes");
  if (bytes.empty()) return kit::Status::Refused(path, "empty");
  *key = std::move(bytes);
  return kit::Status();
}

}  // namespace net
