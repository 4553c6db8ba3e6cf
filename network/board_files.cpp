#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "doorkit/kit.h"
#include "doorkit/posix/platform_posix.h"
#include "network/address.h"
#include "network/net_program.h"
#include "records/records.h"
#include "store/net_file.h"
#include "store/pack.h"
#include "store/record_access.h"

namespace netprog {

// The program's own lines go straight to the process: the kit's facets send its
// start-up texts to standard error, which keeps standard output for these.
kit::Process& Own() {
  static kit::PosixProcess process(nullptr);
  return process;
}

namespace {

// User records rewritten per read and write.
constexpr size_t kUsersPerChunk = 128;

// A copy of the user file with the slots of `records` cleared, as BALLOTRA.NUS,
// left open (held) in *fresh for the commit.
kit::Status WriteClearedUsers(kit::File& users, const std::vector<int>& records, std::unique_ptr<kit::File>* fresh) {
  kit::Status why;
  *fresh = OpenShared(kNewUserFile, kit::OpenMode::kCreate, &why);
  if (!*fresh) return why;
  int64_t size = 0;
  if (why = users.Size(&size); !why) return why;
  const int64_t count = size / int64_t(kUserRecordSize);
  std::vector<uint8_t> chunk(kUsersPerChunk * kUserRecordSize);
  for (int64_t first = 0; first < count; first += int64_t(kUsersPerChunk)) {
    const size_t n = size_t(std::min<int64_t>(count - first, int64_t(kUsersPerChunk)));
    const uint64_t at = uint64_t(first) * kUserRecordSize;
    if (why = users.ReadExactly(at, chunk.data(), n * kUserRecordSize); !why) return why;
    for (size_t i = 0; i < n; ++i)
      for (int record : records)
        if (record >= 0 && record < kMaxQuestions)
          PutU16(chunk.data() + i * kUserRecordSize + kAnswersOffset + 2 * size_t(record), 0);
    if (why = (*fresh)->WriteExactly(at, chunk.data(), n * kUserRecordSize); !why) return why;
  }
  return (*fresh)->Sync();
}

// Removes the new files of a pass that failed before its commit.
void Discard() {
  for (const char* name : {kNewQuestionFile, kNewUserFile, kNewNetFile})
    if (kit::CurrentFiles().IsRegularFile(name)) kit::CurrentFiles().Remove(name).IgnoreError();
}

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day) {
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const unsigned yoe = unsigned(year - era * 400);
  const unsigned doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + int64_t(doe) - 719468;
}

}  // namespace

void Say(const std::string& line) { Own().WriteOutput(KitWithoutControlBytes(line) + "\n").IgnoreError(); }

void Complain(const std::string& line) { KitTellSysop(line); }

bool HoldBoard(bool create, const std::string& otherwise, HeldBoard* board) {
  kit::Status why;
  board->questions = OpenShared(kQuestionFile, create ? kit::OpenMode::kAppend : kit::OpenMode::kRead, &why);
  if (!board->questions && !why.IsMissing()) {
    if (why.IsBusy())
      Complain(DataFilePath(kQuestionFile) + " stayed held by a door for " + std::to_string(kOpenWaitSeconds) +
               " seconds; " + otherwise);
    else
      Complain("unable to open " + DataFilePath(kQuestionFile) + ": " + why.Reason() + "; " + otherwise);
    return false;
  }
  board->files = {};
  board->original.clear();
  board->extra.clear();
  if (board->questions) {
    int64_t size = 0;
    if (why = board->questions->Size(&size); !why) {
      Complain("unable to read " + DataFilePath(kQuestionFile) + ": " + why.Reason() + "; " + otherwise);
      return false;
    }
    // One read under the hold; a partial record at the end (a failed append) is
    // left out, as every scan leaves it.
    std::vector<uint8_t> bytes(size_t(size / int64_t(kQuestionRecordSize)) * kQuestionRecordSize);
    if (why = board->questions->ReadExactly(0, bytes.data(), bytes.size()); !why) {
      Complain("unable to read " + DataFilePath(kQuestionFile) + ": " + why.Reason() + "; " + otherwise);
      return false;
    }
    const size_t used = std::min(bytes.size(), size_t(kMaxQuestions) * kQuestionRecordSize);
    board->extra.assign(bytes.begin() + long(used), bytes.end());
    bytes.resize(used);
    board->files.questions.resize(used / kQuestionRecordSize);
    for (size_t i = 0; i < board->files.questions.size(); ++i)
      DecodeQuestion(bytes.data() + i * kQuestionRecordSize, &board->files.questions[i]);
    board->original = std::move(bytes);
  }
  if (why = ReadNetFile(&board->files.net); !why) {
    Complain("unable to use " + DataFilePath(kNetFile) + ": " + why.Reason() + "; " + otherwise);
    return false;
  }
  return true;
}

bool HoldForChange(const std::string& otherwise, HeldBoard* board) {
  if (board->questions) return true;
  if (!FinishInterruptedPack() || !HoldBoard(true, otherwise, board)) return false;
  board->originalNet = FormatNetState(board->files.net);
  return true;
}

bool OwnBoard(const NetSetup& setup, NetState& net, const std::string& otherwise) {
  const std::string address = net::FormatAddress(setup.board.address);
  if (net.board.empty()) net.board = address;
  if (net.board == address) return true;
  Complain(DataFilePath(kNetFile) + " is of board " + net.board + ", not of NetworkAddress " + address +
           " (the address changed, or the files are another board's); " + otherwise);
  return false;
}

std::vector<uint8_t> EncodeQuestions(const HeldBoard& board) {
  std::vector<uint8_t> bytes(board.files.questions.size() * kQuestionRecordSize);
  for (size_t i = 0; i < board.files.questions.size(); ++i)
    EncodeQuestion(board.files.questions[i], bytes.data() + i * kQuestionRecordSize);
  bytes.insert(bytes.end(), board.extra.begin(), board.extra.end());
  return bytes;
}

bool WriteBack(HeldBoard& board, const std::string& otherwise) {
  net::BoardFiles& files = board.files;
  const std::vector<uint8_t> questions = EncodeQuestions(board);
  const bool recordsChanged = questions.size() - board.extra.size() != board.original.size() ||
                              !std::equal(board.original.begin(), board.original.end(), questions.begin());
  std::string net = FormatNetState(files.net);
  if (!recordsChanged && files.clearAnswers.empty()) {
    if (net == board.originalNet) return true;
    if (kit::Status why = WriteNetText(net); !why) {
      Complain("unable to write " + DataFilePath(kNetFile) + ": " + why.Reason() + "; " + otherwise);
      return false;
    }
    board.originalNet = std::move(net);
    return true;
  }

  // The new files stay open, and so held, until they are renamed into place: a
  // door that opens a data file meanwhile finds it held and waits for the end.
  std::unique_ptr<kit::File> users, freshQuestions, freshUsers;
  kit::Status why;
  // The cause, with its file's name where that is another (the user file read
  // for its copy).
  auto fail = [&](const char* file, const std::string& what) {
    freshQuestions.reset();
    freshUsers.reset();
    Discard();
    Complain(what + " " + DataFilePath(file) + ": " + (why.Subject() == file ? why.Reason() : why.ToString()) + "; " +
             otherwise);
    return false;
  };
  if (!files.clearAnswers.empty()) {
    // Taken after the question file, as every door takes the two.
    users = OpenShared(kUserFile, kit::OpenMode::kRead, &why);
    if (!users && !why.IsMissing()) return fail(kUserFile, "unable to open");
  }
  freshQuestions = OpenShared(kNewQuestionFile, kit::OpenMode::kCreate, &why);
  if (!freshQuestions || !(why = freshQuestions->WriteExactly(0, questions.data(), questions.size())) ||
      !(why = freshQuestions->Sync()))
    return fail(kNewQuestionFile, "unable to write");
  if (users && !(why = WriteClearedUsers(*users, files.clearAnswers, &freshUsers)))
    return fail(kNewUserFile, "unable to write");
  if (!(why = WriteNewNetText(net))) return fail(kNewNetFile, "unable to write");
  if (!(why = CommitNewFiles(users != nullptr, true))) {
    freshQuestions.reset();
    freshUsers.reset();
    // Without the marker nothing was renamed; with it, the next start finishes.
    const bool begun = kit::CurrentFiles().IsRegularFile(kPackCommitFile);
    if (!begun) Discard();
    const std::string here = kit::CurrentProcess().CurrentDirectory();
    Complain("unable to put the new data files in place in " + (here.empty() ? std::string(".") : here) + ": " +
             why.ToString() + "; " + (begun ? "the next run of the door or of ballotra-net finishes it" : otherwise));
    return false;
  }
  files.clearAnswers.clear();
  // The new question file, now in place, is held from here on in the old one's stead.
  board.questions = std::move(freshQuestions);
  board.original.assign(questions.begin(), questions.end() - long(board.extra.size()));
  board.originalNet = std::move(net);
  return true;
}

int LocalOffsetSeconds(int64_t now) {
  const std::tm local = kit::CurrentClock().LocalTime(now);
  const int64_t asUtc =
      DaysFromCivil(int64_t(local.tm_year) + 1900, unsigned(local.tm_mon + 1), unsigned(local.tm_mday)) * 86400 +
      local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  return int(asUtc - now);
}

}  // namespace netprog
