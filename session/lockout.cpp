#include "session/lockout.h"

#include <memory>
#include <string>

#include "common/names.h"
#include "common/prompts.h"
#include "common/state.h"
#include "doorkit/kit.h"
#include "records/records.h"
#include "store/record_access.h"

namespace {

constexpr char kLockedOut[] = "\n\r\n`bright`You have been locked out of BaLlOtRa!\n\r\n";
constexpr size_t kPieceLength = 80;

// The list as a DOS text-mode stream gave it: CR LF reads as LF and a Ctrl-Z ends
// the text.
class TextReader {
 public:
  explicit TextReader(kit::File& file) : file_(file) {}

  // -1 at the end.
  int Next() {
    int c = Raw();
    if (c == '\r' && Peek() == '\n') c = Raw();
    return c;
  }

  // The next piece of at most kPieceLength characters, through a line end; false
  // at the end of the file.
  bool Piece(std::string* piece) {
    piece->clear();
    while (piece->size() < kPieceLength) {
      int c = Next();
      if (c < 0) break;
      piece->push_back(char(c));
      if (c == '\n') break;
    }
    return !piece->empty();
  }

 private:
  int Raw() {
    int c = Peek();
    if (c >= 0) ++position_;
    return c;
  }
  int Peek() {
    if (ended_) return -1;
    if (position_ == buffer_.size()) {
      buffer_.resize(4096);
      size_t got = 0;
      if (!file_.ReadAt(offset_, buffer_.data(), buffer_.size(), &got) || got == 0) {
        ended_ = true;
        return -1;
      }
      buffer_.resize(got);
      offset_ += uint64_t(got);
      position_ = 0;
    }
    if (buffer_[position_] == '\x1A') {
      ended_ = true;
      return -1;
    }
    return uint8_t(buffer_[position_]);
  }

  kit::File& file_;
  std::string buffer_;
  size_t position_ = 0;
  uint64_t offset_ = 0;
  bool ended_ = false;
};

}  // namespace

void CheckLockout(const char* name) {
  std::unique_ptr<kit::File> file = OpenShared(kLockoutFile, kit::OpenMode::kRead);
  if (!file) return;
  TextReader reader(*file);
  std::string piece;
  while (reader.Piece(&piece)) {
    if (piece.back() == '\n') piece.pop_back();
    TrimSpaces(piece.data());
    if (!SameName(piece.c_str(), name)) continue;
    // Let go of the list before the pause: other nodes test their callers against it.
    file.reset();
    KitPrintf(kLockedOut);
    PressEnterPause();
    KitExit(10, true);
  }
}
