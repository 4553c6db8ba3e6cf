#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "doorkit/kit.h"
#include "doorkit/posix/platform_posix.h"
#include "network/net_program.h"
#include "records/records.h"
#include "store/net_file.h"
#include "store/record_access.h"

namespace netprog {

namespace {

// The program's own lines go straight to the process: the kit's facets send its
// start-up texts to standard error, which keeps standard output for these.
kit::Process& Own() {
  static kit::PosixProcess process(nullptr);
  return process;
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

bool HoldBoard(bool create, HeldBoard* board) {
  kit::Status why;
  board->questions = OpenShared(kQuestionFile, create ? kit::OpenMode::kAppend : kit::OpenMode::kRead, &why);
  if (!board->questions && !why.IsMissing()) {
    if (why.IsBusy())
      Complain(std::string(kQuestionFile) + " stayed held by a door for " + std::to_string(kOpenWaitSeconds) +
               " seconds");
    else
      Complain(std::string("unable to open ") + DataFilePath(kQuestionFile) + ": " + why.Reason());
    return false;
  }
  board->files = {};
  board->original.clear();
  board->extra.clear();
  if (board->questions) {
    int64_t size = 0;
    if (why = board->questions->Size(&size); !why) {
      Complain(std::string("unable to read ") + DataFilePath(kQuestionFile) + ": " + why.Reason());
      return false;
    }
    // One read under the hold; a partial record at the end (a failed append) is
    // left out, as every scan leaves it.
    std::vector<uint8_t> bytes(size_t(size / int64_t(kQuestionRecordSize)) * kQuestionRecordSize);
    if (why = board->questions->ReadExactly(0, bytes.data(), bytes.size()); !why) {
      Complain(std::string("unable to read ") + DataFilePath(kQuestionFile) + ": " + why.Reason());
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
    Complain(std::string("unable to use ") + DataFilePath(kNetFile) + ": " + why.Reason());
    return false;
  }
  return true;
}

std::vector<uint8_t> EncodeQuestions(const HeldBoard& board) {
  std::vector<uint8_t> bytes(board.files.questions.size() * kQuestionRecordSize);
  for (size_t i = 0; i < board.files.questions.size(); ++i)
    EncodeQuestion(board.files.questions[i], bytes.data() + i * kQuestionRecordSize);
  bytes.insert(bytes.end(), board.extra.begin(), board.extra.end());
  return bytes;
}

int LocalOffsetSeconds(int64_t now) {
  const std::tm local = kit::CurrentClock().LocalTime(now);
  const int64_t asUtc =
      DaysFromCivil(int64_t(local.tm_year) + 1900, unsigned(local.tm_mon + 1), unsigned(local.tm_mday)) * 86400 +
      local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  return int(asUtc - now);
}

}  // namespace netprog
