// The questions a report shows and the formats that are not the door's own screens.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "doorkit/platform/status.h"
#include "records/records.h"

namespace report {

struct ReportQuestion {
  int number = 0;  // 1-based, the record's place in BALLOTRA.QST
  QuestionRecord record;
  // A network question (BALLOTRA.NET has it live at this record): its global id,
  // the address and name of the board it was posted on, and how many boards' votes
  // its totals count. Empty and 0 for a local question.
  std::string gid, origin, originName;
  int boards = 0;
};

struct ReportInput {
  std::vector<ReportQuestion> questions;  // already chosen: not deleted, --question, --voted-only
  std::time_t generated = 0;              // when the report was made (the page's date)
  std::string systemName;                 // SystemName as the configuration gives it; empty: none
};

std::string RenderHtml(const ReportInput& input);
std::string RenderJson(const ReportInput& input);
// byteOrderMark: begins with UTF-8's, which some spreadsheets need to take the
// file as UTF-8 rather than their own code page.
std::string RenderCsv(const ReportInput& input, bool byteOrderMark = false);

// Reads BALLOTRA.QST and BALLOTRA.USR in the current directory with the door's holds
// and appends one line per finding to *lines. 0: sound (information lines allowed),
// 1: damaged.
int CheckDataFiles(std::string* lines);

// Copies BALLOTRA.QST and BALLOTRA.USR (when there is one) of the current directory
// into directory, both read under the door's holds at once, each copy put in place
// in one step; appends a line per file copied. A failure says which file and why.
kit::Status BackupDataFiles(const std::string& directory, std::string* lines);

}  // namespace report
