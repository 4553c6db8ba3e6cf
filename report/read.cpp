#include <cstdint>
#include <vector>

#include "report/report.h"
#include "store/record_access.h"

namespace report {

ReadResult ReadQuestionFile(std::vector<ReportQuestion>* records) {
  records->clear();
  std::vector<uint8_t> bytes;
  {
    kit::OpenResult why = kit::OpenResult::kOk;
    std::unique_ptr<kit::File> file = OpenShared(kQuestionFile, kit::OpenMode::kRead, &why);
    if (!file) {
      if (why == kit::OpenResult::kMissing) return ReadResult::kMissing;
      return why == kit::OpenResult::kBusy ? ReadResult::kBusy : ReadResult::kError;
    }
    // One read under one hold: a vote another node writes meanwhile lands wholly
    // before the copy or wholly after it.
    int count = QuestionRecords(*file);
    if (count < 0) return ReadResult::kError;
    bytes.resize(size_t(count) * kQuestionRecordSize);
    if (!file->ReadExactly(0, bytes.data(), bytes.size())) return ReadResult::kError;
  }
  size_t count = bytes.size() / kQuestionRecordSize;
  records->resize(count);
  for (size_t i = 0; i < count; ++i) {
    (*records)[i].number = int(i) + 1;
    DecodeQuestion(bytes.data() + i * kQuestionRecordSize, &(*records)[i].record);
  }
  return ReadResult::kOk;
}

std::vector<ReportQuestion> ChooseQuestions(const std::vector<ReportQuestion>& records, const Selection& selection) {
  std::vector<ReportQuestion> chosen;
  for (const ReportQuestion& q : records) {
    if (q.record.Flags & kDeleted) continue;
    if (selection.question != 0 && q.number != selection.question) continue;
    if (selection.votedOnly && q.record.VoterCount == 0) continue;
    chosen.push_back(q);
  }
  return chosen;
}

}  // namespace report
