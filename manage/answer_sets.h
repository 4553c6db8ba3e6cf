// The editor's passes over every caller's answer set of one question: erasing an
// answer moves the callers' choices with the answers, a reset clears them. They
// work on the user file directly, many records per read and write.
#pragma once

#include <vector>

#include "doorkit/platform/platform.h"
#include "records/records.h"

// What a pass does to one set. erased < 0 clears the set, the added-answer mark too
// (a reset). Otherwise answer `erased` (0-based) of a question that had `count`
// answers is erased: the bits below it and the mark stay, its bit goes, and the
// bits of the answers behind it move down by one; erasing the last answer only
// clears its bit.
struct SetChange {
  int erased = -1;
  int count = 0;
};
AnswerSet ChangedSet(AnswerSet set, const SetChange& change);

// Rewrites Answers[question] of every whole record of the held user file, each
// record at the place it was read from, and keeps the sets it replaced in *old (one
// per record, in file order). False when a read or write failed; the records
// rewritten so far have then had their old sets written back, as far as the file
// let it (*restored says whether it let it whole).
bool RewriteAnswerSets(kit::File& users, int question, const SetChange& change, std::vector<AnswerSet>* old,
                       bool* restored);
// Writes the sets a pass replaced back over its records. False when not all went back.
bool RestoreAnswerSets(kit::File& users, int question, const std::vector<AnswerSet>& old);

// The record with answer `erased` (0-based) taken out: the answers behind it move
// down with their lines and counts. Unchanged when there is no such answer.
QuestionRecord WithoutAnswer(const QuestionRecord& record, int erased);

enum class PassResult { kDone, kNoUserAccess, kQuestionNotWritten };
// A change to question `number` that every caller's set must follow, with the
// question file held by the caller in `questions` and `before` the record as read
// under that hold: holds the user file, runs the pass, then writes `after` as the
// question record, while both files are still held. Until then a failure puts the
// old sets back and leaves the question record as it was (kNoUserAccess), and a
// failed question write puts back both (kQuestionNotWritten), so that neither file
// ever claims a change the other did not get. A node that holds neither file
// meanwhile sees either the old state or the new one. The user file is released
// before the return, the question file is not; nothing is told.
PassResult RunPass(kit::File& questions, int number, const QuestionRecord& before, const QuestionRecord& after,
                   const SetChange& change);
