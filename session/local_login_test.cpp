#include <gtest/gtest.h>

#include <string>

#include "doorkit/kit.h"
#include "session/startup.h"
#include "testing/fake_platform.h"

namespace {

std::string Rep(const char* s, int n) {
  std::string out;
  while (n-- > 0) out += s;
  return out;
}

// The box as it must appear, built from its published layout.
std::string ExpectedBox() {
  return "\033[2J\033[0;34;46m"
         "\033[7;1H\311" +
         Rep("\315", 77) + "\273" + "\033[8;1H\272 BaLlOtRa v3.2" + Rep(" ", 63) + "\272" +
         "\033[9;1H\272 Starting in local mode input your name: " + Rep("\260", 35) + " \272" + "\033[10;1H\310" +
         Rep("\315", 77) + "\274" +
         // What Enter and Esc do, below the box in the screen's own colours; the
         // name is typed in the box's.
         "\033[0m\033[11;3HEnter starts the session (with no name, under the sysop's). Esc cancels.\033[0;34;46m" +
         "\033[9;43H";
}

class LocalLoginTest : public ::testing::Test {
 protected:
  void SetUp() override { kit::ResetKitState(); }
  // Runs the box over the keys; the console bytes after the box drawing.
  std::string Login(const std::string& keys) {
    fake.TypeOnConsole(keys);
    LocalLogin();
    std::string screen = fake.TakeConsoleOutput();
    EXPECT_EQ(screen.substr(0, ExpectedBox().size()), ExpectedBox());
    return screen.substr(ExpectedBox().size());
  }
  kit::FakePlatform fake;
};

TEST_F(LocalLoginTest, NamesAsTyped) {
  struct Row {
    std::string keys;
    std::string name;
  };
  const std::string letters = "abcdefghijklmnopqrstuvwxyzabcdefghij";  // 36
  const Row rows[] = {
      {"jOHN sMITH\r", "John Smith"},
      {"J\bj\r", "J"},
      {"\r", ""},
      {"    \n", ""},
      {"  mary  ann  \r", "Mary  Ann"},
      {"1abc dEF\r", "1abc Def"},
      {"ab\b\bc\r", "C"},
      {"ab \bc\r", "Abc"},
      {"x\177y\r", "Y"},
      {"o'NEIL-sMITH\r", "O'neil-smith"},
      // The 35th character stays under the cursor: a 36th replaces it, Enter keeps
      // it, Backspace removes it together with the 34th.
      {letters.substr(0, 35) + "\r", "A" + letters.substr(1, 34)},
      {letters + "\r", "A" + letters.substr(1, 33) + "j"},
      {letters.substr(0, 35) + "\bx\r", "A" + letters.substr(1, 32) + "x"},
  };
  for (const Row& row : rows) {
    kit::ResetKitState();
    Login(row.keys);
    EXPECT_EQ(std::string(kitControl.callerName), row.name) << row.keys;
  }
}

TEST_F(LocalLoginTest, EchoesCellsAndBackspaces) {
  // Letters show as stored, a space as a field cell, then the box colours are left.
  EXPECT_EQ(Login("jO h\b\r"), "Jo\260H\b\260\b\033[0m");
  kit::ResetKitState();
  // Backspace from the 34th position repaints both cells; the 35th steps back.
  const std::string echo = Login(std::string(34, 'a') + "\b" + "bc\b\b\r");
  EXPECT_EQ(echo, "A" + std::string(33, 'a') + "\b\260\260\b\b" + "bc\b" + "\b\260\260\b\b" + "\b\260\b" + "\033[0m");
}

TEST_F(LocalLoginTest, EscapeCancelsWithCodeTen) {
  fake.TypeOnConsole("ab\033cd\r");
  try {
    LocalLogin();
    FAIL() << "Esc must end the process";
  } catch (const kit::ExitCalled& e) {
    EXPECT_EQ(e.code, 10);
  }
  const std::string screen = fake.ConsoleOutput();
  const std::string cancel =
      "\033[9;1H\272 Starting in local mode input your name: \260 Canceled ... " + Rep("\260", 20) + " \272";
  ASSERT_NE(screen.find(cancel), std::string::npos);
  EXPECT_NE(screen.find("\033[12;1H", screen.find(cancel)), std::string::npos);
  EXPECT_STREQ(kitControl.callerName, "");
}

}  // namespace
