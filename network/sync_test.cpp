#include "network/sync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "network/message.h"
#include "testing/record_bytes.h"

namespace {

using net::Applied;

using net::PollKind;
using net::PollMessage;

net::Address Node(int node) { return net::Address{21, 1, uint16_t(node), 0}; }

// A question record as a board's door appends it, from the published layout.
QuestionRecord MakeQuestion(const std::string& text, const std::vector<std::string>& answers, uint8_t flags,
                            const std::string& creator) {
  testrec::Question q = testrec::BlankQuestion{.text = text,
                                               .lines = answers,
                                               .answerCount = int(answers.size()),
                                               .flags = flags,
                                               .creator = creator,
                                               .created = 1700000000};
  std::string bytes = q.Bytes();
  QuestionRecord record;
  DecodeQuestion(reinterpret_cast<const uint8_t*>(bytes.data()), &record);
  return record;
}

struct Totals {
  uint16_t voters = 0;
  std::vector<uint16_t> votes;  // every answer slot the record has
  bool operator==(const Totals&) const = default;
};

void PrintTo(const Totals& t, std::ostream* os) {
  *os << "voters " << t.voters << " votes";
  for (uint16_t v : t.votes) *os << ' ' << v;
}

Totals MakeTotals(uint16_t voters, std::vector<uint16_t> votes) {
  votes.resize(kOneLineAnswerLimit, 0);
  return {voters, votes};
}

Totals TotalsOf(const QuestionRecord& record) {
  return {record.VoterCount, std::vector<uint16_t>(std::begin(record.Votes), std::end(record.Votes))};
}

// A board: its files, and what its callers have answered, kept beside the door's
// counts as the user file would hold it.
struct Board {
  net::BoardSettings settings;
  net::BoardFiles files;
  std::map<std::string, std::map<int, AnswerSet>> answers;  // by gid, by caller

  NetQuestion* Question(const std::string& gid) { return FindByGid(files.net, gid); }
  QuestionRecord* Record(const std::string& gid) {
    NetQuestion* q = Question(gid);
    if (!q || q->state != NetQuestionState::kLive) return nullptr;
    return &files.questions.at(size_t(q->record));
  }
  std::optional<Totals> Shown(const std::string& gid) {
    QuestionRecord* record = Record(gid);
    if (!record) return std::nullopt;
    return TotalsOf(*record);
  }

  // As the door's count of a vote, a change or a withdrawal (set 0).
  void Vote(const std::string& gid, int caller, AnswerSet set) {
    QuestionRecord* record = Record(gid);
    ASSERT_NE(record, nullptr);
    ASSERT_FALSE(record->Flags & kDeleted);
    AnswerSet& mine = answers[gid][caller];
    const bool voted = mine != 0;
    if (set == 0 && !voted) return;
    if (!voted) {
      if (record->VoterCount < 65535) ++record->VoterCount;
    } else if (set == 0 && record->VoterCount > 0) {
      --record->VoterCount;
    }
    for (int j = 0; j < record->AnswerCount; ++j) {
      bool now = set & (1u << j), before = mine & (1u << j);
      if (now && !before && record->Votes[j] < 65535) ++record->Votes[j];
      if (!now && before && record->Votes[j] > 0) --record->Votes[j];
    }
    mine = set;
  }

  // What the writer of the user file does with clearAnswers.
  void ClearAnswers() {
    for (int r : files.clearAnswers)
      for (const NetQuestion& q : files.net.questions)
        if (q.record == r) answers[q.gid].clear();
    files.clearAnswers.clear();
  }
};

Totals Truth(std::vector<Board>& boards, const std::string& gid) {
  Totals t = MakeTotals(0, {});
  for (Board& b : boards)
    for (auto [caller, set] : b.answers[gid]) {
      if (set == 0) continue;
      ++t.voters;
      for (int j = 0; j < kOneLineAnswerLimit; ++j)
        if (set & (1u << j)) ++t.votes[size_t(j)];
    }
  return t;
}

// A message as another board receives it: through the machine lines and back,
// with the network's key, so the real parser is in the loop.
PollMessage Transmit(const PollMessage& message) {
  const std::string key = "shared network key";
  std::string why;
  std::optional<PollMessage> parsed = net::ParseMachineLines(net::MachineLines(message, key), key, &why);
  EXPECT_TRUE(parsed) << why;
  return parsed ? *parsed : message;
}

std::string Post(Board& board, const QuestionRecord& record) {
  board.files.questions.push_back(record);
  int number = int(board.files.questions.size()) - 1;
  return net::ShareQuestion(board.files.net, board.settings, number, record).gid;
}

// Three boards, A the origin of a question with three one-line answers, and the
// messages each one's last collection produced.
struct Trio {
  std::vector<Board> boards;
  std::string gid;
  std::vector<std::vector<PollMessage>> sent{3};
  int64_t now = 1700000100;
  // The clock CollectNews is given: 0 keeps the versions counting 1, 2, 3.
  int64_t collectNow = 0;

  Trio() {
    const char* names[] = {"Alpha BBS", "Beta BBS", "Gamma BBS"};
    for (int i = 0; i < 3; ++i) {
      Board b;
      b.settings = {Node(100 * (i + 1)), names[i]};
      boards.push_back(b);
    }
    gid = Post(boards[0], MakeQuestion("Best colour?", {"Red", "Green", "Blue"}, kOneLineAnswers, "Ann Origin"));
  }
  Board& operator[](int i) { return boards[size_t(i)]; }

  const std::vector<PollMessage>& Collect(int from) {
    sent[size_t(from)].clear();
    for (const PollMessage& m : net::CollectNews(boards[size_t(from)].files, boards[size_t(from)].settings, collectNow))
      sent[size_t(from)].push_back(Transmit(m));
    boards[size_t(from)].ClearAnswers();
    return sent[size_t(from)];
  }
  Applied Deliver(int to, const PollMessage& m) {
    std::string why;
    Applied a = net::ApplyNews(boards[size_t(to)].files, m, boards[size_t(to)].settings, now, &why);
    boards[size_t(to)].ClearAnswers();
    return a;
  }
  // Collects at `from` and hands every message to the others, but those `drop` names.
  void Send(int from, const std::function<bool(int to, const PollMessage&)>& drop = nullptr) {
    for (const PollMessage& m : Collect(from))
      for (int to = 0; to < 3; ++to)
        if (to != from && !(drop && drop(to, m))) Deliver(to, m);
  }
  void SendAll(const std::function<bool(int to, const PollMessage&)>& drop = nullptr) {
    for (int from = 0; from < 3; ++from) Send(from, drop);
  }
  // A votes 1, B votes 2 twice, C votes 3 and 1.
  void Votes() {
    boards[0].Vote(gid, 1, 0x1);
    boards[1].Vote(gid, 1, 0x2);
    boards[1].Vote(gid, 2, 0x2);
    boards[2].Vote(gid, 1, 0x4);
    boards[2].Vote(gid, 2, 0x1);
  }
};

// Which message kinds matter: each case plays a script on three boards and names
// what each board shows at the end (no value: no record for the question).
TEST(SyncTest, WhatEachKindOfMessageCarries) {
  const std::optional<Totals> none;
  auto tallyOf = [](int board) {
    return [board](int, const PollMessage& m) { return m.kind == PollKind::kTally && m.board == Node(100 * board); };
  };
  struct Case {
    const char* name;
    std::function<void(Trio&)> script;
    std::optional<Totals> a, b, c;
  };
  const Case cases[] = {
      {"everything delivered",
       [](Trio& t) {
         t.Send(0);
         t.Votes();
         t.SendAll();
       },
       MakeTotals(5, {2, 2, 1}), MakeTotals(5, {2, 2, 1}), MakeTotals(5, {2, 2, 1})},
      {"duplicates and a second round change nothing",
       [](Trio& t) {
         t.Send(0);
         for (const PollMessage& m : t.sent[0])
           for (int to = 1; to < 3; ++to) EXPECT_EQ(t.Deliver(to, m), Applied::kNothing);
         t.Votes();
         t.SendAll();
         for (int from = 0; from < 3; ++from)
           for (const PollMessage& m : t.sent[size_t(from)])
             for (int to = 0; to < 3; ++to) EXPECT_EQ(t.Deliver(to, m), Applied::kNothing);
         t.SendAll();
         EXPECT_TRUE(t.sent[0].empty() && t.sent[1].empty() && t.sent[2].empty());
       },
       MakeTotals(5, {2, 2, 1}), MakeTotals(5, {2, 2, 1}), MakeTotals(5, {2, 2, 1})},
      {"every tally of B lost: its votes missing elsewhere, only there",
       [&](Trio& t) {
         t.Send(0);
         t.Votes();
         t.SendAll(tallyOf(2));
       },
       MakeTotals(3, {2, 0, 1}), MakeTotals(5, {2, 2, 1}), MakeTotals(3, {2, 0, 1})},
      {"a changed vote and a withdrawal travel as B's next tally",
       [](Trio& t) {
         t.Send(0);
         t.Votes();
         t.SendAll();
         t[1].Vote(t.gid, 1, 0x4);
         t[1].Vote(t.gid, 2, 0);
         t.SendAll();
       },
       MakeTotals(4, {2, 0, 2}), MakeTotals(4, {2, 0, 2}), MakeTotals(4, {2, 0, 2})},
      {"the question lost on the way to C: it waits, C's callers cannot vote",
       [](Trio& t) {
         t.Send(0, [](int to, const PollMessage&) { return to == 2; });
         t[0].Vote(t.gid, 1, 0x1);
         t[1].Vote(t.gid, 1, 0x2);
         t[1].Vote(t.gid, 2, 0x2);
         t.SendAll();
         NetQuestion* q = t[2].Question(t.gid);
         ASSERT_NE(q, nullptr);
         EXPECT_EQ(q->state, NetQuestionState::kWaiting);
         EXPECT_EQ(q->version, 0u);
       },
       MakeTotals(3, {1, 2, 0}), MakeTotals(3, {1, 2, 0}), none},
      {"the question after the tallies: C's new record starts from them",
       [](Trio& t) {
         const std::vector<PollMessage> question = t.Collect(0);
         for (const PollMessage& m : question) t.Deliver(1, m);
         t[0].Vote(t.gid, 1, 0x1);
         t[1].Vote(t.gid, 1, 0x2);
         t.SendAll();
         for (const PollMessage& m : question) EXPECT_EQ(t.Deliver(2, m), Applied::kChanged);
       },
       MakeTotals(2, {1, 1, 0}), MakeTotals(2, {1, 1, 0}), MakeTotals(2, {1, 1, 0})},
      {"a reset before the question: C counts only what came after it",
       [](Trio& t) {
         const std::vector<PollMessage> question = t.Collect(0);
         for (const PollMessage& m : question) t.Deliver(1, m);
         t[0].Vote(t.gid, 1, 0x1);
         t[1].Vote(t.gid, 1, 0x2);
         t.SendAll([](int to, const PollMessage&) { return to == 2; });
         // The origin's sysop resets; the door zeroes the record and its callers.
         QuestionRecord* record = t[0].Record(t.gid);
         record->VoterCount = 0;
         std::fill(std::begin(record->Votes), std::end(record->Votes), uint16_t(0));
         t[0].answers[t.gid].clear();
         net::ResetAtOrigin(*t[0].Question(t.gid));
         const std::vector<PollMessage> reset = t.Collect(0);
         ASSERT_EQ(reset.size(), 1u);
         EXPECT_EQ(reset[0].kind, PollKind::kReset);
         EXPECT_EQ(t.Deliver(2, reset[0]), Applied::kChanged);
         EXPECT_EQ(t.Deliver(2, question[0]), Applied::kChanged);
         EXPECT_EQ(t.Deliver(1, reset[0]), Applied::kChanged);
         EXPECT_TRUE(t[1].answers[t.gid].empty());
         t[0].Vote(t.gid, 2, 0x4);
         t[1].Vote(t.gid, 1, 0x4);
         t.SendAll();
       },
       MakeTotals(2, {0, 0, 2}), MakeTotals(2, {0, 0, 2}), MakeTotals(2, {0, 0, 2})},
      {"a tally of the new epoch before the reset is a reset",
       [](Trio& t) {
         t.Send(0);
         t.Votes();
         t.SendAll();
         NetQuestion* q = t[0].Question(t.gid);
         QuestionRecord* record = t[0].Record(t.gid);
         record->VoterCount = 0;
         std::fill(std::begin(record->Votes), std::end(record->Votes), uint16_t(0));
         t[0].answers[t.gid].clear();
         net::ResetAtOrigin(*q);
         t[0].Vote(t.gid, 1, 0x2);
         // C hears A's new tally, never the reset.
         t.Send(0, [](int to, const PollMessage& m) { return to == 2 && m.kind == PollKind::kReset; });
         EXPECT_TRUE(t[2].answers[t.gid].empty());
         t.SendAll();
       },
       MakeTotals(1, {0, 1, 0}), MakeTotals(1, {0, 1, 0}), MakeTotals(1, {0, 1, 0})},
      {"a delete then an old tally: the record stays deleted, its totals as they were",
       [](Trio& t) {
         t.Send(0);
         t.Votes();
         t.Send(0);
         t.Send(2);
         std::vector<PollMessage> late = t.Collect(1);
         t[0].Record(t.gid)->Flags |= kDeleted;
         const std::vector<PollMessage> deletion = t.Collect(0);
         ASSERT_EQ(deletion.size(), 1u);
         EXPECT_EQ(deletion[0].kind, PollKind::kDelete);
         int record = t[2].Question(t.gid)->record;
         EXPECT_EQ(t.Deliver(2, deletion[0]), Applied::kChanged);
         EXPECT_EQ(t[2].Question(t.gid)->state, NetQuestionState::kDeleted);
         EXPECT_TRUE(t[2].files.questions[size_t(record)].Flags & kDeleted);
         for (const PollMessage& m : late) EXPECT_EQ(t.Deliver(2, m), Applied::kNothing);
         EXPECT_EQ(TotalsOf(t[2].files.questions[size_t(record)]), MakeTotals(3, {2, 0, 1}));
         EXPECT_TRUE(t.Collect(0).empty());
       },
       none, MakeTotals(5, {2, 2, 1}), none},
      {"answers appended at the origin: a new version, the votes kept",
       [](Trio& t) {
         t.Send(0);
         t.Votes();
         t.SendAll();
         QuestionRecord* record = t[0].Record(t.gid);
         PutText(record->AnswerLines[3], kAnswerLineLength + 1, "Black");
         record->AnswerCount = 4;
         t.Send(0);
         EXPECT_EQ(t[2].Question(t.gid)->version, 2u);
         EXPECT_EQ(t[2].Question(t.gid)->epoch, 0u);
         EXPECT_STREQ(t[2].Record(t.gid)->AnswerLines[3], "Black");
         t[2].Vote(t.gid, 3, 0x8);
         t.SendAll();
       },
       MakeTotals(6, {2, 2, 1, 1}), MakeTotals(6, {2, 2, 1, 1}), MakeTotals(6, {2, 2, 1, 1})},
      {"an answer reworded at the origin: a new epoch everywhere",
       [](Trio& t) {
         t.Send(0);
         t.Votes();
         t.SendAll();
         PutText(t[0].Record(t.gid)->AnswerLines[1], kAnswerLineLength + 1, "Teal");
         t.Send(0);
         for (int i = 0; i < 3; ++i) {
           EXPECT_EQ(t[i].Question(t.gid)->epoch, 1u) << i;
           EXPECT_TRUE(t[i].answers[t.gid].empty()) << i;
           EXPECT_EQ(t[i].Shown(t.gid), MakeTotals(0, {})) << i;
         }
         EXPECT_STREQ(t[1].Record(t.gid)->AnswerLines[1], "Teal");
         t[1].Vote(t.gid, 1, 0x2);
         t.SendAll();
       },
       MakeTotals(1, {0, 1, 0}), MakeTotals(1, {0, 1, 0}), MakeTotals(1, {0, 1, 0})},
      {"a full question file: the question waits, a pack makes room, it is placed with the tallies known",
       [](Trio& t) {
         Board& c = t[2];
         QuestionRecord gone = MakeQuestion("Old", {"Yes", "No"}, kOneLineAnswers | kDeleted, "Sam");
         c.files.questions.assign(size_t(kMaxQuestions), gone);
         t.Send(0);
         EXPECT_EQ(c.Question(t.gid)->state, NetQuestionState::kWaiting);
         EXPECT_EQ(c.files.questions.size(), size_t(kMaxQuestions));
         t[0].Vote(t.gid, 1, 0x1);
         t[1].Vote(t.gid, 1, 0x2);
         t.SendAll();
         net::PlaceWaiting(c.files);
         EXPECT_EQ(c.Question(t.gid)->state, NetQuestionState::kWaiting);
         // The pack takes the deleted records out.
         c.files.questions.resize(10);
         c.files.clearAnswers.clear();
         net::PlaceWaiting(c.files);
         ASSERT_EQ(c.Question(t.gid)->state, NetQuestionState::kLive);
         EXPECT_EQ(c.Question(t.gid)->record, 10);
         EXPECT_EQ(c.files.clearAnswers, std::vector<int>{10});
         EXPECT_STREQ(c.Record(t.gid)->Text, "Best colour?");
       },
       MakeTotals(2, {1, 1, 0}), MakeTotals(2, {1, 1, 0}), MakeTotals(2, {1, 1, 0})},
      {"a record deleted by C's sysop: C takes no more part, the others keep its last tally",
       [](Trio& t) {
         t.Send(0);
         t.Votes();
         t.SendAll();
         t[2].Record(t.gid)->Flags |= kDeleted;
         t[0].Vote(t.gid, 3, 0x4);
         const int record = t[2].Question(t.gid)->record;
         for (const PollMessage& m : t.Collect(0)) t.Deliver(2, m);
         EXPECT_EQ(TotalsOf(t[2].files.questions[size_t(record)]), MakeTotals(5, {2, 2, 1}));
         EXPECT_TRUE(t.Collect(2).empty());
         EXPECT_EQ(t[2].Question(t.gid)->state, NetQuestionState::kDropped);
         t[0].Vote(t.gid, 2, 0x1);
         t.SendAll();
       },
       MakeTotals(7, {3, 2, 2}), MakeTotals(7, {3, 2, 2}), none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Trio t;
    c.script(t);
    EXPECT_EQ(t[0].Shown(t.gid), c.a);
    EXPECT_EQ(t[1].Shown(t.gid), c.b);
    EXPECT_EQ(t[2].Shown(t.gid), c.c);
  }
}

// Messages no honest board sends, each taken at one board after an exchange that
// left it with a question at version 2, epoch 1 and tallies of every board: each is
// refused or changes nothing, and the board's record and knowledge stay as they were.
TEST(SyncTest, HostileMessagesChangeNothing) {
  Trio t;
  t.Send(0);
  t.Votes();
  t.SendAll();
  const std::vector<PollMessage> epochZero = t.sent[2];
  QuestionRecord* origin = t[0].Record(t.gid);
  origin->VoterCount = 0;
  std::fill(std::begin(origin->Votes), std::end(origin->Votes), uint16_t(0));
  t[0].answers[t.gid].clear();
  net::ResetAtOrigin(*t[0].Question(t.gid));
  PutText(origin->AnswerLines[3], kAnswerLineLength + 1, "Black");
  origin->AnswerCount = 4;
  t.Send(0);
  t[0].Vote(t.gid, 1, 0x8);
  t[1].Vote(t.gid, 1, 0x1);
  t[2].Vote(t.gid, 1, 0x2);
  t.SendAll();
  ASSERT_EQ(t[1].Question(t.gid)->version, 2u);
  ASSERT_EQ(t[1].Question(t.gid)->epoch, 1u);
  ASSERT_EQ(t[1].Shown(t.gid), MakeTotals(3, {1, 1, 0, 1}));

  auto find = [&](int board, PollKind kind) {
    for (const PollMessage& m : t.sent[size_t(board)])
      if (m.kind == kind) return m;
    ADD_FAILURE() << "no such message";
    return PollMessage{};
  };
  const PollMessage question = [&] {
    PollMessage m;
    m.kind = PollKind::kQuestion;
    m.board = Node(100);
    m.gid = t.gid;
    m.version = 2;
    m.epoch = 1;
    m.content = t[1].Question(t.gid)->content;
    return m;
  }();
  const PollMessage tallyOfC = find(2, PollKind::kTally);
  const PollMessage tallyOfB = find(1, PollKind::kTally);

  struct Case {
    const char* name;
    int to;
    std::function<PollMessage()> make;
    Applied expected;
  };
  const Case cases[] = {
      {"a question from a board that is not its origin", 1,
       [&] {
         PollMessage m = question;
         m.board = Node(300);
         m.version = 9;
         m.content.text = "Forged?";
         return m;
       },
       Applied::kRefused},
      {"a deletion from a board that is not its origin", 1,
       [&] {
         PollMessage m = question;
         m.kind = PollKind::kDelete;
         m.board = Node(300);
         return m;
       },
       Applied::kRefused},
      {"a reset from a board that is not its origin", 1,
       [&] {
         PollMessage m = question;
         m.kind = PollKind::kReset;
         m.board = Node(300);
         m.epoch = 7;
         return m;
       },
       Applied::kRefused},
      {"a tally in the receiving board's own name", 1,
       [&] {
         PollMessage m = tallyOfC;
         m.board = Node(200);
         m.tally.version = 50;
         m.tally.votes[0] = 900;
         return m;
       },
       Applied::kNothing},
      {"a tally whose version went down", 1,
       [&] {
         PollMessage m = tallyOfC;
         m.tally.version -= 1;
         m.tally.votes[2] = 40;
         return m;
       },
       Applied::kNothing},
      {"a tally at its last version with other numbers", 1,
       [&] {
         PollMessage m = tallyOfC;
         m.tally.voters = 60;
         return m;
       },
       Applied::kNothing},
      {"a tally of the old epoch at a higher version", 1,
       [&] {
         PollMessage m = epochZero.at(0);
         m.tally.version = 99;
         return m;
       },
       Applied::kNothing},
      {"a question whose version went down", 1,
       [&] {
         PollMessage m = question;
         m.version = 1;
         m.content.text = "Older";
         return m;
       },
       Applied::kNothing},
      {"a question at its last version with other content", 1,
       [&] {
         PollMessage m = question;
         m.content.text = "Same version?";
         return m;
       },
       Applied::kNothing},
      {"a reset to an epoch already taken", 1,
       [&] {
         PollMessage m = question;
         m.kind = PollKind::kReset;
         return m;
       },
       Applied::kNothing},
      {"this board's own tally coming back", 1, [&] { return tallyOfB; }, Applied::kNothing},
      {"the origin's own question coming back, even at a higher version", 0,
       [&] {
         PollMessage m = question;
         m.version = 5;
         m.content.text = "Echo";
         return m;
       },
       Applied::kNothing},
      {"at the origin, a tally of an epoch it never made", 0,
       [&] {
         PollMessage m = tallyOfC;
         m.tally.epoch = 2;
         m.tally.version = 9;
         return m;
       },
       Applied::kRefused},
      {"news of a question of this board's address it never made", 1,
       [&] {
         PollMessage m = tallyOfC;
         m.gid = net::MakeGid(Node(200), 77);
         return m;
       },
       Applied::kRefused},
      {"a tally that never counted, of a question not heard of", 1,
       [&] {
         PollMessage m = tallyOfC;
         m.gid = net::MakeGid(Node(300), 5);
         m.tally = NetTally{};
         return m;
       },
       Applied::kNothing},
      {"a question id that is none", 1,
       [&] {
         PollMessage m = tallyOfC;
         m.gid = "21:1/100";
         return m;
       },
       Applied::kRefused},
      {"more answers than the layout holds", 1,
       [&] {
         PollMessage m = question;
         m.version = 3;
         m.content.flags &= uint8_t(~kOneLineAnswers);
         m.content.answerCount = kTwoLineAnswerLimit + 1;
         return m;
       },
       Applied::kRefused},
      {"a question text longer than the record's field", 1,
       [&] {
         PollMessage m = question;
         m.version = 3;
         m.content.text = std::string(kQuestionTextLength + 1, 'x');
         return m;
       },
       Applied::kRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board before = t[c.to];
    std::string why;
    EXPECT_EQ(net::ApplyNews(t[c.to].files, c.make(), t[c.to].settings, t.now, &why), c.expected);
    if (c.expected == Applied::kRefused) {
      EXPECT_FALSE(why.empty());
    }
    const NetQuestion* now = t[c.to].Question(t.gid);
    const NetQuestion* was = before.Question(t.gid);
    EXPECT_EQ(t[c.to].Shown(t.gid), before.Shown(t.gid));
    EXPECT_EQ(now->version, was->version);
    EXPECT_EQ(now->epoch, was->epoch);
    EXPECT_EQ(now->content, was->content);
    EXPECT_EQ(now->tallies, was->tallies);
    EXPECT_EQ(now->state, was->state);
    EXPECT_EQ(t[c.to].files.net.questions.size(), before.files.net.questions.size());
    EXPECT_TRUE(t[c.to].files.clearAnswers.empty());
  }
}

// What the origin's sysop or a caller changes in a shared question: a new version
// the others take over their votes, or, where tallies by answer number would count
// under other answers, also a new epoch.
TEST(SyncTest, OriginEditsAreNewVersionsOrResets) {
  struct Case {
    const char* name;
    uint8_t flags;  // of the question as shared, with answers Red, Green, Blue
    std::function<void(QuestionRecord&)> edit;
    bool sent, reset;
  };
  auto line = [](QuestionRecord& r, int k, const char* text) {
    PutText(r.AnswerLines[k], kAnswerLineLength + 1, text);
  };
  const Case cases[] = {
      {"nothing changed", kOneLineAnswers, [](QuestionRecord&) {}, false, false},
      {"bytes behind a line's end", kOneLineAnswers, [](QuestionRecord& r) { r.AnswerLines[0][5] = 'x'; }, false,
       false},
      {"a line past the answers", kOneLineAnswers, [&](QuestionRecord& r) { line(r, 9, "Stale"); }, false, false},
      {"the local flags", kOneLineAnswers, [](QuestionRecord& r) { r.Flags |= kForcedQuestion; }, false, false},
      {"an answer appended", kOneLineAnswers,
       [&](QuestionRecord& r) {
         line(r, 3, "Black");
         r.AnswerCount = 4;
       },
       true, false},
      {"the question reworded", kOneLineAnswers,
       [](QuestionRecord& r) { PutText(r.Text, kQuestionTextLength + 1, "Best hue?"); }, true, false},
      {"multiple answers allowed", kOneLineAnswers, [](QuestionRecord& r) { r.Flags |= kMultipleAnswerQuestion; }, true,
       false},
      {"an answer reworded", kOneLineAnswers, [&](QuestionRecord& r) { line(r, 1, "Teal"); }, true, true},
      {"the last answer erased", kOneLineAnswers,
       [&](QuestionRecord& r) {
         line(r, 2, "");
         r.AnswerCount = 2;
       },
       true, true},
      {"answers reordered", kOneLineAnswers,
       [&](QuestionRecord& r) {
         line(r, 0, "Green");
         line(r, 1, "Red");
       },
       true, true},
      {"a second line of a two-line answer changed", 0, [&](QuestionRecord& r) { line(r, 3, "and more"); }, true, true},
      {"a two-line answer appended", 0,
       [&](QuestionRecord& r) {
         line(r, 6, "Black");
         line(r, 7, "or none");
         r.AnswerCount = 4;
       },
       true, false},
      {"one-line answers from two-line ones", 0, [](QuestionRecord& r) { r.Flags |= kOneLineAnswers; }, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board a;
    a.settings = {Node(100), "Alpha BBS"};
    std::vector<std::string> lines{"Red", "Green", "Blue"};
    if (!(c.flags & kOneLineAnswers)) lines = {"Red", "", "Green", "", "Blue", ""};
    QuestionRecord shared = MakeQuestion("Best colour?", lines, c.flags, "Ann Origin");
    shared.AnswerCount = 3;
    std::string gid = Post(a, shared);
    ASSERT_EQ(net::CollectNews(a.files, a.settings, 0).size(), 1u);
    a.Vote(gid, 1, 0x1);
    ASSERT_EQ(net::CollectNews(a.files, a.settings, 0).size(), 1u);
    c.edit(*a.Record(gid));
    std::vector<PollMessage> news = net::CollectNews(a.files, a.settings, 0);
    const NetQuestion& q = *a.Question(gid);
    EXPECT_EQ(q.version, c.sent ? 2u : 1u);
    EXPECT_EQ(q.epoch, c.reset ? 1u : 0u);
    EXPECT_EQ(news.size(), c.sent ? 1u : 0u);
    if (!news.empty()) {
      EXPECT_EQ(news[0].kind, PollKind::kQuestion);
      EXPECT_EQ(news[0].version, q.version);
      EXPECT_EQ(news[0].epoch, q.epoch);
      EXPECT_EQ(news[0].content, net::ContentOfRecord(*a.Record(gid), "Alpha BBS"));
    }
    // A reset takes the origin's own callers' answers and counts too.
    EXPECT_EQ(a.files.clearAnswers, c.reset ? std::vector<int>{0} : std::vector<int>{});
    EXPECT_EQ(a.Record(gid)->VoterCount, c.reset ? 0 : 1);
  }
}

// An export killed once its packet was out but before BALLOTRA.NET noted it: the
// board's files are as they were before it, while the others took what it sent.
// What changes before the next export goes out under higher versions, which the
// others take, so every board ends with the same.
TEST(SyncTest, AfterAnExportKilledBeforeItsNoteTheNextNewsStillCounts) {
  struct Case {
    const char* name;
    int board;  // whose export is killed
    std::function<void(Trio&, int turn)> change;
  } cases[] = {
      {"a tally away from the origin", 1, [](Trio& t, int turn) { t[1].Vote(t.gid, 10 + turn, 0x4); }},
      {"the origin's tally", 0, [](Trio& t, int turn) { t[0].Vote(t.gid, 10 + turn, 0x2); }},
      {"the question's text", 0,
       [](Trio& t, int turn) {
         PutText(t[0].Record(t.gid)->Text, kQuestionTextLength + 1, turn == 0 ? "Best colour, really?" : "Which?");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Trio t;
    t.collectNow = 1700000000;
    t.SendAll();
    t.Votes();
    t.SendAll();
    c.change(t, 0);
    const net::BoardFiles onDisk = t[c.board].files;
    t.collectNow += 60;
    ASSERT_FALSE(t.Collect(c.board).empty());
    for (int to = 0; to < 3; ++to)
      if (to != c.board)
        for (const PollMessage& m : t.sent[size_t(c.board)]) t.Deliver(to, m);
    t[c.board].files = onDisk;  // killed before the note
    c.change(t, 1);
    t.collectNow += 60;
    t.Send(c.board);
    const Totals truth = Truth(t.boards, t.gid);
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(t[i].Shown(t.gid), truth);
      EXPECT_EQ(std::string(t[i].Record(t.gid)->Text), std::string(t[0].Record(t.gid)->Text));
    }
  }
}

// A pack knows a board's own questions by BALLOTRA.NET's board line, which the
// first shared question sets: its record taken out, the origin's question is
// deleted and the deletion sent; another board's is only dropped there.
TEST(SyncTest, APackTellsTheOriginsQuestionsFromTheOthers) {
  Trio t;
  EXPECT_EQ(t[0].files.net.board, "21:1/100");
  t.SendAll();
  EXPECT_EQ(t[1].files.net.board, "") << "set by ballotra-net, not by what comes in";
  Post(t[0], MakeQuestion("Second?", {"Yes", "No"}, kOneLineAnswers, "Ann Origin"));
  EXPECT_EQ(t[0].files.net.board, "21:1/100");
  NetState moved;
  moved.board = "21:1/999";
  net::ShareQuestion(moved, t[0].settings, 0, MakeQuestion("Moved?", {"Yes"}, kOneLineAnswers, "Ann"));
  EXPECT_EQ(moved.board, "21:1/999") << "a board line already there is kept";

  t.SendAll();
  for (int i : {0, 1}) RenumberNet(t[i].files.net, {-1, 0});
  EXPECT_EQ(t[0].Question(t.gid)->state, NetQuestionState::kDeleted);
  EXPECT_EQ(t[1].Question(t.gid)->state, NetQuestionState::kDropped);
  const std::vector<PollMessage>& fromOrigin = t.Collect(0);
  auto deletion = std::find_if(fromOrigin.begin(), fromOrigin.end(),
                               [&](const PollMessage& m) { return m.kind == PollKind::kDelete; });
  ASSERT_NE(deletion, fromOrigin.end());
  EXPECT_EQ(deletion->gid, t.gid);
  t.Deliver(2, *deletion);
  EXPECT_EQ(t[2].Question(t.gid)->state, NetQuestionState::kDeleted);
}

// Flags that are a board's own never come from the origin, and the creator shows
// where the question comes from.
TEST(SyncTest, ForeignRecordsTakeOnlyTheOriginsPublicPart) {
  Trio t;
  QuestionRecord& record = *t[0].Record(t.gid);
  record.Flags |= kCanAddAnswers | kMultipleAddsPerUser | kForcedQuestion;
  t.Send(0);
  const QuestionRecord* b = t[1].Record(t.gid);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->Flags, kOneLineAnswers | kMultipleAddsPerUser);
  EXPECT_STREQ(b->Creator, "Ann Origin @ Alpha BBS");
  EXPECT_EQ(b->Created, 1700000000);
  EXPECT_EQ(b->AnswerCount, 3);

  // The receiving sysop's own flags survive the origin's next version.
  t[1].Record(t.gid)->Flags |= kForcedQuestion;
  PollMessage m;
  m.kind = PollKind::kQuestion;
  m.board = Node(100);
  m.gid = t.gid;
  m.version = 2;
  m.content = t[1].Question(t.gid)->content;
  m.content.text = "Best colours?";
  m.content.flags |= kForcedQuestion | kDeleted | kAnonymous;
  EXPECT_EQ(t.Deliver(1, m), Applied::kChanged);
  b = t[1].Record(t.gid);
  EXPECT_EQ(b->Flags, kOneLineAnswers | kMultipleAddsPerUser | kAnonymous | kForcedQuestion);
  EXPECT_STREQ(b->Text, "Best colours?");
  EXPECT_STREQ(b->Creator, "");

  // A long name is cut to the field.
  NetContent content = t[1].Question(t.gid)->content;
  content.flags = kOneLineAnswers;
  content.creator = "Bartholomew Q. Longname-Smythe";
  QuestionRecord shown;
  net::RecordFromContent(content, false, &shown);
  EXPECT_EQ(std::string(shown.Creator), std::string("Bartholomew Q. Longname-Smythe @ Alpha BBS").substr(0, 35));
  net::RecordFromContent(content, true, &shown);
  EXPECT_STREQ(shown.Creator, "Bartholomew Q. Longname-Smythe");

  // An anonymous question's creator stays at the origin.
  QuestionRecord anonymous = MakeQuestion("Secret?", {"Yes", "No"}, kOneLineAnswers | kAnonymous, "Ann Origin");
  EXPECT_EQ(net::ContentOfRecord(anonymous, "Alpha BBS").creator, "");
  EXPECT_EQ(net::ContentOfRecord(anonymous, "Alpha BBS").originName, "Alpha BBS");

  EXPECT_EQ(t[1].files.net.boards.at("21:1/100").name, "Alpha BBS");
  EXPECT_EQ(t[1].files.net.boards.at("21:1/100").lastHeard, t.now);
}

// Fifty boards, thirty questions posted at random boards, callers voting, changing
// and withdrawing everywhere, origins appending and rewording answers, resetting and
// deleting, sysops deleting others' questions, messages delivered to every board in
// random order, late, twice, and one board away for a while. Once everything has
// arrived every board shows each question's totals as the sum of all its callers'
// answers.
TEST(SyncTest, FiftyBoardsAgreeOnceEverythingArrived) {
  const uint32_t seed = 20240611;
  std::printf("seed %u\n", unsigned(seed));
  std::mt19937 rng(seed);
  auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; };
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };

  constexpr int kBoards = 50, kQuestions = 30, kActiveRounds = 30, kCallers = 12;
  constexpr int kAwayBoard = 7, kAwayFrom = 8, kAwayUntil = 20;
  std::vector<Board> boards(kBoards);
  for (int i = 0; i < kBoards; ++i) {
    boards[size_t(i)].settings = {Node(i + 1), "Board " + std::to_string(i + 1)};
    boards[size_t(i)].files.net.board = net::FormatAddress(boards[size_t(i)].settings.address);
  }
  struct Posted {
    std::string gid;
    int origin;
    enum { kPlain, kResets, kDroppable, kDeletes } kind;
  };
  std::vector<Posted> posted;

  struct InFlight {
    int round;
    int from, to;
    std::shared_ptr<const PollMessage> message;
  };
  std::vector<InFlight> flight;
  auto away = [&](int board, int round) { return board == kAwayBoard && round >= kAwayFrom && round < kAwayUntil; };
  auto send = [&](int from, int round) {
    // A clock of a minute a round, as a board's exports would see it.
    const int64_t clock = 1700000000 + 60 * int64_t(round);
    for (const PollMessage& raw : net::CollectNews(boards[size_t(from)].files, boards[size_t(from)].settings, clock)) {
      auto m = std::make_shared<const PollMessage>(Transmit(raw));
      for (int to = 0; to < kBoards; ++to) {
        if (to == from && !chance(0.1)) continue;  // now and then a board's own message comes back
        int copies = chance(0.15) ? 2 : 1;
        for (int k = 0; k < copies; ++k) flight.push_back({round + pick(4), from, to, m});
      }
    }
    boards[size_t(from)].ClearAnswers();
  };
  auto deliver = [&](int round) {
    std::vector<InFlight> due, later;
    for (InFlight& f : flight) {
      // A board away hears nothing and is heard by no one until it is back.
      const bool held = f.round > round || away(f.to, round) || away(f.from, round);
      (held ? later : due).push_back(std::move(f));
    }
    flight = std::move(later);
    std::shuffle(due.begin(), due.end(), rng);
    for (const InFlight& f : due) {
      Board& b = boards[size_t(f.to)];
      std::string why;
      Applied a = net::ApplyNews(b.files, *f.message, b.settings, round, &why);
      EXPECT_NE(a, Applied::kRefused) << why;
      b.ClearAnswers();
    }
  };
  // Now and then a board's knowledge goes through its file's text and back, as
  // each run of the program reads and writes it.
  auto reread = [&](Board& b) {
    NetState back;
    std::string why;
    ASSERT_TRUE(ParseNetState(FormatNetState(b.files.net), &back, &why)) << why;
    b.files.net = std::move(back);
  };
  auto liveRecord = [&](Board& b, const std::string& gid) -> QuestionRecord* {
    QuestionRecord* r = b.Record(gid);
    return r && !(r->Flags & kDeleted) ? r : nullptr;
  };

  int round = 0;
  for (; round < kActiveRounds; ++round) {
    deliver(round);
    {
      for (int n = 0; n < 3 && int(posted.size()) < kQuestions; ++n) {
        int origin = pick(kBoards);
        int k = int(posted.size());
        uint8_t flags = kOneLineAnswers | (k % 2 ? kMultipleAnswerQuestion : 0);
        std::string gid =
            Post(boards[size_t(origin)], MakeQuestion("Question " + std::to_string(k), {"One", "Two", "Three"}, flags,
                                                      "Caller " + std::to_string(k)));
        auto kind = k % 5 == 3    ? Posted::kResets
                    : k % 5 == 4  ? Posted::kDroppable
                    : k % 10 == 1 ? Posted::kDeletes
                                  : Posted::kPlain;
        posted.push_back({gid, origin, kind});
      }
    }
    for (int i = 0; i < kBoards; ++i) {
      Board& b = boards[size_t(i)];
      for (int n = 0; n < 2; ++n) {
        const Posted& p = posted[size_t(pick(int(posted.size())))];
        QuestionRecord* r = liveRecord(b, p.gid);
        if (!r) continue;
        int caller = pick(kCallers);
        AnswerSet set = 0;
        if (!chance(0.15) && r->AnswerCount > 0) {
          if (r->Flags & kMultipleAnswerQuestion)
            set = AnswerSet(1 + pick((1 << r->AnswerCount) - 1));
          else
            set = AnswerSet(1u << pick(r->AnswerCount));
        }
        b.Vote(p.gid, caller, set);
      }
    }
    // The origins' sysops and callers at work: each round one question changes at its
    // origin, and every third round one of those that are reset.
    if (round >= 5 && round < kActiveRounds - 5) {
      std::vector<const Posted*> resettable;
      for (const Posted& p : posted)
        if (p.kind == Posted::kResets) resettable.push_back(&p);
      const Posted& p =
          round % 3 == 0 ? *resettable[size_t(pick(int(resettable.size())))] : posted[size_t(pick(int(posted.size())))];
      Board& o = boards[size_t(p.origin)];
      if (QuestionRecord* r = liveRecord(o, p.gid)) {
        if (p.kind == Posted::kResets && chance(0.5)) {
          r->VoterCount = 0;
          std::fill(std::begin(r->Votes), std::end(r->Votes), uint16_t(0));
          o.answers[p.gid].clear();
          net::ResetAtOrigin(*o.Question(p.gid));
        } else if (p.kind == Posted::kResets) {
          PutText(r->AnswerLines[0], kAnswerLineLength + 1, ("One " + std::to_string(round)).c_str());
        } else if (r->AnswerCount < 6) {
          PutText(r->AnswerLines[r->AnswerCount], kAnswerLineLength + 1, ("Added " + std::to_string(round)).c_str());
          ++r->AnswerCount;
        } else {
          PutText(r->Text, kQuestionTextLength + 1, ("Reworded at " + std::to_string(round)).c_str());
        }
      }
    }
    // Questions deleted at their origins, one at a time.
    for (size_t k = 0; k < posted.size(); ++k)
      if (posted[k].kind == Posted::kDeletes && round == 14 + int(k))
        if (QuestionRecord* r = liveRecord(boards[size_t(posted[k].origin)], posted[k].gid)) r->Flags |= kDeleted;
    for (int i = 0; i < kBoards; ++i) send(i, round);
    reread(boards[size_t(pick(kBoards))]);
    // Sysops deleting another board's question, just after sending their last tally.
    if (round > 10 && round % 2 == 0) {
      const Posted& p = posted[size_t(5 * pick(kQuestions / 5) + 4)];
      int at = pick(kBoards);
      QuestionRecord* r = liveRecord(boards[size_t(at)], p.gid);
      if (at != p.origin && r) r->Flags |= kDeleted;
    }
  }
  // Quiet: no caller, until nothing is in flight and no board has news.
  for (int quiet = 0; quiet < 20 && !flight.empty(); ++quiet, ++round) {
    deliver(round);
    for (int i = 0; i < kBoards; ++i) send(i, round);
  }
  ASSERT_TRUE(flight.empty());

  // The run met what it is meant to: resets, deletions at the origin and elsewhere.
  int resets = 0, deletions = 0, drops = 0;
  for (const Posted& p : posted) {
    const NetQuestion* q = boards[size_t(p.origin)].Question(p.gid);
    resets += q->epoch > 0;
    deletions += q->state == NetQuestionState::kDeleted;
    for (Board& b : boards) drops += b.Question(p.gid) && b.Question(p.gid)->state == NetQuestionState::kDropped;
  }
  EXPECT_GT(resets, 0);
  EXPECT_GT(deletions, 0);
  EXPECT_GT(drops, 0);

  int compared = 0;
  for (const Posted& p : posted) {
    SCOPED_TRACE(p.gid);
    const bool deleted = boards[size_t(p.origin)].Question(p.gid)->state == NetQuestionState::kDeleted;
    const Totals truth = Truth(boards, p.gid);
    const NetContent content = boards[size_t(p.origin)].Question(p.gid)->content;
    for (int i = 0; i < kBoards; ++i) {
      Board& b = boards[size_t(i)];
      const NetQuestion* q = b.Question(p.gid);
      ASSERT_NE(q, nullptr) << "board " << i;
      if (deleted) {
        EXPECT_TRUE(q->state == NetQuestionState::kDeleted || q->state == NetQuestionState::kDropped) << i;
        continue;
      }
      if (q->state == NetQuestionState::kDropped) continue;
      ASSERT_EQ(q->state, NetQuestionState::kLive) << "board " << i;
      EXPECT_EQ(b.Shown(p.gid), truth) << "board " << i;
      EXPECT_EQ(q->content, content) << "board " << i;
      ++compared;
    }
  }
  EXPECT_GT(compared, kBoards * kQuestions / 2);
}

}  // namespace
