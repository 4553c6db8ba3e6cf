// The maintenance pass: timed deletion of old questions, and packing, which takes
// the deleted question records out of the question file and their columns out of
// every user record. Both files are renumbered together, so they are replaced
// together: a crash at any moment leaves both old or both new once
// FinishInterruptedPack has run.
#pragma once

#include "doorkit/platform/status.h"

// The pass writes both new files beside the old ones (and BALLOTRA.NNT, the
// renumbered BALLOTRA.NET, when there is one), then the commit marker, which names
// the new files it covers; only once the marker is on disk are they renamed over
// the old names. A marker means "finish the renames", new files without one (or
// not named in it) mean "throw them away".
constexpr const char* kNewQuestionFile = "BALLOTRA.NQS";
constexpr const char* kNewUserFile = "BALLOTRA.NUS";
constexpr const char* kPackCommitFile = "BALLOTRA.PCK";

// Brings the data files back in step after a pass that was cut short: finishes a
// committed one, or removes the new files of one that had not committed. Costs four
// directory look-ups when there is nothing to do. Must run before any record is read
// (every door start, and the maintenance run). False, after a one-line message,
// when a committed pass could not be finished: the data files may then be out of
// step and must not be used; the marker stays for the next try.
bool FinishInterruptedPack();

// The maintenance pass, with both data files held throughout. Questions older than
// DeleteAfter seconds (NeverDelete exempt) count as deleted; when none is deleted,
// nothing is touched and nothing printed, as when the question file is held (or
// cannot be opened: the sysop is told why, KitTellSysop). A missing question file
// is told in one line that names the directory. Otherwise prints its progress; any
// failure leaves both files as they were, with a one-line message, and the sysop
// is told the directory and the cause. An interrupted earlier pass is finished first.
void PackFiles();

// For another pass that changes the files together (the network's import, with
// both data files held): commits the new files written beside the old ones as the
// pack commits its own. BALLOTRA.NQS always, BALLOTRA.NUS and BALLOTRA.NNT when
// the flags say they were written: the marker (naming them), the renames, the
// marker removed. A failure before the marker is on disk (or before the first
// rename) leaves the old files and removes the new ones; after it,
// FinishInterruptedPack finishes the renames.
kit::Status CommitNewFiles(bool withUsers, bool withNet);
