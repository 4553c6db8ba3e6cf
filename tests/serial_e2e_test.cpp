// The door on a serial line as a sysop with a modem or a null-modem cable runs it:
// the real binary opens its end of a socat pty pair named by SerialDevice, and the
// test is the caller at the other end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/harness.h"

namespace {

using harness::Door;
using harness::kMenuPrompt;
using harness::kNoExitDelay;
using harness::SerialCable;
using harness::TempDir;

// The port's modes while the door holds it.
struct termios PortModes(const SerialCable& cable) {
  struct termios modes {};
  int fd = open(cable.DoorEnd().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  EXPECT_GE(fd, 0);
  tcgetattr(fd, &modes);
  close(fd);
  return modes;
}

class SerialE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!cable.Available()) GTEST_SKIP() << cable.Missing();
    dir.Write("DOOR.SYS", harness::DoorSys({}));  // COM1: at 38400
  }
  void Configure(const std::string& extra = "") {
    dir.Write("BALLOTRA.CFG", kNoExitDelay + "SerialDevice " + cable.DoorEnd() + "\r\n" + extra);
  }
  TempDir dir;
  SerialCable cable{dir};
};

TEST_F(SerialE2eTest, SessionOverTheLine) {
  Configure();
  Door door(dir);
  door.StartOnSerial({"-NAD"}, cable);
  ASSERT_TRUE(door.WaitFor(kMenuPrompt));
  EXPECT_NE(door.Sent().find("(\033[1;32mV\033[0;31;40m)\033[32m Vote on all new questions\n\r\033[31m"),
            std::string::npos);
  struct termios modes = PortModes(cable);
  EXPECT_FALSE(modes.c_lflag & (ICANON | ECHO));
  EXPECT_TRUE(modes.c_cflag & CRTSCTS);
  EXPECT_FALSE(modes.c_cflag & CLOCAL);
  door.Type("q");
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_NE(door.Sent().find("You have voted on 0 question(s)"), std::string::npos);
  // Standard output is no terminal: nothing of the caller's screen went there.
  EXPECT_EQ(door.Stdout().find("Vote on all new questions"), std::string::npos);
}

TEST(SerialE2eSpeedTest, PortSpeedFromTheDropFileOnlyWithRdbps) {
  std::string doorSys = harness::DoorSys({});
  doorSys.replace(doorSys.find("38400"), 5, "9600");  // the caller's rate on line 2
  struct Case {
    std::vector<std::string> options;
    std::string config;
    speed_t speed;
  } cases[] = {
      {{"-NAD"}, "LockedBPS 19200\r\n", B38400},  // the rate a new pty has, kept
      {{"-NAD", "-RDBPS"}, "", B9600},
      {{"-NAD", "-RDBPS"}, "LockedBPS 19200\r\n", B19200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config + c.options.back());
    TempDir dir;
    SerialCable cable(dir);
    if (!cable.Available()) GTEST_SKIP() << cable.Missing();
    dir.Write("DOOR.SYS", doorSys);
    dir.Write("BALLOTRA.CFG", kNoExitDelay + "SerialDevice " + cable.DoorEnd() + "\r\n" + c.config);
    Door door(dir);
    door.StartOnSerial(c.options, cable);
    ASSERT_TRUE(door.WaitFor(kMenuPrompt));
    struct termios modes = PortModes(cable);
    EXPECT_EQ(cfgetospeed(&modes), c.speed);
    door.Type("q");
    EXPECT_EQ(door.Wait(), 0);
  }
}

TEST_F(SerialE2eTest, CallerHangingUpEndsTheDoorWithOne) {
  Configure();
  Door door(dir);
  door.StartOnSerial({"-NAD", "-LOG"}, cable);
  ASSERT_TRUE(door.WaitFor(kMenuPrompt));
  door.CloseLine();  // the caller's end closes: socat ends, the door's end hangs up
  EXPECT_EQ(door.Wait(), 1);
  std::string log = dir.Read("BALLOTRA.LOG").value_or("");
  EXPECT_NE(log.find("Carrier lost, exiting door\r\n"), std::string::npos) << log;
}

TEST_F(SerialE2eTest, LockedOutCallerIsHungUp) {
  Configure();
  dir.Write("BADUSERS.TXT", "Jane Doe\r\n");
  Door door(dir);
  door.StartOnSerial({"-NAD"}, cable);
  ASSERT_TRUE(door.WaitFor("You have been locked out of BaLlOtRa!"));
  ASSERT_TRUE(door.WaitFor("Press [ENTER] to continue."));
  door.Type("\r");
  EXPECT_EQ(door.Wait(), 10);
}

}  // namespace
