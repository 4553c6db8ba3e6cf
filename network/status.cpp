// status: what BALLOTRA.NET knows, for the sysop, read under the question file's
// hold as the other commands read it. Changes nothing.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "doorkit/platform/platform.h"
#include "network/address.h"
#include "network/message.h"
#include "network/net_program.h"
#include "network/sync.h"
#include "store/net_file.h"
#include "store/pack.h"

namespace netprog {

namespace {

// Unix seconds as "YYYY-MM-DD HH:MM UTC" (civil from days, proleptic Gregorian).
std::string UtcTime(int64_t seconds) {
  int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  const int64_t rest = seconds - days * 86400;
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned doe = unsigned(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned day = doy - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = int64_t(yoe) + era * 400 + (month <= 2);
  char text[40];
  std::snprintf(text, sizeof text, "%04lld-%02u-%02u %02d:%02d UTC", static_cast<long long>(year), month, day,
                int(rest / 3600), int(rest / 60 % 60));
  return text;
}

const char* StateName(NetQuestionState state) {
  switch (state) {
    case NetQuestionState::kLive:
      return "live";
    case NetQuestionState::kWaiting:
      return "waiting for room";
    case NetQuestionState::kDeleted:
      return "deleted by its origin";
    case NetQuestionState::kDropped:
      return "dropped here";
  }
  return "?";
}

std::string Where(const NetQuestion& question) {
  if (question.state == NetQuestionState::kLive) return "record " + std::to_string(question.record + 1);
  return StateName(question.state);
}

std::string News(const net::PollMessage& poll) {
  switch (poll.kind) {
    case net::PollKind::kQuestion:
      return poll.gid + ": the question, version " + std::to_string(poll.version);
    case net::PollKind::kDelete:
      return poll.gid + ": its deletion";
    case net::PollKind::kReset:
      return poll.gid + ": its reset, epoch " + std::to_string(poll.epoch);
    case net::PollKind::kTally:
      return poll.gid + ": this board's tally, " + std::to_string(poll.tally.voters) + " voters, version " +
             std::to_string(poll.tally.version);
  }
  return poll.gid;
}

}  // namespace

int Status(const NetSetup& setup) {
  if (!FinishInterruptedPack()) return 1;
  HeldBoard board;
  if (!HoldBoard(false, "nothing shown", &board)) return 1;
  board.questions.reset();  // all is read: the doors need not wait for the printing
  const NetState& net = board.files.net;

  const std::string address = net::FormatAddress(setup.board.address);
  Say("board " + address + " \"" + setup.board.name + "\", area " + setup.area);
  if (!net.board.empty() && net.board != address)
    Say("BALLOTRA.NET is of board " + net.board + ": import and export refuse it until NetworkAddress is " + net.board +
        " again");
  if (net.base == setup.base)
    Say("read position: message " + std::to_string(net.lastRead) + " of " + setup.base);
  else if (net.base.empty())
    Say("read position: nothing read yet of " + setup.base);
  else
    Say("read position: nothing read yet of " + setup.base + " (the last read was of " + net.base + ")");

  Say("network questions: " + std::to_string(net.questions.size()));
  for (const NetQuestion& q : net.questions) {
    std::string text = q.content.text;
    if (q.state == NetQuestionState::kLive && q.record >= 0 && size_t(q.record) < board.files.questions.size())
      text = board.files.questions[size_t(q.record)].Text;
    Say("  " + q.gid + "  " + Where(q) + "  \"" + text + "\"  version " + std::to_string(q.version) + ", epoch " +
        std::to_string(q.epoch) + ", tallies of " + std::to_string(q.tallies.size()) +
        (q.tallies.size() == 1 ? " other board" : " other boards"));
  }

  Say("boards heard from: " + std::to_string(net.boards.size()));
  for (const auto& [address, heard] : net.boards)
    Say("  " + address + "  \"" + heard.name + "\"  last heard " + UtcTime(heard.lastHeard));

  // What an export now would send, from a copy: nothing here is noted as sent.
  net::BoardFiles copy = board.files;
  std::vector<net::PollMessage> news = net::CollectNews(copy, setup.board, kit::CurrentClock().NowSeconds());
  Say("waiting to be sent: " + std::to_string(news.size()));
  for (const net::PollMessage& poll : news) Say("  " + News(poll));
  return 0;
}

}  // namespace netprog
