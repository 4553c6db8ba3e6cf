// A copy of the door's data files taken while callers vote: both files read under
// the door's holds at once (the question file first, then the user file, the order
// every node takes them in), and BALLOTRA.NET with them, which is only written
// under the question file's hold, so the copies agree with each other as any node
// sees them; then each put in place in one step.
#include <string>

#include "report/formats.h"
#include "store/net_file.h"
#include "store/record_access.h"

namespace report {
namespace {

// The whole of an open data file.
kit::Status ReadWhole(kit::File& file, std::string* bytes) {
  int64_t size = -1;
  if (kit::Status s = file.Size(&size); !s) return s;
  bytes->assign(size_t(size), '\0');
  return file.ReadExactly(0, bytes->data(), bytes->size());
}

}  // namespace

kit::Status BackupDataFiles(const std::string& directory, std::string* lines) {
  std::string questions, users, net;
  bool haveUsers = false, haveNet = false;
  {
    kit::Status why;
    std::unique_ptr<kit::File> q = OpenShared(kQuestionFile, kit::OpenMode::kRead, &why);
    if (!q) return why;
    if (kit::Status s = ReadWhole(*q, &questions); !s) return s;
    std::unique_ptr<kit::File> u = OpenShared(kUserFile, kit::OpenMode::kRead, &why);
    if (u) {
      if (kit::Status s = ReadWhole(*u, &users); !s) return s;
      haveUsers = true;
    } else if (!why.IsMissing()) {
      return why;
    }
    if (kit::Status s = kit::CurrentFiles().ReadSmallFile(kNetFile, size_t(64) << 20, &net); s) {
      haveNet = true;
    } else if (!s.IsMissing()) {
      return s;
    }
  }
  kit::Files& files = kit::CurrentFiles();
  const std::string qst = directory + "/" + kQuestionFile;
  if (kit::Status s = files.PublishFile(qst.c_str(), questions); !s) return s;
  *lines += qst + ": " + std::to_string(questions.size() / kQuestionRecordSize) + " questions\n";
  if (haveUsers) {
    const std::string usr = directory + "/" + kUserFile;
    if (kit::Status s = files.PublishFile(usr.c_str(), users); !s) return s;
    *lines += usr + ": " + std::to_string(users.size() / kUserRecordSize) + " callers\n";
  }
  if (haveNet) {
    const std::string copy = directory + "/" + kNetFile;
    if (kit::Status s = files.PublishFile(copy.c_str(), net); !s) return s;
    *lines += copy + ": what the board knows of the network\n";
  }
  return kit::Status();
}

}  // namespace report
