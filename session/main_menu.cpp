/*
 * Shows the main menu and carries out the caller's choice, over and over until Q ends the session.
 * Each round prefers a display file and falls back on the built-in menu, which is put together
 * from text pairs, one text per colour scheme, and a table of entries with a condition for showing
 * them. Adding, editing, changing and paging are tested again when their key arrives, because a
 * display file can offer a key that the built-in menu would hide. The work itself is done by the
 * voting and manage functions, after which the screen is drawn afresh.
 */
#include "session/main_menu.h"

#include <cstdio>

#include "common/prompts.h"
#include "common/state.h"
#include "doorkit/kit.h"
#include "manage/manage.h"
#include "voting/voting.h"

namespace {

// Macros, since the compiler joins adjacent literals but not named constants; both are undefined
// once the rules are built.
#define RULE4 "\304\304\304\304"
#define RULE24 RULE4 RULE4 RULE4 RULE4 RULE4 RULE4

// The door's name in half blocks, indented by 24 columns; the middle screen line is
// a rule across the screen that the letters' middle strokes cross.
constexpr SchemeText kLogoTop{
    "`bright white`                        "
    "\333\337\334 \334\337\334 \333   \333   \334\337\334 \337\333\337 \333\337\334 \334\337\334"
    " `bright green`v3.2\n\r",
    "`bright`                        "
    "\333\337\334 \334\337\334 \333   \333   \334\337\334 \337\333\337 \333\337\334 \334\337\334"
    " `white`v`bright`3`white`.`bright`2\n\r"};
// The argument is a colour code, repeated after each letter because the letter has switched to
// bright blue. The line is 24 + 31 + 24 = 79 columns; the middle 31 are 17 of letter strokes and
// 14 of rule between them.
#define LOGO_MIDDLE(rule)                                                                                            \
  rule RULE24 "`bright blue`\333\337\334" rule "\304`bright blue`\333\337\333" rule "\304`bright blue`\333" rule     \
              "\304\304\304`bright blue`\333" rule "\304\304\304`bright blue`\333" rule "\304`bright blue`\333" rule \
              "\304\304`bright blue`\333" rule "\304\304`bright blue`\333\337\334" rule                              \
              "\304`bright blue`\333\337\333" rule RULE24 "\n\r"
constexpr SchemeText kLogoMiddle{LOGO_MIDDLE("`bright red`"), LOGO_MIDDLE("`bright black`")};
constexpr SchemeText kLogoBottom{
    "`blue`                        "
    "\337\337  \337 \337 \337\337\337 \337\337\337  \337   \337  \337 \337 \337 \337"
    " `green`by `bright green`Wexil\n\r",
    "`white`                        "
    "\337\337  \337 \337 \337\337\337 \337\337\337  \337   \337  \337 \337 \337 \337"
    " `bright black`by `white`Wexil\n\r"};
#undef LOGO_MIDDLE

constexpr char kPlainHeader[] = "------------------------< BALLOTRA v3.2 >---< by Wexil >---------------------\n\r";
// 22 spaces, then 24 + 12 + 1 = 37 line characters, the same width as kPlainRule.
constexpr char kGraphicRule[] = "                      " RULE24 RULE4 RULE4 RULE4 "\304\n\r";
constexpr char kPlainRule[] = "                      -------------------------------------\n\r";
#undef RULE24
#undef RULE4

constexpr SchemeText kFirstRuleColour{"`bright red`", "`bright black`"};
// An entry line opens with its bracket in whatever colour is current. This sets it for the first
// entry; the later ones get it from the end of the line before, red or bright black by scheme.
constexpr SchemeText kAfterFirstRule{"`red`", "`bright black`"};
constexpr SchemeText kRuleColour{"`bright red`", ""};
constexpr SchemeText kTimeLeft{
    "                      `bright yellow`Time Left: %d mins\n\r",
    "                      `bright black`Time Left`white`: `bright`%d `bright black`mins\n\r"};
constexpr SchemeText kPrompt{"                      `bright`Enter yer choice >`green`",
                             "                      `bright black`Enter yer choice `white`>`bright`"};

bool MayAdd() { return votingSettings.AllowAdd || IsSysop(); }
// The sysop passes whatever the setting says; MayPage has no such exception.
bool MayDelete() { return IsSysop() || votingSettings.AllowDelete; }
bool MayChange() { return IsSysop() || votingSettings.AllowChange; }
// Gives unconditional entries a function too, so shown is never null in the table and needs no
// test.
bool Always() { return true; }
bool MayPage() { return votingSettings.AllowPage != 0; }

struct Entry {
  char key;
  // Called on each drawing, so a changed setting takes effect with the next menu.
  bool (*shown)();
  SchemeText line;
};

// clang-format off
constexpr Entry kEntries[] = {
    {'V', Always,
     {"                      (`bright green`V`red`)`green` Vote on all new questions\n\r`red`",
      "                      (`bright`V`bright black`) Vote on all new questions\n\r"}},
    {'I', Always,
     {"                      (`bright green`I`red`)`green` Vote on an individual question\n\r`red`",
      "                      (`bright`I`bright black`) Vote on an individual question\n\r"}},
    {'R', Always,
     {"                      (`bright green`R`red`)`green` View the results of all questions\n\r`red`",
      "                      (`bright`R`bright black`) View the results of all questions\n\r"}},
    {'O', Always,
     {"                      (`bright green`O`red`)`green` View the results of one question\n\r`red`",
      "                      (`bright`O`bright black`) View the results of one question\n\r"}},
    {'A', MayAdd,
     {"                      (`bright green`A`red`)`green` Add a new question\n\r`red`",
      "                      (`bright`A`bright black`) Add a new question\n\r"}},
    {'D', MayDelete,
     {"                      (`bright green`D`red`)`green` Delete questions\n\r`red`",
      "                      (`bright`D`bright black`) Delete questions\n\r"}},
    {'E', IsSysop,
     {"                      (`bright green`E`red`)`green` Edit questions\n\r`red`",
      "                      (`bright`E`bright black`) Edit questions\n\r"}},
    {'C', MayChange,
     {"                      (`bright green`C`red`)`green` Change your answers\n\r`red`",
      "                      (`bright`C`bright black`) Change your answers\n\r"}},
    {'P', MayPage,
     {"                      (`bright green`P`red`)`green` Page system operator for chat\n\r`red`",
      "                      (`bright`P`bright black`) Page system operator for chat\n\r"}},
    {'Q', Always,
     {"                      (`bright green`Q`red`)`green` Exit door and return to the BBS\n\r`red`",
      "                      (`bright`Q`bright black`) Exit door and return to the BBS\n\r"}},
};
// clang-format on

void ClosingRule(bool graphic) {
  if (graphic) {
    Say(kRuleColour);
    KitPuts(kGraphicRule);
  } else {
    KitPuts(kPlainRule);
  }
}

void ShowBuiltInMenu() {
  // Either mode gets the logo and line characters; a caller with neither gets a plain ASCII header
  // and rules.
  bool graphic = kitControl.ansiOn || kitControl.avatarOn;
  if (graphic) {
    Say(kLogoTop);
    Say(kLogoMiddle);
    Say(kLogoBottom);
  } else {
    KitPuts(kPlainHeader);
  }
  KitPuts("\n\r");
  if (graphic) {
    Say(kFirstRuleColour);
    KitPuts(kGraphicRule);
    Say(kAfterFirstRule);
  } else {
    KitPuts(kPlainRule);
  }
  for (const Entry& e : kEntries)
    if (e.shown()) Say(e.line);
  ClosingRule(graphic);
  Say(kTimeLeft, int(kitControl.timeLeft));
  ClosingRule(graphic);
  Say(kPrompt);
}

// A display file for the caller's level, or the one for every level, stands in
// for the built-in menu; it presents the entries itself.
bool ShowMenuFile() {
  // MM, at most ten digits of a 32-bit unsigned and the terminating zero take 13 bytes.
  char name[16];
  std::snprintf(name, sizeof name, "MM%u", unsigned(kitControl.securityLevel));
  // Level 10 tries MM10 first. A result other than 1 counts as not shown, so MMENU is tried next,
  // and if that fails too the caller of this function draws the built-in menu.
  return KitSendFile(name) == 1 || KitSendFile("MMENU") == 1;
}

}  // namespace

void RunMainMenu() {
  for (;;) {
    SceneBreak();
    if (!ShowMenuFile()) ShowBuiltInMenu();
    // Keys outside this list are passed over, and a lower-case letter comes back as its capital,
    // so the cases below need capitals only.
    char key = KitGetAnswer("VIROADECPQ");
    KitPrintf("%c\n\r", key);
    // The guards hold for display files too, which may list any key.
    // clang-format off
    switch (key) {
      case 'V': VoteOnQuestions(1); break;
      case 'I': VoteOnQuestions(0); break;
      case 'R': ViewResults(1); break;
      case 'O': ViewResults(0); break;
      case 'A':
        // A refused key does nothing here; the loop draws the menu again.
        if (MayAdd()) AddQuestion();
        break;
      case 'D': DeleteQuestions(); break;
      case 'E':
        if (IsSysop()) EditQuestions();
        break;
      case 'C':
        if (votingSettings.AllowChange || IsSysop()) ChangeAnswers();
        break;
      case 'P':
        if (MayPage()) KitPageSysop();
        break;
      // No break: KitExit does not return, and the noreturn on RunMainMenu fits that.
      case 'Q': KitExit(0, false);
    }
    // clang-format on
  }
}
