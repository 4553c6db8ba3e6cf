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

// One of ours: the machine part's lines start so; any other message of the area
// is people talking, none of our business.
bool IsOurs(const net::JamMessage& message) {
  return std::any_of(message.kludges.begin(), message.kludges.end(), [](const std::string& line) {
    return line.starts_with("BALLOTRA:") || line.starts_with("BALLOTRA-");
  });
}

struct Tally {
  size_t read = 0, taken = 0, skipped = 0;
};

// One message into the files; a message that is not taken gets its line. *poll is
// the one parsed before, reused for its memory.
void Take(const NetSetup& setup, const net::JamMessage& message, int64_t now, net::BoardFiles* files,
          net::PollMessage* poll, Tally* tally) {
  if (!IsOurs(message)) return;
  auto skip = [&](const std::string& why) {
    ++tally->skipped;
    Complain("message " + std::to_string(message.number) + " of " + setup.base + " skipped: " + why);
  };
  std::string why;
  if (!net::ParseMachineLines(message.kludges, setup.key, poll, &why)) return skip(why);
  // The MSGID is the tosser's word for who sent it: a board may only speak for itself.
  std::optional<net::Address> sender = net::MsgidAddress(message.msgid);
  if (!sender) return skip("its MSGID \"" + message.msgid + "\" is not \"<address> <8 hex digits>\"");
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

}  // namespace

int Import(const NetSetup& setup, HeldBoard& board) {
  if (!HoldForChange("nothing imported", &board)) return 1;
  net::BoardFiles& files = board.files;
  if (!OwnBoard(setup, files.net, "nothing imported")) return 1;

  if (files.net.base != setup.base) {
    // Another base, or the first read: its numbers are not those of the old one.
    files.net.base = setup.base;
    files.net.lastRead = 0;
  }
  const int64_t now = kit::CurrentClock().NowSeconds();
  Tally tally;
  bool renewed = false;
  net::JamRead read;
  net::PollMessage poll;
  for (;;) {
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
      Take(setup, message, now, &files, &poll, &tally);
    }
    if (read.last <= files.net.lastRead) break;
    files.net.lastRead = read.last;
  }
  net::PlaceWaiting(files);

  const std::string summary = "import: " + std::to_string(tally.read) + (tally.read == 1 ? " message" : " messages") +
                              " read, " + std::to_string(tally.taken) + " taken, " + std::to_string(tally.skipped) +
                              " skipped; read up to " + std::to_string(files.net.lastRead);
  if (!WriteBack(board, "nothing imported")) return 1;
  Say(summary);
  return 0;
}

}  // namespace netprog
