// The editor's passes over every caller's answer set of one question: erasing an
// answer moves the callers' choices with the answers, a reset clears them. They
// work on the user file directly, many records per read and write.
#pragma once

#include <vector>

#include "doorkit/platform.h"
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
