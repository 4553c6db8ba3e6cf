// A caller's cursor and function keys at every kind of prompt the door shows: none
// acts as its letters (ESC [ A is no A, ESC O P no O and P), and the key typed
// after one is the key that counts. A lone Esc, which no prompt of the door takes,
// costs no key either.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/state.h"
#include "doorkit/kit.h"
#include "session/main_menu.h"
#include "store/record_access.h"
#include "testing/caller_keys.h"
#include "testing/door_test.h"
#include "testing/record_bytes.h"
#include "testing/text_count.h"
#include "voting/voting.h"

namespace {

using testtext::Count;

class CallerKeysTest : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    fake.SetConsole(false);
    kitControl.colourDelimiter = 0;
    kitControl.securityLevel = 10;
    kitControl.timeLeft = 37;
    std::strcpy(kitControl.callerName, "Jane Doe");
    std::strcpy(sessionState.LookupName, "Jane Doe");
  }
};

// How a prompt kind is typed at: the caller's key (or keys) before the one that
// answers the prompt.
struct Typed {
  std::string what;
  std::function<void(kit::FakePlatform&)> type;
};

std::vector<Typed> WhatCallersType() {
  std::vector<Typed> typed;
  for (const char* sequence : testkeys::kCallerKeySequences)
    typed.push_back(
        {testing::PrintToString(std::string(sequence)), [=](kit::FakePlatform& f) { f.TypeOnLine(sequence); }});
  typed.push_back({"a lone Esc", [](kit::FakePlatform& f) {
                     f.TypeOnLine("\033");
                     f.PauseScript(1000);  // far past the kit's wait for the rest of a sequence
                   }});
  return typed;
}

TEST_F(CallerKeysTest, NoKeySequenceActsAtAnyPrompt) {
  struct Prompt {
    const char* what;
    std::function<void(const Typed&)> run;
  };
  const std::string screenful = [] {
    std::string lines;
    for (int n = 1; n <= 30; ++n) lines += "line " + std::to_string(n) + "\r\n";
    return lines;
  }();
  const Prompt prompts[] = {
      {"main menu: Q leaves, nothing else ran",
       [&](const Typed& t) {
         t.type(fake);
         fake.TypeOnLine("Q");
         int code = -1;
         try {
           RunMainMenu();
         } catch (const kit::ExitCalled& e) {
           code = e.code;
         }
         EXPECT_EQ(code, 0);
         const std::string shown = fake.TakeLineOutput();
         EXPECT_EQ(Count(shown, "Enter yer choice"), 1u) << shown;
         EXPECT_TRUE(shown.ends_with(">`green`Q\n\r")) << shown;
       }},
      {"Yes/No and the results' [S]top: the answer typed after",
       [&](const Typed& t) {
         t.type(fake);
         fake.TypeOnLine("n");
         EXPECT_EQ(KitGetAnswer("YN"), 'N');
         t.type(fake);
         fake.TypeOnLine("\r");
         EXPECT_EQ(KitGetAnswer("S\r\n"), '\r');
         EXPECT_EQ(fake.TakeLineOutput(), "");
       }},
      {"line input: only what was typed is taken and echoed",
       [&](const Typed& t) {
         fake.TypeOnLine("1");
         t.type(fake);
         fake.TypeOnLine("2\r");
         char buffer[31];
         KitInputString(buffer, 30, 32, 255);
         EXPECT_STREQ(buffer, "12");
         EXPECT_EQ(fake.TakeLineOutput(), "12\n\r");
       }},
      {"chooser: N, P and Q page and quit, no line is chosen",
       [&](const Typed& t) {
         std::string file;
         for (int q = 0; q < 20; ++q)
           file += testrec::BlankQuestion{.text = "Q" + std::to_string(q), .answerCount = 2}.Bytes();
         fake.PutFile(kQuestionFile, file);
         for (const char* key : {"N", "P", "Q"}) {
           t.type(fake);
           fake.TypeOnLine(key);
         }
         uint16_t page = 0;
         EXPECT_EQ(ChooseQuestion(kFilterVoted | kFilterUnvoted, "Pick one\n\r", &page), -1);
         EXPECT_EQ(Count(fake.TakeLineOutput(), "Pick one"), 3u);
       }},
      {"Continue? [Y/n/=]: N stops after the first screenful",
       [&](const Typed& t) {
         fake.PutFile("LONG.ASC", screenful);
         kitControl.screenLength = 10;
         t.type(fake);
         fake.TypeOnLine("N");
         EXPECT_EQ(KitSendFile("LONG.ASC"), 1);
         const std::string shown = fake.TakeLineOutput();
         EXPECT_EQ(Count(shown, "Continue?"), 1u);
         EXPECT_NE(shown.find("line 10\r\n"), std::string::npos);
         EXPECT_EQ(shown.find("line 11"), std::string::npos);
       }},
  };
  for (const Typed& typed : WhatCallersType()) {
    for (const Prompt& prompt : prompts) {
      SCOPED_TRACE(typed.what + " at " + prompt.what);
      NewCase();
      try {
        prompt.run(typed);
      } catch (const kit::ScriptEnded&) {
        ADD_FAILURE() << "the prompt waited for more keys";
      }
    }
  }
}

}  // namespace
