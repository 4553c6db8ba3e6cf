// The maintenance pass over arbitrary data files, with an optional failing call:
// afterwards (and after the repair every start runs) the two files must be both as
// they were or both what a plain model of the pass makes of them, and nothing else
// may be left in the directory.
//
// Input: DeleteAfter (4 bytes), the clock (4), the question file's length (2), the
// failing call (1, 0: none), whether the failure sticks (1), then the question
// file and the user file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/state.h"
#include "doorkit/kit.h"
#include "records/records.h"
#include "store/pack.h"
#include "testing/fake_platform.h"

namespace {

uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

struct Files {
  std::string questions, users;
  bool operator==(const Files&) const = default;
};

// The pass as plainly as it can be written, record by record.
Files Model(const Files& in, int32_t deleteAfter, int32_t now) {
  size_t records = in.questions.size() / 610;
  size_t former = records < 400 ? records : 400;
  std::vector<bool> marked(400, false);
  bool any = false;
  for (size_t i = 0; i < former; ++i) {
    const uint8_t* r = reinterpret_cast<const uint8_t*>(in.questions.data()) + i * 610;
    int32_t age = int32_t(uint32_t(now) - Le32(r + 606));
    bool old = deleteAfter != 0 && !(r[569] & 0x20) && age > deleteAfter;
    marked[i] = (r[569] & 0x04) || old;
    any = any || marked[i];
  }
  if (!any) return in;
  Files out;
  for (size_t i = 0; i < records; ++i)
    if (i >= 400 || !marked[i]) out.questions += in.questions.substr(i * 610, 610);
  for (size_t at = 0; at + 836 <= in.users.size(); at += 836) {
    std::string u = in.users.substr(at, 836);
    std::vector<std::string> entries;
    for (int q = 0; q < 400; ++q)
      if (!marked[q]) entries.push_back(u.substr(36 + 2 * q, 2));
    while (entries.size() < 400) entries.push_back(std::string(2, '\0'));
    std::string packed = u.substr(0, 36);
    bool answered = false;
    for (size_t q = 0; q < 400; ++q) {
      packed += entries[q];
      if (q < former && entries[q] != std::string(2, '\0')) answered = true;
    }
    if (u[0] != 0 && answered) out.users += packed;
  }
  return out;
}

kit::FakePlatform& Fake() {
  static kit::FakePlatform* fake = new kit::FakePlatform;
  return *fake;
}

std::string Read(const char* name) {
  std::ifstream in(Fake().PathOf(name), std::ios::binary);
  Check(bool(in));
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 12) return 0;
  kit::FakePlatform& fake = Fake();
  kit::ResetKitState();
  kitControl.initialised = true;
  votingSettings = VotingSettings{};
  int32_t deleteAfter = int32_t(Le32(data) & 0x7FFFFFFF);  // the settings never hold a negative age
  int32_t now = int32_t(Le32(data + 4));
  size_t questionLength = size_t(data[8] | data[9] << 8);
  int failAt = data[10];
  bool sticky = data[11] & 1;
  data += 12;
  size -= 12;
  if (questionLength > size) questionLength = size;
  Files before{std::string(reinterpret_cast<const char*>(data), questionLength),
               std::string(reinterpret_cast<const char*>(data) + questionLength, size - questionLength)};

  for (auto& entry : std::filesystem::directory_iterator(fake.Dir())) std::filesystem::remove(entry.path());
  fake.PutFile("BALLOTRA.QST", before.questions);
  fake.PutFile("BALLOTRA.USR", before.users);
  votingSettings.DeleteAfter = deleteAfter;
  fake.SetNow(uint32_t(now));

  fake.FailNth(failAt, kit::IoKind::kAny, sticky);
  PackFiles();
  bool hit = fake.FaultHit();
  fake.FailNth(0);
  Check(FinishInterruptedPack());
  fake.TakeConsoleOutput();
  fake.TakeLineOutput();

  size_t files = 0;
  for (auto& entry : std::filesystem::directory_iterator(fake.Dir())) {
    std::string name = entry.path().filename().string();
    Check(name == "BALLOTRA.QST" || name == "BALLOTRA.USR");
    ++files;
  }
  Check(files == 2);
  Files after{Read("BALLOTRA.QST"), Read("BALLOTRA.USR")};
  Files expected = Model(before, deleteAfter, now);
  Check(after == expected || (hit && after == before));
  return 0;
}
