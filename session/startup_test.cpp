#include "session/startup.h"

#include <gtest/gtest.h>

#include "doorkit/kit.h"
#include "testing/fake_platform.h"

namespace {

TEST(StartupTest, NoDropFileHandlerPrintsTheHintAndEndsThroughThePlatform) {
  kit::FakePlatform fake;
  kit::ResetKitState();
  int code = -1;
  try {
    NoDropFileHandler();
  } catch (const kit::ExitCalled& e) {
    code = e.code;
  }
  EXPECT_EQ(fake.ProcessOutput(), "\nBaLlOtRa v3.2 - No dropfile found!\nTo start in Local mode type:\nBALLOTRA -L\n");
  EXPECT_EQ(code, 10);
  EXPECT_EQ(fake.LineOutput(), "");
  EXPECT_EQ(fake.ConsoleOutput(), "");
}

}  // namespace
