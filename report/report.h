// ballotra-report: the door's results outside the door. Reading the question file
// as the door does, choosing what a report shows, the door's own results screens
// as bytes, and writing a file that another program may be reading.
#pragma once

#include <string>
#include <vector>

#include "report/capture_platform.h"
#include "report/formats.h"

namespace report {

// Copies every question record the door uses from BALLOTRA.QST in the current
// directory, under the door's hold (waiting while a door holds it, as the door
// waits), and lets go before anything is drawn. The door's view of a damaged file:
// whole records only, at most 400, AnswerCount clamped by decoding. *records gets
// one entry per record, deleted ones too, numbered from 1. A failure says why:
// missing, busy past the wait, or the system's reason. With network polls on,
// BALLOTRA.NET is read under the same hold for the network questions' facts; when
// it cannot be read the questions are all taken as local and *netTrouble (when
// given) says why.
kit::Status ReadQuestionFile(std::vector<ReportQuestion>* records, std::string* netTrouble = nullptr);

struct Selection {
  int question = 0;        // 1-based; 0: every question
  bool votedOnly = false;  // leave out questions nobody voted on
};

// The questions a report shows: not deleted, then as selection says, in file order.
std::vector<ReportQuestion> ChooseQuestions(const std::vector<ReportQuestion>& records, const Selection& selection);

enum class ScreenForm { kAnsi, kPlain, kPlainUtf8 };

// The door's results screen of each question as a caller's terminal gets it: kAnsi
// as for an ANSI caller, kPlain for one without ANSI and AVATAR, kPlainUtf8 the
// plain form in UTF-8 with its lines ended by LF alone (the others keep the door's
// LF CR). Each question's block is the bytes the door's results walk sends for it
// after its clear (the colour in force there sent first, as the clear sends it)
// and before its prompt; an empty line stands between two blocks. An ANSI report
// ends with the colours reset. The settings the door's configuration gave
// (ColorScheme, ColoredResults) must be in votingSettings and the kit started; the
// kit runs on platform from here on, which collects the bytes. Never draws as for
// the sysop: an anonymous question's creator is not shown.
std::string RenderScreens(const std::vector<ReportQuestion>& questions, ScreenForm form, CapturePlatform& platform);

}  // namespace report
