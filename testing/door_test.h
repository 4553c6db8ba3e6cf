// The fixture base of the door's in-process tests: KitTest's fresh fake platform
// and kit, and the door's own state (VotingSettings, SessionState) at its defaults.
// It reaches into common/, so only tests of common/ and the layers above it use it
// (CMake target door_testing).
#pragma once

#include "common/state.h"
#include "testing/kit_test.h"

class DoorTest : public kit::KitTest {
 protected:
  using KitTest::KitTest;

  void SetUp() override {
    KitTest::SetUp();
    votingSettings = VotingSettings{};
    sessionState = SessionState{};
  }
};
