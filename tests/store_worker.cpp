// A stand-in for one door node, for the store's tests and benchmarks: it works on
// the data files of its current directory through the real record access and the
// real POSIX platform, with its standard input and output as the caller's line.
//
//   store_worker vote N          N votes on question 0 (answer by turn)
//   store_worker add N           N turns of adding an answer while there is room, else voting
//   store_worker plain-vote N    N votes by hand without the store (test only: with
//                                --no-lock, without any lock, to show the count goes wrong)
//   store_worker read            ReadQuestion(0): prints "read" or the door's message
//   store_worker hold FILE S     holds FILE for S seconds; prints "held" once it does
//   store_worker load NAME       LoadUserRecord for NAME; prints "index N" or "failed"
//
// Prints "ok" and exits 0 when the work is done; a failure exits non-zero.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/state.h"
#include "doorkit/kit.h"
#include "doorkit/platform_posix.h"
#include "store/record_access.h"

namespace {

kit::PosixPlatform* gPlatform = nullptr;

void Say(const std::string& text) {
  gPlatform->SendToLine(text);
  gPlatform->Flush();
}

int Vote(int turns, bool add) {
  std::string tag = std::to_string(::getpid());
  for (int turn = 0; turn < turns; ++turn) {
    QuestionRecord r;
    auto file = ReadQuestionForUpdate(&r, 0);
    if (!file) return 2;
    if (add && r.AnswerCount < AnswerLimit(r)) {
      int slot = r.AnswerCount;
      int line = (r.Flags & kOneLineAnswers) ? slot : 2 * slot;
      std::snprintf(r.AnswerLines[line], kAnswerLineLength + 1, "by %s", tag.c_str());
      r.Votes[slot] = 1;  // the added answer is its adder's choice
      ++r.AnswerCount;
    } else {
      if (r.AnswerCount <= 0) return 3;
      ++r.Votes[turn % r.AnswerCount];
    }
    ++r.VoterCount;
    if (!WriteQuestion(r, std::move(file), 0)) return 4;
  }
  return 0;
}

// The loop without the store: open, lock (blocking) unless told not to, read,
// count, write, close.
int PlainVote(int turns, bool lock) {
  for (int turn = 0; turn < turns; ++turn) {
    int fd = ::open(kQuestionFile, O_RDWR | O_CLOEXEC);
    if (fd < 0) return 2;
    struct flock l {};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    if (lock && ::fcntl(fd, F_OFD_SETLKW, &l) != 0) return 3;
    uint8_t bytes[kQuestionRecordSize];
    if (::pread(fd, bytes, sizeof bytes, 0) != long(sizeof bytes)) return 4;
    int count = bytes[kAnswerCountOffset] > 0 ? bytes[kAnswerCountOffset] : 1;
    uint8_t* votes = bytes + kVotesOffset + 2 * (turn % count);
    PutU16(votes, uint16_t(GetU16(votes) + 1));
    PutU16(bytes + kVoterCountOffset, uint16_t(GetU16(bytes + kVoterCountOffset) + 1));
    if (::pwrite(fd, bytes, sizeof bytes, 0) != long(sizeof bytes)) return 5;
    ::close(fd);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 64;
  std::string what = argv[1];
  // A worker that hangs (a wait for Enter nobody types) must not hang the test.
  ::alarm(120);

  kit::PosixPlatform platform(kit::ConsoleSetup{-1, -1, 0});
  gPlatform = &platform;
  kit::InstallPlatform(&platform);
  platform.AttachLine(kit::LineKind::kStdio, -1);
  kitControl.initialised = true;
  kitControl.lineKind = kit::LineKind::kStdio;

  int result = 64;
  if ((what == "vote" || what == "add") && argc == 3) {
    result = Vote(std::atoi(argv[2]), what == "add");
  } else if (what == "plain-vote" && argc >= 3) {
    result = PlainVote(std::atoi(argv[2]), !(argc == 4 && std::strcmp(argv[3], "--no-lock") == 0));
  } else if (what == "read" && argc == 2) {
    QuestionRecord r;
    if (ReadQuestion(0, &r)) Say("read\n");
    result = 0;
  } else if (what == "hold" && argc == 4) {
    std::unique_ptr<kit::File> file;
    if (platform.OpenLocked(argv[2], kit::OpenMode::kReadWrite, &file) != kit::OpenResult::kOk) return 2;
    Say("held\n");
    ::sleep(unsigned(std::atoi(argv[3])));
    result = 0;
  } else if (what == "load" && argc == 3) {
    std::snprintf(sessionState.LookupName, sizeof sessionState.LookupName, "%s", argv[2]);
    Say(LoadUserRecord() ? "index " + std::to_string(sessionState.UserRecordIndex) + "\n" : "failed\n");
    result = 0;
  }
  if (result == 0) Say("ok\n");
  return result;
}
