// qstconv: brings a question file of an older release to the current format by
// clearing the forced-question flag in every whole record, in place. It takes no
// arguments but --help and --version and works on BALLOTRA.QST in the current
// directory.
//
// Exit status: 0 when every record was rewritten, 1 when the file did not open (or
// a door holds it), or a record could not be read back or written, 2 for any other
// argument.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "doorkit/posix/platform_posix.h"
#include "records/records.h"

namespace {

constexpr char kFileName[] = "BALLOTRA.QST";

// The Files and Process facets of the POSIX platform, and nothing of the kit:
// the tool reads no configuration and starts no session.
kit::PosixFiles files;
kit::PosixProcess process(nullptr);

void Print(const char* text) { process.WriteOutput(text).IgnoreError(); }

// The fixed texts stay as they are on standard output; the cause goes beside them.
void Explain(const kit::Status& status) { process.WriteError("qstconv: " + status.ToString() + "\n").IgnoreError(); }

constexpr char kUsage[] =
    "Usage: qstconv\n"
    "Run in the door's directory while no door runs: upgrades BALLOTRA.QST of a 2.x\n"
    "release before 2.8 in place by clearing the forced-question flag of every record.\n"
    "Exit status: 0 done, 1 the file is missing, held by a door, or not rewritten,\n"
    "2 an argument other than these two (the file untouched).\n"
    "  --help          this text\n"
    "  --version       the version\n";
constexpr int kUsageError = 2;

const char* HelpOrVersion(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) return kUsage;
    if (std::strcmp(argv[i], "--version") == 0) return "qstconv (ballotra) " BALLOTRA_VERSION "\n";
  }
  return nullptr;
}

// Only the exact words: a near miss such as --hel must not convert the file of a
// sysop who meant to ask first.
int UsageError(const char* argument) {
  std::string shown;
  for (char c : std::string(argument))
    if (uint8_t(c) >= 32 && c != 127) shown += c;  // no terminal control from the command line
  process.WriteError("qstconv: unknown argument " + shown + "\nUsage: qstconv [--help | --version]\n").IgnoreError();
  return kUsageError;
}

}  // namespace

int main(int argc, char** argv) {
  // Before the file is opened, so asking never converts anything.
  if (const char* text = HelpOrVersion(argc, argv)) return process.WriteOutput(text) ? 0 : 1;
  if (argc > 1) return UsageError(argv[1]);
  Print("\n\rBaLlOtRa Conversion program from v2.x to v2.8 question file\nWorking ...");
  // The door's own hold, tried once: a door that holds the file (or a pack that
  // renames a new one over it meanwhile) makes it busy, and the tool does not wait.
  std::unique_ptr<kit::File> file;
  if (kit::Status opened = files.OpenLocked(kFileName, kit::OpenMode::kReadWrite, &file); !opened) {
    Print("\n\nERROR! BALLOTRA.QST file not found or is locked!\n");
    Explain(opened);
    return 1;
  }
  // A trailing partial record is neither read nor changed.
  kit::Status status;
  uint8_t record[kQuestionRecordSize];
  for (uint64_t offset = 0;; offset += kQuestionRecordSize) {
    size_t got = 0;
    status = file->ReadAt(offset, record, sizeof record, &got);
    if (!status || got != sizeof record) break;
    if (!(record[kFlagsOffset] & kForcedQuestion)) continue;  // already clear: nothing to write
    record[kFlagsOffset] &= uint8_t(~kForcedQuestion);
    status = file->WriteAt(offset, record, sizeof record);
    if (!status) break;
  }
  // Claiming success for data that never reached the disk would be worse than
  // saying nothing, so a failed write or sync is reported.
  if (status) status = file->Sync();
  file.reset();
  if (!status) {
    Print("\n\nERROR! BALLOTRA.QST could not be rewritten completely!\n");
    Explain(status);
    return 1;
  }
  Print("\n\nDone!\n");
  return 0;
}
