// The one way in which the door opens, reads and writes its data files. An open
// data file is held by this node alone until the File is destroyed; every hold is
// kept short (one record, or one pass over a file), and every open waits while
// another node holds the file. Records are read from the file under the hold,
// never from a copy kept across holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "doorkit/platform/platform.h"
#include "records/records.h"

constexpr const char* kQuestionFile = "BALLOTRA.QST";
constexpr const char* kUserFile = "BALLOTRA.USR";
constexpr const char* kTempFile = "BALLOTRA.TMP";
constexpr const char* kLockoutFile = "BADUSERS.TXT";  // the sysop's list of callers kept out

constexpr int kOpenWaitSeconds = 20;  // OpenWaitSeconds

// Opens and holds a data file. Only a file held by another node (kBusy) is waited
// for, up to kOpenWaitSeconds, serving KitKernel meanwhile (which may end the door);
// any other failure, a missing file among them, returns at once. nullptr when it did
// not open; *result, when given, tells why (busy after the whole wait).
std::unique_ptr<kit::File> OpenShared(const char* name, kit::OpenMode mode, kit::Status* result = nullptr);

// Whole records in the file (a shorter tail does not count); -1 when the size
// cannot be read.
int64_t WholeRecords(kit::File& file, size_t recordSize);
// Whole question records that the door uses: records past the 400th are ignored
// by every scan and every read, since a user record has only 400 answer slots.
// -1 when the size cannot be read.
int QuestionRecords(kit::File& file);

// Appends one record at a whole-record boundary: a partial tail left by an earlier
// failed write is cut off first, so the new record's number is the record count.
// The record number, or -1 when the record was not written whole (*why, when
// given, says why).
int64_t AppendRecord(kit::File& file, const uint8_t* bytes, size_t recordSize, kit::Status* why = nullptr);

// One record in an open file, at number × record size. False on a short read or
// write (also past the end, and for a question number outside 0..399); *why, when
// given, says why, the file's name as its subject. No messages.
bool ReadQuestionAt(kit::File& file, int number, QuestionRecord* record, kit::Status* why = nullptr);
bool WriteQuestionAt(kit::File& file, int number, const QuestionRecord& record, kit::Status* why = nullptr);
bool ReadUserAt(kit::File& file, int64_t number, UserRecord* record, kit::Status* why = nullptr);
bool WriteUserAt(kit::File& file, int64_t number, const UserRecord& record, kit::Status* why = nullptr);

// The failures below that the caller is told of are told to the sysop too, with
// their cause and the file's path (KitTellSysop: the log, standard error).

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
// when the new record could not be written whole (or the file not made); *why,
// when given, then says why, the user file's path as its subject. Prints nothing.
bool LoadUserRecord(kit::Status* why = nullptr);

// The path of a data file for the sysop: name in the current directory, or name
// itself when absolute or when the directory cannot be told.
std::string DataFilePath(const char* name);
// Brings the caller's record up to date with the file: under the user file's hold,
// reads the record at UserRecordIndex, lays the slots in sessionState.UnsavedAnswers
// over it, writes it back when there were any, and takes the result for
// sessionState.User. With none unsaved nothing is written. A failure (file not
// opened, record not read or not written whole) is told to the caller; the unsaved
// slots stay in memory and the next save tries again. True when up to date.
bool SaveUserRecord();

// For a vote, a change or an added answer, which must decide from the caller's own
// set as the file has it, not from the copy in memory: holds the user file while
// the caller holds the question file in *questions (always in that order, as the
// editor and packing take them, so no two nodes wait on each other), and reads the
// caller's record into *own with the unsaved slots laid over it. On failure
// *questions is released unwritten, then the caller is told ("Unable to access the
// user file.", with the Enter pause), and the result is nullptr.
std::unique_ptr<kit::File> ReadOwnRecordForUpdate(UserRecord* own, std::unique_ptr<kit::File>* questions);
// Writes question n, then the caller's record, and then releases both files. False,
// after telling the caller, when the question record was not written whole: the
// caller's record is then left alone, and so is the copy in memory. Otherwise own
// becomes the copy in memory; if it did not reach the file whole the caller has been
// told, and the question's slot waits, unsaved, for the next save.
bool WriteQuestionAndOwnRecord(const QuestionRecord& question, std::unique_ptr<kit::File> questions, int number,
                               const UserRecord& own, std::unique_ptr<kit::File> users);
// Releases the user file unwritten and takes own, as read, for the copy in memory.
void KeepOwnRecord(const UserRecord& own, std::unique_ptr<kit::File> users);

// Questions, not deleted, that the caller has not voted on (answer set 0 or just
// the added-answer mark). CountNewQuestions prints the count (or that there are no
// questions when the question file does not open; the sysop is told why unless it
// is missing); CountForcedQuestions counts only forced ones and prints nothing.
int CountNewQuestions();
int CountForcedQuestions();
