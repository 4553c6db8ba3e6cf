// The fixture base of the in-process tests: every test starts on a fresh fake
// platform (an empty private directory, no keys, no output, the clock at its start)
// and a fresh kit, as in a new process. A table of cases inside one test starts each
// case the same way with NewCase(), so no case sees the files or the state that an
// earlier one left.
//
//   class MenuTest : public kit::KitTest {
//    protected:
//     void SetUp() override { KitTest::SetUp(); kitControl.timeLeft = 37; }
//   };
//   for (const Case& c : cases) { NewCase(); ... }
#pragma once

#include <gtest/gtest.h>

#include <new>

#include "doorkit/kit.h"
#include "testing/fake_platform.h"

namespace kit {

class KitTest : public ::testing::Test {
 protected:
  // The kit starts on a local stdio line unless the test asks for `line` (kNone
  // leaves the door with the console only).
  KitTest() = default;
  explicit KitTest(LineKind line) : line_(line) {}

  // A fresh kitControl and kit internals, set up as if KitInit had run, on the line.
  void SetUp() override {
    ResetKitState();
    kitControl.initialised = true;
    if (line_ != LineKind::kNone) fake.AttachLine(line_, -1);
  }

  // Starts the next case of a table afresh: a new fake platform, then SetUp() of
  // the test's own fixture.
  void NewCase() {
    RenewFake();
    SetUp();
  }

  FakePlatform fake;

 private:
  // The new fake takes the old one's place, so `fake`, and every pointer a test
  // or hook keeps to it, names the new one. Failing to make one ends the run
  // (noexcept) rather than leaving the member destroyed.
  void RenewFake() noexcept {
    fake.~FakePlatform();
    ::new (static_cast<void*>(&fake)) FakePlatform;
  }

  LineKind line_ = LineKind::kStdio;
};

}  // namespace kit
