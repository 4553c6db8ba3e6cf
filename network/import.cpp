// import: the echo area's new messages into the board's files. The question file
// is held from the first read to the last rename, so no door votes between the
// totals read and the totals written; what changes is written beside the old
// files and committed as a pack is, so a kill at any moment leaves all of them
// old (the read position too: the messages are read again) or all new.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "doorkit/kit.h"
#include "network/address.h"
#include "network/jam.h"
#include "network/message.h"
#include "network/net_program.h"
#include "network/sync.h"
#include "records/records.h"
#include "store/net_file.h"
#include "store/pack.h"
#include "store/record_access.h"

namespace netprog {

namespace {

// Messages read from the base in one go: a bound on the memory a run of large
// messages can take (each at most kMaxMessageBytes), not on the messages a pass takes.
constexpr size_t kMessagesPerRead = 512;
// The tosser holds the base while it tosses; a toss of a few packets takes well
// under this.
constexpr int kBaseWaitMs = 10000;

// User records rewritten per read and write.
constexpr size_t kUsersPerChunk = 128;

// One of ours: the machine part's lines start so; any other message of the area
// is people talking, none of our business.
bool IsOurs(const net::JamMessage& message) {
  return std::any_of(message.kludges.begin(), message.kludges.end(), [](const std::string& line) {
    return line.starts_with("BALLOTRA:") || line.starts_with("BALLOTRA-");
  });
}

// The address a MSGID names: its first word, a domain after '@' left off.
std::optional<net::Address> MsgidAddress(std::string_view msgid) {
  std::string_view address = msgid.substr(0, msgid.find(' '));
  address = address.substr(0, address.find('@'));
  return net::ParseAddress(address);
}

struct Tally {
  size_t read = 0, taken = 0, skipped = 0;
};

// One message into the files; a message that is not taken gets its line.
void Take(const NetSetup& setup, const net::JamMessage& message, int64_t now, net::BoardFiles* files, Tally* tally) {
  if (!IsOurs(message)) return;
  auto skip = [&](const std::string& why) {
    ++tally->skipped;
    Complain("message " + std::to_string(message.number) + " of " + setup.base + " skipped: " + why);
  };
  std::string why;
  std::optional<net::PollMessage> poll = net::ParseMachineLines(message.kludges, setup.key, &why);
  if (!poll) return skip(why);
  std::optional<net::Address> sender = MsgidAddress(message.msgid);
  if (!sender) return skip("its MSGID \"" + message.msgid + "\" names no address");
  if (*sender != poll->board)
    return skip("sent as " + net::FormatAddress(poll->board) + " from " + net::FormatAddress(*sender) + " (its MSGID)");
  switch (net::ApplyNews(*files, *poll, setup.board, now, &why)) {
    case net::Applied::kChanged:
      ++tally->taken;
      break;
    case net::Applied::kNothing:
      break;
    case net::Applied::kRefused:
      skip(why);
      break;
  }
}

// A copy of the user file with the slots of `records` cleared, as BALLOTRA.NUS,
// left open (held) in *fresh for the commit.
kit::Status WriteClearedUsers(kit::File& users, const std::vector<int>& records, std::unique_ptr<kit::File>* fresh) {
  kit::Status why;
  *fresh = OpenShared(kNewUserFile, kit::OpenMode::kCreate, &why);
  if (!*fresh) return why;
  int64_t size = 0;
  if (why = users.Size(&size); !why) return why;
  const int64_t count = size / int64_t(kUserRecordSize);
  std::vector<uint8_t> chunk(kUsersPerChunk * kUserRecordSize);
  for (int64_t first = 0; first < count; first += int64_t(kUsersPerChunk)) {
    const size_t n = size_t(std::min<int64_t>(count - first, int64_t(kUsersPerChunk)));
    const uint64_t at = uint64_t(first) * kUserRecordSize;
    if (why = users.ReadExactly(at, chunk.data(), n * kUserRecordSize); !why) return why;
    for (size_t i = 0; i < n; ++i)
      for (int record : records)
        if (record >= 0 && record < kMaxQuestions)
          PutU16(chunk.data() + i * kUserRecordSize + kAnswersOffset + 2 * size_t(record), 0);
    if (why = (*fresh)->WriteExactly(at, chunk.data(), n * kUserRecordSize); !why) return why;
  }
  return (*fresh)->Sync();
}

// Removes the new files of a pass that failed before its commit.
void Discard() {
  for (const char* name : {kNewQuestionFile, kNewUserFile, kNewNetFile})
    if (kit::CurrentFiles().IsRegularFile(name)) kit::CurrentFiles().Remove(name).IgnoreError();
}

}  // namespace

int Import(const NetSetup& setup) {
  if (!FinishInterruptedPack()) return 1;
  HeldBoard board;
  if (!HoldBoard(true, &board)) return 1;
  net::BoardFiles& files = board.files;
  const std::string netBefore = FormatNetState(files.net);

  if (files.net.base != setup.base) {
    // Another base, or the first read: its numbers are not those of the old one.
    files.net.base = setup.base;
    files.net.lastRead = 0;
  }
  const int64_t now = kit::CurrentClock().NowSeconds();
  Tally tally;
  bool renewed = false;
  for (;;) {
    net::JamRead read;
    kit::Status why = net::ReadJamSince(setup.base, files.net.lastRead, kMessagesPerRead, kBaseWaitMs, &read);
    if (why.IsMissing()) {
      // The tosser makes the base with the area's first message.
      if (files.net.lastRead == 0) Say("import: no message base " + setup.base + " yet");
      break;
    }
    if (!why) {
      if (why.IsBusy())
        Complain("the message base " + setup.base + " stayed held for " + std::to_string(kBaseWaitMs / 1000) +
                 " seconds; nothing imported");
      else
        Complain("unable to read the message base " + setup.base + ": " + why.ToString() + "; nothing imported");
      return 1;
    }
    if (read.highest < files.net.lastRead && !renewed) {
      // The base was made anew (its numbers start again): read it from the start.
      renewed = true;
      files.net.lastRead = 0;
      continue;
    }
    for (const std::string& line : read.skipped) {
      ++tally.skipped;
      Complain("in " + setup.base + ": " + line);
    }
    for (const net::JamMessage& message : read.messages) {
      ++tally.read;
      Take(setup, message, now, &files, &tally);
    }
    if (read.last <= files.net.lastRead) break;
    files.net.lastRead = read.last;
  }
  net::PlaceWaiting(files);

  const std::vector<uint8_t> questions = EncodeQuestions(board);
  const bool recordsChanged = !std::equal(questions.begin(), questions.end() - long(board.extra.size()),
                                          board.original.begin(), board.original.end()) ||
                              questions.size() - board.extra.size() != board.original.size();
  const bool netChanged = FormatNetState(files.net) != netBefore;
  const std::string summary = "import: " + std::to_string(tally.read) + " messages read, " +
                              std::to_string(tally.taken) + " taken, " + std::to_string(tally.skipped) +
                              " skipped; read up to " + std::to_string(files.net.lastRead);

  if (!recordsChanged && files.clearAnswers.empty()) {
    if (netChanged) {
      if (kit::Status why = WriteNetFile(files.net); !why) {
        Complain("unable to write " + DataFilePath(kNetFile) + ": " + why.ToString());
        return 1;
      }
    }
    Say(summary);
    return 0;
  }

  // The new files stay open, and so held, until they are renamed into place: a
  // door that opens a data file meanwhile finds it held and waits for the end.
  std::unique_ptr<kit::File> users, freshQuestions, freshUsers;
  kit::Status why;
  auto fail = [&](const std::string& what) {
    freshQuestions.reset();
    freshUsers.reset();
    Discard();
    Complain(what + ": " + why.ToString() + "; nothing imported");
    return 1;
  };
  if (!files.clearAnswers.empty()) {
    users = OpenShared(kUserFile, kit::OpenMode::kRead, &why);
    if (!users && !why.IsMissing()) return fail("unable to open " + DataFilePath(kUserFile));
  }
  freshQuestions = OpenShared(kNewQuestionFile, kit::OpenMode::kCreate, &why);
  if (!freshQuestions || !(why = freshQuestions->WriteExactly(0, questions.data(), questions.size())) ||
      !(why = freshQuestions->Sync()))
    return fail("unable to write " + DataFilePath(kNewQuestionFile));
  if (users && !(why = WriteClearedUsers(*users, files.clearAnswers, &freshUsers)))
    return fail("unable to write " + DataFilePath(kNewUserFile));
  if (!(why = WriteNewNetFile(files.net))) return fail("unable to write " + DataFilePath(kNewNetFile));
  if (!(why = CommitNewFiles(users != nullptr, true))) {
    freshQuestions.reset();
    freshUsers.reset();
    // Without the marker nothing was renamed; with it, the next start finishes.
    if (!kit::CurrentFiles().IsRegularFile(kPackCommitFile)) Discard();
    Complain("unable to put the imported files in place: " + why.ToString());
    return 1;
  }
  files.clearAnswers.clear();
  Say(summary);
  return 0;
}

}  // namespace netprog
