// The JAM base as its files lay it out, read field by field at its offsets (all
// little-endian): nothing in the files is believed before it is checked against
// their sizes, since the tosser that writes them may be another program's, or a
// program with bugs of its own.
#include "network/jam.h"

#include <algorithm>
#include <memory>

#include "doorkit/kit.h"
#include "network/message.h"

namespace net {

namespace {

constexpr uint64_t kBaseHeaderSize = 1024;
constexpr size_t kBaseMsgNumOffset = 20;

constexpr size_t kHeaderSize = 76;
constexpr size_t kSubfieldLenOffset = 8;
constexpr size_t kAttributeOffset = 52;
constexpr size_t kTxtOffsetOffset = 60;
constexpr size_t kTxtLenOffset = 64;

constexpr size_t kSubfieldHeaderSize = 8;  // LoID, HiID, DatLen
constexpr size_t kIndexEntrySize = 8;      // ToCRC, HdrOffset
constexpr uint32_t kEmpty = 0xFFFFFFFF;
constexpr uint32_t kDeleted = 0x80000000;

constexpr uint16_t kOrigin = 0, kSender = 2, kMsgId = 4, kSubject = 6, kPid = 7, kKludge = 2000;

constexpr uint8_t kSignature[4] = {'J', 'A', 'M', 0};

// The index is read in pieces of this many entries; messages and texts through a
// window of this many bytes, as a tosser appends them in order.
constexpr size_t kIndexPiece = 4096;
constexpr size_t kWindowBytes = 64 * 1024;

uint32_t GetU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t GetU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

bool Signed(const uint8_t* p) { return std::equal(p, p + 4, kSignature); }

// Bytes of one file, read through a window kept between calls. A request the
// window does not hold fills it afresh from the request's offset.
class Window {
 public:
  Window(kit::File& file, uint64_t size) : file_(file), size_(size) {}
  uint64_t size() const { return size_; }

  // length bytes at offset (inside the file: the caller has checked), or a
  // failure; a file that ends sooner than its size said (written under us) is one.
  kit::Status Get(uint64_t offset, size_t length, const uint8_t** out) {
    if (offset < start_ || offset + length > start_ + held_) {
      size_t want = size_t(std::min<uint64_t>(size_ - offset, std::max(length, kWindowBytes)));
      if (bytes_.size() < want) bytes_.resize(want);
      size_t got = 0;
      start_ = offset;
      held_ = 0;
      kit::Status status = file_.ReadAt(offset, bytes_.data(), want, &got);
      if (!status) return status;
      held_ = got;
      if (got < length) return kit::Status::Refused(file_.Name(), "the file ends sooner than it did");
    }
    *out = bytes_.data() + (offset - start_);
    return kit::Status();
  }

 private:
  kit::File& file_;
  uint64_t size_;
  std::vector<uint8_t> bytes_;
  uint64_t start_ = 0;
  size_t held_ = 0;
};

// waitMs < 0: without the lock.
kit::Status Open(const std::string& name, int waitMs, std::unique_ptr<kit::File>* file, uint64_t* size) {
  kit::Files& files = kit::CurrentFiles();
  kit::Status status =
      waitMs >= 0 ? files.OpenWithRecordLock(name.c_str(), waitMs, file) : files.OpenForReading(name.c_str(), file);
  if (!status) return status;
  int64_t bytes = 0;
  status = (*file)->Size(&bytes);
  *size = uint64_t(bytes);
  return status;
}

// The subfields of one header into message (its texts empty); empty when they
// are sound, else why not.
std::string TakeSubfields(const uint8_t* p, size_t length, JamMessage* message) {
  size_t at = 0, kludges = 0;
  // A tail too short for a subfield's header holds no subfield; it is left.
  while (length - at >= kSubfieldHeaderSize) {
    const uint16_t id = GetU16(p + at);
    uint32_t dataLength = GetU32(p + at + 4);
    at += kSubfieldHeaderSize;
    if (dataLength > length - at)
      return "subfield " + std::to_string(id) + " of " + std::to_string(dataLength) + " bytes past the " +
             std::to_string(length) + " of the header's subfields";
    const char* data = reinterpret_cast<const char*>(p + at);
    at += dataLength;
    std::string* field = nullptr;
    // clang-format off
    switch (id) {
      case kOrigin: field = &message->origin; break;
      case kSender: field = &message->from; break;
      case kMsgId: field = &message->msgid; break;
      case kSubject: field = &message->subject; break;
      case kPid: field = &message->pid; break;
      case kKludge:
        if (dataLength > 0 && data[0] == '\x01') ++data, --dataLength;
        if (kludges < message->kludges.size())
          message->kludges[kludges].assign(data, dataLength);
        else
          message->kludges.emplace_back(data, dataLength);
        ++kludges;
        break;
      default: break;
    }
    // clang-format on
    if (field && field->empty()) field->assign(data, dataLength);
  }
  message->kludges.resize(kludges);
  return "";
}

// A message read before, made empty for the next, its texts' memory kept.
void Empty(JamMessage* message) {
  message->number = message->attributes = 0;
  for (std::string* text :
       {&message->msgid, &message->pid, &message->subject, &message->from, &message->origin, &message->text})
    text->clear();
}

struct Base {
  Window headers, texts;
};

// One message from its header at offset. Returns false with *why set when it is
// damaged, false with *why empty when it is deleted; a read failure goes to *failure.
bool ReadMessage(Base& base, uint64_t offset, JamMessage* message, std::string* why, kit::Status* failure) {
  why->clear();
  auto tell = [&](std::string text) {
    *why = std::move(text);
    return false;
  };
  const uint64_t headersSize = base.headers.size(), textsSize = base.texts.size();
  if (offset < kBaseHeaderSize || offset > headersSize || headersSize - offset < kHeaderSize)
    return tell("header at " + std::to_string(offset) + " outside the .jhr's " + std::to_string(headersSize) +
                " bytes");
  const uint8_t* h = nullptr;
  if (!(*failure = base.headers.Get(offset, kHeaderSize, &h))) return false;
  if (!Signed(h)) return tell("no JAM signature in the header at " + std::to_string(offset));
  message->attributes = GetU32(h + kAttributeOffset);
  if (message->attributes & kDeleted) return false;
  const uint32_t subfieldLength = GetU32(h + kSubfieldLenOffset);
  const uint32_t textOffset = GetU32(h + kTxtOffsetOffset), textLength = GetU32(h + kTxtLenOffset);
  if (subfieldLength > kMaxMessageBytes)
    return tell("subfields of " + std::to_string(subfieldLength) + " bytes, over the " +
                std::to_string(kMaxMessageBytes) + " read");
  if (subfieldLength > headersSize - offset - kHeaderSize)
    return tell("subfields of " + std::to_string(subfieldLength) + " bytes past the .jhr's end");
  if (textLength > kMaxMessageBytes)
    return tell("text of " + std::to_string(textLength) + " bytes, over the " + std::to_string(kMaxMessageBytes) +
                " read");
  if (textOffset > textsSize || textLength > textsSize - textOffset)
    return tell("text of " + std::to_string(textLength) + " bytes at " + std::to_string(textOffset) +
                " past the .jdt's " + std::to_string(textsSize) + " bytes");
  // The header's bytes may move when the window refills for the subfields.
  const uint8_t* s = nullptr;
  if (!(*failure = base.headers.Get(offset + kHeaderSize, subfieldLength, &s))) return false;
  std::string bad = TakeSubfields(s, subfieldLength, message);
  if (!bad.empty()) return tell(std::move(bad));
  const uint8_t* t = nullptr;
  if (textLength > 0 && !(*failure = base.texts.Get(textOffset, textLength, &t))) return false;
  message->text.assign(reinterpret_cast<const char*>(t), textLength);
  return true;
}

// ReadJamSince into read->messages[0, *taken), reusing the messages there.
kit::Status ReadMessages(const std::string& base, uint32_t after, size_t maxMessages, int waitMs, JamRead* read,
                         size_t* taken) {
  read->last = after;
  read->highest = after;
  // The .jhr first: its lock keeps the tosser from the other two while we read.
  std::unique_ptr<kit::File> headerFile, textFile, indexFile;
  uint64_t headersSize = 0, textsSize = 0, indexSize = 0;
  kit::Status status = Open(base + ".jhr", waitMs < 0 ? 0 : waitMs, &headerFile, &headersSize);
  if (status) status = Open(base + ".jdx", -1, &indexFile, &indexSize);
  if (status) status = Open(base + ".jdt", -1, &textFile, &textsSize);
  if (!status) return status;

  uint8_t top[kBaseHeaderSize];
  size_t got = 0;
  if (!(status = headerFile->ReadAt(0, top, sizeof top, &got))) return status;
  if (got < sizeof top) return kit::Status::Refused(headerFile->Name(), "the JAM base header is cut short");
  if (!Signed(top)) return kit::Status::Refused(headerFile->Name(), "no JAM base: its signature is wrong");
  const uint64_t first = GetU32(top + kBaseMsgNumOffset);
  const uint64_t entries = indexSize / kIndexEntrySize;
  // Numbers past 32 bits cannot be told apart from the low ones: the index ends there.
  const uint64_t end = std::min<uint64_t>(first + entries, uint64_t(UINT32_MAX) + 1);
  read->highest = end > 0 ? uint32_t(end - 1) : 0;
  read->last = std::max(after, read->highest);

  Base files{Window(*headerFile, headersSize), Window(*textFile, textsSize)};
  std::vector<uint8_t> piece;
  const uint64_t from = std::max<uint64_t>(first, uint64_t(after) + 1);
  if (end > from) read->messages.reserve(size_t(std::min<uint64_t>({end - from, maxMessages, kIndexPiece})));
  for (uint64_t number = from; number < end;) {
    const size_t count = size_t(std::min<uint64_t>(end - number, kIndexPiece));
    piece.resize(count * kIndexEntrySize);
    if (!(status = indexFile->ReadExactly((number - first) * kIndexEntrySize, piece.data(), piece.size())))
      return status;
    for (size_t i = 0; i < count; ++i, ++number) {
      if (*taken >= maxMessages) {
        read->last = uint32_t(number - 1);
        return kit::Status();
      }
      const uint8_t* entry = piece.data() + i * kIndexEntrySize;
      const uint32_t offset = GetU32(entry + 4);
      if (GetU32(entry) == kEmpty && offset == kEmpty) continue;
      if (*taken == read->messages.size()) read->messages.emplace_back();
      JamMessage& message = read->messages[*taken];
      Empty(&message);
      message.number = uint32_t(number);
      std::string why;
      if (ReadMessage(files, offset, &message, &why, &status)) {
        ++*taken;
      } else if (!status) {
        return status;
      } else if (!why.empty()) {
        read->skipped.push_back("message " + std::to_string(number) + ": " + why);
      }
    }
  }
  return kit::Status();
}

}  // namespace

kit::Status ReadJamSince(const std::string& base, uint32_t after, size_t maxMessages, int waitMs, JamRead* read) {
  read->skipped.clear();
  size_t taken = 0;
  kit::Status status = ReadMessages(base, after, maxMessages, waitMs, read, &taken);
  read->messages.resize(taken);
  return status;
}

}  // namespace net
