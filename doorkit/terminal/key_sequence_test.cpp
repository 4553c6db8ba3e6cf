/*
 * Checks the verdicts of MatchKeySequence: known keys are a prefix until their last byte, other
 * input is refused, and a sequence without an end is cut off at the cap.
 */
#include "doorkit/terminal/key_sequence.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/caller_keys.h"

namespace {

using kit::KeySequence;
using kit::MatchKeySequence;

// Every key's sequence is a prefix at each shorter length and done at its own.
TEST(KeySequence, CursorEditingAndFunctionKeys) {
  for (const char* key : testkeys::kCallerKeySequences) {
    const std::string k = key;
    SCOPED_TRACE(testing::PrintToString(k));
    // Starts at 1 because an empty string is kNo, not a prefix.
    for (size_t n = 1; n < k.size(); ++n) EXPECT_EQ(MatchKeySequence(k.substr(0, n)), KeySequence::kPrefix) << n;
    EXPECT_EQ(MatchKeySequence(k), KeySequence::kDone);
  }
}

// "\x9b" and "A" are separate literals because the hex escape would otherwise take the A as
// another digit.
TEST(KeySequence, WhatIsNoKeysSequence) {
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"nothing", ""},
      {"a letter", "A"},
      {"the one-byte CSI is a code page 437 character",
       "\x9b"
       "A"},
      {"an Alt key", "\033x"},
      {"an Alt capital other than O", "\033A"},
      {"a second ESC", "\033\033"},
      {"Enter inside a CSI", "\033[1\r"},
      {"a character inside a CSI", "\033[\x82"},
      {"ESC inside a CSI", "\033[1;\033"},
      {"a parameter after an intermediate", "\033[ 1"},
      {"a blank inside an SS3", "\033O "},
      {"a byte after the final", "\033[Ax"},
      {"the Linux console's form with more", "\033[[AB"},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchKeySequence(c.bytes), KeySequence::kNo) << c.what;
}

TEST(KeySequence, AnEndlessSequenceEndsAtTheCap) {
  // Stops at 31 bytes, one under the cap of 32. The next digit reaches it, and MatchTail answers
  // kDone although no final byte came.
  std::string bytes = "\033[";
  while (bytes.size() + 1 < kit::kMaxKeySequence) bytes += '1';
  EXPECT_EQ(MatchKeySequence(bytes), KeySequence::kPrefix);
  EXPECT_EQ(MatchKeySequence(bytes + '1'), KeySequence::kDone);
}

}  // namespace
