// The one way in which the door opens, reads and writes its data files. An open
// data file is held by this node alone until the File is destroyed; every hold is
// kept short (one record, or one pass over a file), and every open waits while
// another node holds the file. Records are read from the file under the hold,
// never from a copy kept across holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "doorkit/platform.h"
#include "records/records.h"

constexpr const char* kQuestionFile = "BALLOTRA.QST";
constexpr const char* kUserFile = "BALLOTRA.USR";
constexpr const char* kTempFile = "BALLOTRA.TMP";

constexpr int kOpenWaitSeconds = 20;  // OpenWaitSeconds

// Opens and holds a data file. Only a file held by another node (kBusy) is waited
// for, up to kOpenWaitSeconds, serving KitKernel meanwhile (which may end the door);
// any other failure, a missing file among them, returns at once. nullptr when it did
// not open; *result, when given, tells why (kBusy after the whole wait).
std::unique_ptr<kit::File> OpenShared(const char* name, kit::OpenMode mode, kit::OpenResult* result = nullptr);

// Whole records in the file (a shorter tail does not count); -1 when the size
// cannot be read.
int64_t WholeRecords(kit::File& file, size_t recordSize);
// Whole question records that the door uses: records past the 400th are ignored
// by every scan and every read, since a user record has only 400 answer slots.
// -1 when the size cannot be read.
int QuestionRecords(kit::File& file);

// Appends one record at a whole-record boundary: a partial tail left by an earlier
// failed write is cut off first, so the new record's number is the record count.
// The record number, or -1 when the record was not written whole.
int64_t AppendRecord(kit::File& file, const uint8_t* bytes, size_t recordSize);

// One record in an open file, at number × record size. False on a short read or
// write (also past the end, and for a question number outside 0..399). No messages.
bool ReadQuestionAt(kit::File& file, int number, QuestionRecord* record);
bool WriteQuestionAt(kit::File& file, int number, const QuestionRecord& record);
bool ReadUserAt(kit::File& file, int64_t number, UserRecord* record);
bool WriteUserAt(kit::File& file, int64_t number, const UserRecord& record);

// Reads question n with the question file held, and keeps holding it for
// WriteQuestion. On failure the caller has been told (and has pressed Enter) and
// the result is nullptr.
std::unique_ptr<kit::File> ReadQuestionForUpdate(QuestionRecord* record, int number);
// Writes question n through the file ReadQuestionForUpdate gave and closes it in
// every case. False, after telling the caller, when the record was not written whole.
bool WriteQuestion(const QuestionRecord& record, std::unique_ptr<kit::File> file, int number);
// Reads question n and closes the file again. False after telling the caller.
bool ReadQuestion(int number, QuestionRecord* record);

// Finds the caller's record (sessionState.LookupName, ignoring the case of a to z)
// in the user file, or appends a fresh one, into sessionState.User and
// sessionState.UserRecordIndex. False, with nothing appended, when the user file
// was held past the wait or could not be read, when it is full (32766 records), or
// when the new record could not be written whole. Prints nothing.
bool LoadUserRecord();
// Writes the caller's record back at UserRecordIndex. A failure (file not opened,
// record not written whole) is told to the caller; the record stays in memory and
// the next save tries again. True when written.
bool SaveUserRecord();

// Questions, not deleted, that the caller has not voted on (answer set 0 or just
// the added-answer mark). CountNewQuestions prints the count (or that there are no
// questions when the question file does not open); CountForcedQuestions counts only
// forced ones and prints nothing.
int CountNewQuestions();
int CountForcedQuestions();
