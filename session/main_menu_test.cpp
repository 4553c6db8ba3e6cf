// The built-in main menu, byte for byte, with colour descriptions left in the text
// (no colour delimiter), so the expected lines read as the texts are written.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "common/state.h"
#include "doorkit/kit.h"
#include "session/main_menu.h"
#include "testing/door_test.h"
#include "testing/fake_platform.h"

namespace {

std::string Rep(const std::string& s, int n) {
  std::string out;
  while (n-- > 0) out += s;
  return out;
}

const std::string kIndent(22, ' ');

// The logo as drawn: 24 columns in, "v3.2" after the first line, the middle line a
// rule of 79 columns crossed by the letters in bright blue.
std::string Logo(bool tnw) {
  const std::string pad(24, ' ');
  std::string top = std::string(tnw ? "`bright`" : "`bright white`") + pad +
                    "\333\337\334 \334\337\334 \333   \333   \334\337\334 \337\333\337 \333\337\334 \334\337\334 " +
                    (tnw ? "`white`v`bright`3`white`.`bright`2" : "`bright green`v3.2") + "\n\r";
  const std::string rule = tnw ? "`bright black`" : "`bright red`";
  const std::string blue = "`bright blue`";
  // Letters' middle strokes and the rule between them, left to right.
  const char* strokes[] = {"\333\337\334", "\333\337\333", "\333",         "\333",        "\333",
                           "\333",         "\333",         "\333\337\334", "\333\337\333"};
  // Columns of rule after each stroke but the last: 14 in sum, which with 17 of strokes and 24 at
  // either side makes 79.
  const int gaps[] = {1, 1, 3, 3, 1, 2, 2, 1};
  std::string middle = rule + Rep("\304", 24);
  for (int i = 0; i < 9; ++i) {
    middle += blue + strokes[i];
    if (i < 8) middle += rule + Rep("\304", gaps[i]);
  }
  middle += rule + Rep("\304", 24) + "\n\r";
  std::string bottom = std::string(tnw ? "`white`" : "`blue`") + pad +
                       "\337\337  \337 \337 \337\337\337 \337\337\337  \337   \337  \337 \337 \337 \337 " +
                       (tnw ? "`bright black`by `white`Wexil" : "`green`by `bright green`Wexil") + "\n\r";
  return top + middle + bottom;
}

// kIndent comes first so that the chain is a std::string and key is appended as a character. In
// the first scheme the line ends with the red code, which colours the bracket of the next line.
std::string EntryLine(bool tnw, char key, const std::string& text) {
  if (tnw) return kIndent + "(`bright`" + key + "`bright black`) " + text + "\n\r";
  return kIndent + "(`bright green`" + key + "`red`)`green` " + text + "\n\r`red`";
}

// The entries whose presence can vary. The defaults fit an ordinary caller when the settings allow
// everything; a case names just the fields that differ.
struct Shown {
  bool add = true, del = true, edit = false, change = true, page = true;
};

// Builds the screen from after the clear up to the prompt. graphic decides the header and the
// rules; the entries, time line and prompt depend on the scheme, so a plain menu has colour codes
// in them too.
std::string Menu(bool graphic, bool tnw, const Shown& s, int minutes) {
  const std::string graphicRule = kIndent + Rep("\304", 37) + "\n\r";
  const std::string plainRule = kIndent + Rep("-", 37) + "\n\r";
  std::string out;
  if (graphic)
    out += Logo(tnw);
  else
    out += "------------------------< BALLOTRA v3.2 >---< by Wexil >---------------------\n\r";
  out += "\n\r";
  if (graphic)
    out += std::string(tnw ? "`bright black`" : "`bright red`") + graphicRule + (tnw ? "`bright black`" : "`red`");
  else
    out += plainRule;
  out += EntryLine(tnw, 'V', "Vote on all new questions");
  out += EntryLine(tnw, 'I', "Vote on an individual question");
  out += EntryLine(tnw, 'R', "View the results of all questions");
  out += EntryLine(tnw, 'O', "View the results of one question");
  if (s.add) out += EntryLine(tnw, 'A', "Add a new question");
  if (s.del) out += EntryLine(tnw, 'D', "Delete questions");
  if (s.edit) out += EntryLine(tnw, 'E', "Edit questions");
  if (s.change) out += EntryLine(tnw, 'C', "Change your answers");
  if (s.page) out += EntryLine(tnw, 'P', "Page system operator for chat");
  out += EntryLine(tnw, 'Q', "Exit door and return to the BBS");
  const std::string closing = graphic ? std::string(tnw ? "" : "`bright red`") + graphicRule : plainRule;
  out += closing;
  std::string m = std::to_string(minutes);
  out += tnw ? kIndent + "`bright black`Time Left`white`: `bright`" + m + " `bright black`mins\n\r"
             : kIndent + "`bright yellow`Time Left: " + m + " mins\n\r";
  out += closing;
  out +=
      tnw ? kIndent + "`bright black`Enter yer choice `white`>`bright`" : kIndent + "`bright`Enter yer choice >`green`";
  return out;
}

class MainMenuTest : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    kitControl.colourDelimiter = 0;
    // Two tests lean on this level: one sets SysopSecurity to 10, the other puts out a display
    // file for level 10.
    kitControl.securityLevel = 10;
    kitControl.timeLeft = 37;
    // Two different names, so that the caller is not taken for the sysop.
    std::strcpy(kitControl.callerName, "Jane Doe");
    std::strcpy(kitControl.sysopName, "Sam Sysop");
  }
  // The screens the menu drew until the keys ran out at Q.
  std::string Run(const std::string& keys) {
    // Typed ahead, since RunMainMenu does not return between keys. The keys need a q or Q, which
    // ends the loop by a thrown ExitCalled.
    fake.TypeOnLine(keys);
    try {
      RunMainMenu();
    } catch (const kit::ExitCalled& e) {
      EXPECT_EQ(e.code, 0);
    }
    // Taking the output empties it, so a second Run in one test is compared with its own screens
    // alone.
    return fake.TakeLineOutput();
  }
};

TEST_F(MainMenuTest, BuiltInMenuInBothSchemesGraphicAndPlain) {
  for (bool graphic : {true, false}) {
    for (bool tnw : {false, true}) {
      SCOPED_TRACE(std::string(graphic ? "graphic " : "plain ") + (tnw ? "TNW" : "DEF"));
      kitControl.ansiOn = graphic;
      // false picks the first text of each pair and true the second.
      votingSettings.ColorScheme = tnw;
      // An ANSI caller's terminal may take the form feed for a line feed.
      const std::string clear = graphic ? "\f\033[2J\033[H" : "\f";
      // The key goes in as q and is echoed as Q.
      EXPECT_EQ(Run("q"), "\n\n\r" + clear + Menu(graphic, tnw, {}, 37) + "Q\n\r");
    }
  }
  kitControl.ansiOn = false;
  kitControl.avatarOn = true;
  // The loops above end with the second scheme set.
  votingSettings.ColorScheme = 0;
  EXPECT_EQ(Run("Q"), "\n\n\r\f" + Menu(true, false, {}, 37) + "Q\n\r")
      << "AVATAR draws the graphic menu and clears with its own form feed";
}

// The first four rows take away one entry each. The sysop rows switch off adding, deleting and
// changing and still expect all three, plus editing, since being the sysop outweighs those
// settings.
TEST_F(MainMenuTest, EntriesFollowTheSettingsAndTheSysop) {
  struct Case {
    const char* what;
    void (*set)();
    Shown shown;
  };
  const Case cases[] = {
      {"no adding", [] { votingSettings.AllowAdd = 0; }, {.add = false}},
      {"no deleting", [] { votingSettings.AllowDelete = 0; }, {.del = false}},
      {"no changing", [] { votingSettings.AllowChange = 0; }, {.change = false}},
      {"no paging", [] { votingSettings.AllowPage = 0; }, {.page = false}},
      {"sysop by level",
       [] {
         votingSettings.AllowAdd = votingSettings.AllowDelete = votingSettings.AllowChange = 0;
         // Equal to the caller's level, which is enough to be the sysop.
         votingSettings.SysopSecurity = 10;
       },
       {.edit = true}},
      {"sysop by name",
       [] {
         votingSettings.AllowAdd = votingSettings.AllowDelete = votingSettings.AllowChange = 0;
         std::strcpy(kitControl.callerName, "Sam Sysop");
       },
       {.edit = true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Runs before set, so that what the row before switched off does not carry over.
    NewCase();
    c.set();
    EXPECT_EQ(Run("Q"), "\n\n\r\f" + Menu(false, false, c.shown, 37) + "Q\n\r");
  }
}

TEST_F(MainMenuTest, RefusedKeysRedrawTheMenu) {
  votingSettings.AllowPage = 0;
  votingSettings.AllowChange = 0;
  std::string menu = "\n\n\r\f" + Menu(false, false, {.change = false, .page = false}, 37);
  // P and C are echoed and refused, and each brings the menu back. x is not among the menu's keys,
  // so it leaves no trace: three menus for four keys.
  EXPECT_EQ(Run("PcxQ"), menu + "P\n\r" + menu + "C\n\r" + menu + "Q\n\r");
}

TEST_F(MainMenuTest, DisplayFilesStandInForTheMenu) {
  auto write = [&](const char* name, const std::string& bytes) { fake.PutFile(name, bytes); };
  write("MMENU.ASC", "every level\r\n");
  kitControl.ansiOn = true;
  // An ANSI caller gets the .ASC file when there is no other.
  EXPECT_EQ(Run("Q"), "\n\n\r\f\033[2J\033[Hevery level\r\nQ\n\r");
  write("mm10.ans", "\033[1mlevel ten\r\n");
  // The file for level 10 now goes before MMENU, and its name is found in lower case too.
  EXPECT_EQ(Run("Q"), "\n\n\r\f\033[2J\033[H\033[1mlevel ten\r\nQ\n\r");
  kitControl.ansiOn = false;
  EXPECT_EQ(Run("Q"), "\n\n\r\fevery level\r\nQ\n\r") << "a plain caller gets no ANSI file";
  // The file may list any key; the guard still refuses what the caller may not use.
  votingSettings.AllowPage = 0;
  // P is refused as in the built-in menu, so the file is sent twice.
  EXPECT_EQ(Run("PQ"), "\n\n\r\fevery level\r\nP\n\r\n\n\r\fevery level\r\nQ\n\r");
}

}  // namespace
