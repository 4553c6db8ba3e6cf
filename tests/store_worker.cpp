// A stand-in for one door node, for the store's tests and benchmarks: it works on
// the data files of its current directory through the real record access and the
// real POSIX platform, with its standard input and output as the caller's line.
//
//   store_worker vote N          N votes on question 0 (answer by turn), each also read
//                                and written into the worker's own user record under
//                                the user file's hold, as the door's vote is
//   store_worker add N           N turns of adding an answer while there is room, else voting
//   store_worker plain-vote N    N votes by hand without the store, the user record too
//                                (test only: with --no-lock, without any lock, to show
//                                the count goes wrong)
//   store_worker voter N NAME S  N turns, as caller NAME, of voting on a random question
//                                of the file (a random answer) through the door's own
//                                rules, or changing or withdrawing the vote where the
//                                copy in memory shows one; S seeds the choices
//   store_worker sysop N S       N turns of the editor's erase of a random answer, its
//                                reset of votes and sets, or adding an answer; prints
//                                "emptied Q K" for each question: voted sets its erases
//                                left without a vote since the question's last reset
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
#include <random>
#include <string>
#include <vector>

#include "common/state.h"
#include "doorkit/kit.h"
#include "doorkit/posix/platform_posix.h"
#include "manage/answer_sets.h"
#include "store/record_access.h"
#include "voting/voting.h"

namespace {

kit::PosixPlatform* gPlatform = nullptr;

void Say(const std::string& text) {
  gPlatform->terminal().SendToLine(text);
  gPlatform->terminal().Flush();
}

// A name of its own for each worker process.
bool LoadOwnRecord() {
  std::snprintf(sessionState.LookupName, sizeof sessionState.LookupName, "Node %d", int(::getpid()));
  return LoadUserRecord();
}

int Vote(int turns, bool add) {
  if (!add && !LoadOwnRecord()) return 5;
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
    if (add) {
      if (!WriteQuestion(r, std::move(file), 0)) return 4;
      continue;
    }
    UserRecord own;
    auto users = ReadOwnRecordForUpdate(&own, &file);
    if (!users) return 5;
    own.Answers[0] = AnswerSet(1u << (turn % r.AnswerCount));
    if (!WriteQuestionAndOwnRecord(r, std::move(file), 0, own, std::move(users))) return 4;
  }
  return 0;
}

// The loop without the store: open, lock (blocking) unless told not to, read,
// count, write, and the same for the worker's user record, then close both.
int PlainVote(int turns, bool lock) {
  if (!LoadOwnRecord()) return 6;
  const off_t own = off_t(sessionState.UserRecordIndex) * off_t(kUserRecordSize);
  for (int turn = 0; turn < turns; ++turn) {
    int fd = ::open(kQuestionFile, O_RDWR | O_CLOEXEC);
    if (fd < 0) return 2;
    struct flock l {};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    if (lock && ::fcntl(fd, F_OFD_SETLKW, &l) != 0) return 3;
    uint8_t bytes[kQuestionRecordSize];
    if (::pread(fd, bytes, sizeof bytes, 0) != long(sizeof bytes)) return 4;
    int users = ::open(kUserFile, O_RDWR | O_CLOEXEC);
    if (users < 0 || (lock && ::fcntl(users, F_OFD_SETLKW, &l) != 0)) return 3;
    uint8_t user[kUserRecordSize];
    if (::pread(users, user, sizeof user, own) != long(sizeof user)) return 4;
    int count = bytes[kAnswerCountOffset] > 0 ? bytes[kAnswerCountOffset] : 1;
    uint8_t* votes = bytes + kVotesOffset + 2 * (turn % count);
    PutU16(votes, uint16_t(GetU16(votes) + 1));
    PutU16(bytes + kVoterCountOffset, uint16_t(GetU16(bytes + kVoterCountOffset) + 1));
    PutU16(user + kAnswersOffset, uint16_t(1u << (turn % count)));
    if (::pwrite(fd, bytes, sizeof bytes, 0) != long(sizeof bytes)) return 5;
    if (::pwrite(users, user, sizeof user, own) != long(sizeof user)) return 5;
    ::close(users);
    ::close(fd);
  }
  return 0;
}

int QuestionCount() {
  auto file = OpenShared(kQuestionFile, kit::OpenMode::kRead);
  return file ? QuestionRecords(*file) : 0;
}

// A caller on the door's own counting rules, deciding from the copy in memory as
// the chooser does: a stale copy only means the rules find a vote, or none, where
// the copy showed otherwise.
int Voter(int turns, const char* name, unsigned seed) {
  std::snprintf(sessionState.LookupName, sizeof sessionState.LookupName, "%s", name);
  if (!LoadUserRecord()) return 5;
  const int questions = QuestionCount();
  if (questions <= 0) return 2;
  std::mt19937 random(seed);
  for (int turn = 0; turn < turns; ++turn) {
    int q = int(random() % unsigned(questions));
    QuestionRecord shown;
    if (!ReadQuestion(q, &shown)) return 2;
    int count = shown.AnswerCount > 0 ? shown.AnswerCount : 1;
    AnswerSet set = sessionState.User.Answers[q];
    AnswerSet pick = AnswerSet(1u << (random() % unsigned(count)));
    if (shown.Flags & kMultipleAnswerQuestion) pick = AnswerSet(pick | (random() & ((1u << count) - 1)));
    QuestionRecord fresh;
    Counted counted;
    if (!HasVoted(set))
      counted = CountVote(q, pick, &fresh);
    else if (random() % 3 == 0)
      counted = CountChange(q, AnswerSet(set & kAddedAnswerMark), true, &fresh);
    else
      counted = CountChange(q, AnswerSet(pick | (set & kAddedAnswerMark)), false, &fresh);
    if (counted == Counted::kFailed) return 4;
  }
  return SaveUserRecord() ? 0 : 4;  // the exit save
}

// The editor's passes, as EraseAnswer and ResetVotes run them, and its add.
int Sysop(int turns, unsigned seed) {
  const int questions = QuestionCount();
  if (questions <= 0) return 2;
  std::vector<int> emptied(size_t(questions), 0);
  std::mt19937 random(seed);
  for (int turn = 0; turn < turns; ++turn) {
    int q = int(random() % unsigned(questions));
    QuestionRecord before;
    auto file = ReadQuestionForUpdate(&before, q);
    if (!file) return 2;
    int c = before.AnswerCount;
    unsigned what = random() % 5;
    if (what < 2 && c > 1) {
      int e = int(random() % unsigned(c));
      SetChange change{e, c};
      // No caller's set for q changes while q is held, so the sets read now are
      // the ones the pass finds.
      {
        auto users = OpenShared(kUserFile, kit::OpenMode::kRead);
        if (!users) return 5;
        UserRecord user;
        for (int64_t i = 0; ReadUserAt(*users, i, &user); ++i)
          if (HasVoted(user.Answers[q]) && !HasVoted(ChangedSet(user.Answers[q], change))) ++emptied[size_t(q)];
      }
      if (RunPass(*file, q, before, WithoutAnswer(before, e), change) != PassResult::kDone) return 4;
    } else if (what < 4 && c < AnswerLimit(before)) {
      QuestionRecord after = before;
      std::snprintf(after.AnswerLines[(after.Flags & kOneLineAnswers) ? c : 2 * c], kAnswerLineLength + 1, "again");
      after.Votes[c] = 0;
      after.AnswerCount = int8_t(c + 1);
      if (!WriteQuestion(after, std::move(file), q)) return 4;
    } else if (what == 4) {
      QuestionRecord after = before;
      std::fill(std::begin(after.Votes), std::end(after.Votes), uint16_t(0));
      after.VoterCount = 0;
      if (RunPass(*file, q, before, after, SetChange{}) != PassResult::kDone) return 4;
      emptied[size_t(q)] = 0;
    }
  }
  for (int q = 0; q < questions; ++q)
    Say("emptied " + std::to_string(q) + " " + std::to_string(emptied[size_t(q)]) + "\n");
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
  kit::InstallPlatform(platform.Facets());
  platform.terminal().AttachLine(kit::LineKind::kStdio, -1);
  kitControl.initialised = true;
  kitControl.lineKind = kit::LineKind::kStdio;

  int result = 64;
  if ((what == "vote" || what == "add") && argc == 3) {
    result = Vote(std::atoi(argv[2]), what == "add");
  } else if (what == "plain-vote" && argc >= 3) {
    result = PlainVote(std::atoi(argv[2]), !(argc == 4 && std::strcmp(argv[3], "--no-lock") == 0));
  } else if (what == "voter" && argc == 5) {
    result = Voter(std::atoi(argv[2]), argv[3], unsigned(std::atoi(argv[4])));
  } else if (what == "sysop" && argc == 4) {
    result = Sysop(std::atoi(argv[2]), unsigned(std::atoi(argv[3])));
  } else if (what == "read" && argc == 2) {
    QuestionRecord r;
    if (ReadQuestion(0, &r)) Say("read\n");
    result = 0;
  } else if (what == "hold" && argc == 4) {
    std::unique_ptr<kit::File> file;
    if (platform.files().OpenLocked(argv[2], kit::OpenMode::kReadWrite, &file).code() != kit::Status::kOk) return 2;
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
