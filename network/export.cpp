// export: what this board has to tell the network, as one packet for the tosser.
// The packet is in place before BALLOTRA.NET notes it as sent: a kill between the
// two sends the same versions again, which every board takes as nothing new, and
// under the same MSGIDs, which the tosser's dupe ring drops.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "doorkit/kit.h"
#include "network/address.h"
#include "network/message.h"
#include "network/net_program.h"
#include "network/packet.h"
#include "network/sync.h"
#include "store/net_file.h"
#include "store/pack.h"
#include "store/record_access.h"

namespace netprog {

namespace {

// The MSGID's serial: the same for the same news (so a message sent again is a
// dupe), different for any other (FNV-1a over the machine part but its MAC, and
// the board).
uint32_t Serial(const std::vector<std::string>& lines, const std::string& board) {
  uint32_t hash = 2166136261u;
  auto mix = [&](std::string_view text) {
    for (unsigned char c : text) hash = (hash ^ c) * 16777619u;
    hash = (hash ^ '\n') * 16777619u;
  };
  mix(board);
  for (const std::string& line : lines)
    if (!line.starts_with("BALLOTRA-MAC:")) mix(line);
  return hash;
}

std::string Hex8(uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

// FTS-4008's offset: [-]hhmm, no sign east of UTC.
std::string Tzutc(int offsetSeconds) {
  const int minutes = (offsetSeconds < 0 ? -offsetSeconds : offsetSeconds) / 60;
  char text[16];
  std::snprintf(text, sizeof text, "%s%02d%02d", offsetSeconds < 0 ? "-" : "", minutes / 60, minutes % 60);
  return text;
}

std::string Cut(const std::string& text, size_t most) { return text.size() > most ? text.substr(0, most) : text; }

std::string SenderName(const NetSetup& setup) {
  return Cut(setup.board.name.empty() ? std::string(kitControl.systemName) : setup.board.name, net::kBoardNameLength);
}

net::EchoMessage EchoOf(const NetSetup& setup, const net::PollMessage& poll, int64_t now, const std::string& tzutc) {
  net::EchoMessage echo;
  echo.area = setup.area;
  echo.from = SenderName(setup);
  echo.to = "All";
  echo.subject = net::Subject(poll);
  echo.written = now;
  const std::string address = net::FormatAddress(setup.board.address);
  std::vector<std::string> machine = net::MachineLines(poll, setup.key);
  echo.kludges = {"MSGID: " + address + " " + Hex8(Serial(machine, address)),
                  std::string("PID: ballotra ") + BALLOTRA_VERSION, "CHRS: CP437 2", "TZUTC: " + tzutc};
  echo.kludges.insert(echo.kludges.end(), machine.begin(), machine.end());
  echo.body = net::Body(poll);
  echo.origin = SenderName(setup);
  return echo;
}

}  // namespace

int Export(const NetSetup& setup, HeldBoard& board) {
  if (!HoldForChange("nothing sent", &board)) return 1;
  if (!OwnBoard(setup, board.files.net, "nothing sent")) return 1;
  // The wall clock's seconds (NowMs is monotonic, for timers); the packet's name
  // takes the milliseconds of the monotonic one beside them.
  const int64_t now = kit::CurrentClock().NowSeconds();
  const int64_t nowMs = now * 1000 + kit::CurrentClock().NowMs() % 1000;
  std::vector<net::PollMessage> news = net::CollectNews(board.files, setup.board, now);
  if (news.empty()) {
    // Nothing to tell, though a question deleted before it was ever sent is now
    // noted as done with.
    if (!WriteBack(board, "nothing sent")) return 1;
    Say("export: nothing to send");
    return 0;
  }
  const std::string tzutc = Tzutc(LocalOffsetSeconds(now));
  std::vector<net::EchoMessage> messages;
  messages.reserve(news.size());
  for (const net::PollMessage& poll : news) messages.push_back(EchoOf(setup, poll, now, tzutc));
  const std::string bytes = net::BuildPacket(setup.board.address, now, messages);

  // A name nothing in the tosser's inbound has: a packet waiting there (ours of
  // the same moment, or another program's) is never replaced.
  std::string path;
  kit::Status written;
  for (uint32_t sequence = 0; sequence < net::kPacketSequences; ++sequence) {
    path = setup.outbound + "/" + net::PacketName(setup.board.address, nowMs, sequence);
    written = kit::CurrentFiles().PublishNewFile(path.c_str(), bytes);
    if (written.Errno() != EEXIST) break;
  }
  if (!written) {
    Complain("unable to write the packet " + path + ": " + written.Reason() + "; nothing sent");
    return 1;
  }
  // A change of the answer list at the origin is a reset, which zeroes the record
  // and its callers' answers: those are written with the note of what was sent.
  // The packet goes out all the same; after a failure the next export sends the
  // same news again.
  if (!WriteBack(board, "the next export sends the same again")) return 1;
  Say("export: " + std::to_string(messages.size()) + (messages.size() == 1 ? " message in " : " messages in ") + path);
  return 0;
}

}  // namespace netprog
