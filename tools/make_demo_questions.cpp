// Writes a few sample questions to BALLOTRA.QST in the current directory, and a
// BALLOTRA.USR whose made-up callers cast exactly the votes the questions count.
// Run by `make demo` in a fresh demo directory; both files are replaced.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "doorkit/posix/platform_posix.h"
#include "records/records.h"

namespace {

struct Sample {
  const char* text;
  std::vector<std::pair<const char*, const char*>> answers;  // first and second line
  uint8_t flags;
  const char* creator;
};

const Sample kSamples[] = {
    {"Which door game keeps you calling back?",
     {{"Trade wars in space", ""}, {"Medieval adventure", ""}, {"Word puzzles", ""}, {"Card games", ""}},
     kOneLineAnswers,
     "Demo Sysop"},
    {"How fast was the modem you first called a BBS with?",
     {{"300 baud, acoustic coupler", "and a lot of patience"},
      {"2400 baud", "the classic"},
      {"14.4k or faster", "the golden age"}},
     0,
     "Demo Sysop"},
    {"Which file areas do you visit? (pick all that fit)",
     {{"Utilities", ""}, {"Games", ""}, {"Text files", ""}, {"ANSI art", ""}, {"Source code", ""}},
     kOneLineAnswers | kMultipleAnswerQuestion,
     "Alice Arcade"},
    {"What should the next message area be about? Add your own idea!",
     {{"Retro computing", ""}, {"Ham radio", ""}},
     kOneLineAnswers | kCanAddAnswers | kMultipleAddsPerUser,
     "Demo Sysop"},
};

// Who voted for what: answer sets (bit i is answer i + 1) per question.
struct Voter {
  const char* name;
  AnswerSet answers[4];
};

const Voter kVoters[] = {
    {"Alice Arcade", {0x0001, 0, 0x0003, 0}},
    {"Bob Baud", {0x0001, 0, 0x0012, 0}},
    {"Carol Carrier", {0x0004, 0, 0x0002, 0}},
};

}  // namespace

int main() {
  int32_t now = int32_t(std::time(nullptr));
  std::vector<QuestionRecord> questions;
  for (const Sample& s : kSamples) {
    QuestionRecord q;
    std::snprintf(q.Text, sizeof q.Text, "%s", s.text);
    // Two-line layouts take two answer lines per answer.
    int perAnswer = (s.flags & kOneLineAnswers) ? 1 : 2;
    for (size_t a = 0; a < s.answers.size(); ++a) {
      std::snprintf(q.AnswerLines[a * perAnswer], sizeof q.AnswerLines[0], "%s", s.answers[a].first);
      if (perAnswer == 2) std::snprintf(q.AnswerLines[a * 2 + 1], sizeof q.AnswerLines[0], "%s", s.answers[a].second);
    }
    q.AnswerCount = int8_t(s.answers.size());
    q.Flags = s.flags;
    std::snprintf(q.Creator, sizeof q.Creator, "%s", s.creator);
    q.Created = now;
    questions.push_back(q);
  }
  for (const Voter& v : kVoters) {
    for (size_t n = 0; n < questions.size(); ++n) {
      AnswerSet set = v.answers[n];
      if (!HasVoted(set)) continue;
      ++questions[n].VoterCount;
      for (int bit = 0; bit < kOneLineAnswerLimit; ++bit)
        if (set & (1u << bit)) ++questions[n].Votes[bit];
    }
  }

  std::string qst, usr;
  for (const QuestionRecord& q : questions) {
    uint8_t bytes[kQuestionRecordSize];
    EncodeQuestion(q, bytes);
    qst.append(reinterpret_cast<const char*>(bytes), sizeof bytes);
  }
  for (const Voter& v : kVoters) {
    UserRecord u;
    std::snprintf(u.Name, sizeof u.Name, "%s", v.name);
    for (size_t n = 0; n < questions.size(); ++n) u.Answers[n] = v.answers[n];
    uint8_t bytes[kUserRecordSize];
    EncodeUser(u, bytes);
    usr.append(reinterpret_cast<const char*>(bytes), sizeof bytes);
  }
  kit::PosixFiles files;
  kit::PosixProcess process(nullptr);
  for (const auto& [name, bytes] : {std::pair{"BALLOTRA.QST", &qst}, std::pair{"BALLOTRA.USR", &usr}}) {
    if (kit::Status written = files.PublishFile(name, *bytes); !written) {
      process.WriteError("make-demo-questions: could not write " + written.ToString() + "\n").IgnoreError();
      return 1;
    }
  }
  process
      .WriteOutput("Wrote " + std::to_string(questions.size()) + " sample questions and " +
                   std::to_string(std::size(kVoters)) + " callers' answers.\n")
      .IgnoreError();
  return 0;
}
