#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "common/state.h"
#include "report/report.h"
#include "store/net_file.h"
#include "store/record_access.h"
#include "voting/voting.h"

namespace report {

kit::Status ReadQuestionFile(std::vector<ReportQuestion>* records, std::string* netTrouble) {
  records->clear();
  std::vector<uint8_t> bytes;
  NetState net;
  {
    kit::Status why;
    std::unique_ptr<kit::File> file = OpenShared(kQuestionFile, kit::OpenMode::kRead, &why);
    if (!file) return why;
    // One read under one hold: a vote another node writes meanwhile lands wholly
    // before the copy or wholly after it.
    int64_t size = -1;
    if (kit::Status s = file->Size(&size); !s) return s;
    int64_t count = std::min<int64_t>(size / int64_t(kQuestionRecordSize), kMaxQuestions);
    bytes.resize(size_t(count) * kQuestionRecordSize);
    if (kit::Status s = file->ReadExactly(0, bytes.data(), bytes.size()); !s) return s;
    if (kit::Status s = votingSettings.NetworkOn() ? ReadNetFile(&net) : kit::Status(); !s) {
      net = NetState();
      if (netTrouble) *netTrouble = "unable to read " + DataFilePath(kNetFile) + ": " + s.Reason();
    }
  }
  size_t count = bytes.size() / kQuestionRecordSize;
  records->resize(count);
  for (size_t i = 0; i < count; ++i) {
    (*records)[i].number = int(i) + 1;
    ReportQuestion& q = (*records)[i];
    DecodeQuestion(bytes.data() + i * kQuestionRecordSize, &q.record);
    if (const NetQuestion* shared = FindByRecord(net, int(i)); shared && shared->state == NetQuestionState::kLive) {
      q.gid = shared->gid;
      q.origin = shared->origin;
      q.originName = shared->content.originName;
      q.boards = BoardsCounted(net, int(i));
    }
  }
  return kit::Status();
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
