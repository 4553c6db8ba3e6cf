// ballotra-report: the results of the door's questions for bulletins, web pages
// and scripts, made from BALLOTRA.QST with the door's own holds and drawing code.
// Exit status: 0 done, 1 a data file or the output could not be used, 2 a usage
// error.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/settings.h"
#include "common/state.h"
#include "doorkit/kit.h"
#include "doorkit/posix/platform_posix.h"
#include "report/capture_platform.h"
#include "report/formats.h"
#include "report/report.h"
#include "store/pack.h"
#include "store/record_access.h"

namespace {

constexpr char kUsage[] =
    "Usage: ballotra-report [options]\n"
    "Run in the door's directory (or name it with --dir): writes the results of the\n"
    "door's questions from BALLOTRA.QST, as BALLOTRA.CFG there has the door show them.\n"
    "  --format F      ans (default): the door's results screens with ANSI colour, CP437\n"
    "                  asc: the same without colour; utf8: asc in UTF-8, LF line ends\n"
    "                  html, json, csv: a web page, data for scripts\n"
    "  --question N    only question N (1 is the first in the file)\n"
    "  --voted-only    leave out questions nobody has voted on\n"
    "  --bom           with --format csv: begin with a UTF-8 byte-order mark, for spreadsheets\n"
    "  --output FILE   write FILE in one step (a new file renamed over it), not standard output\n"
    "  --dir DIR       the door's directory, in place of the current one\n"
    "  --check         check both data files and tell what is damaged; writes nothing\n"
    "  --backup DIR    copy both data files into DIR, read under the door's holds\n"
    "  --help          this text\n"
    "  --version       the version\n"
    "Exit status: 0 done (--check: the files are sound), 1 a data file or the output\n"
    "could not be used (--check: damaged), 2 a usage error.\n";

constexpr char kProgram[] = "ballotra-report";

enum class Format { kAns, kAsc, kUtf8, kHtml, kJson, kCsv };

struct Options {
  Format format = Format::kAns;
  report::Selection selection;
  std::string output;
  std::string dir;
  bool check = false;
  std::string backup;
  bool bom = false;
};

// The program's own texts go straight to the POSIX process: the kit's facets are
// the report's capture, whose standard output is standard error.
kit::Process& Own() {
  static kit::PosixProcess process(nullptr);
  return process;
}

void Complain(const std::string& message) {
  Own().WriteError(std::string(kProgram) + ": " + message + "\n").IgnoreError();
}

bool ParseFormat(std::string_view name, Format* format) {
  static constexpr struct {
    const char* name;
    Format format;
  } kFormats[] = {{"ans", Format::kAns},   {"asc", Format::kAsc},   {"utf8", Format::kUtf8},
                  {"html", Format::kHtml}, {"json", Format::kJson}, {"csv", Format::kCsv}};
  for (const auto& f : kFormats) {
    if (name == f.name) {
      *format = f.format;
      return true;
    }
  }
  return false;
}

// 1 to 400, digits only.
bool ParseQuestion(std::string_view text, int* number) {
  if (text.empty() || text.size() > 3) return false;
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n < 1 || n > kMaxQuestions) return false;
  *number = n;
  return true;
}

// Options as --name VALUE or --name=VALUE. False after saying what is wrong.
bool ParseOptions(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    std::string_view name = arg, value;
    bool hasValue = false;
    if (size_t eq = arg.find('='); arg.substr(0, 2) == "--" && eq != arg.npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      hasValue = true;
    }
    auto takeValue = [&]() {
      if (hasValue) return true;
      if (i + 1 >= argc) {
        Complain(std::string(name) + " needs a value");
        return false;
      }
      value = argv[++i];
      return true;
    };
    if (name == "--format") {
      if (!takeValue()) return false;
      if (!ParseFormat(value, &o->format)) {
        Complain("unknown format " + std::string(value) + " (ans, asc, utf8, html, json or csv)");
        return false;
      }
    } else if (name == "--question") {
      if (!takeValue()) return false;
      if (!ParseQuestion(value, &o->selection.question)) {
        Complain("--question takes a question number from 1 to 400, not " + std::string(value));
        return false;
      }
    } else if (name == "--backup") {
      if (!takeValue()) return false;
      if (value.empty()) {
        Complain("--backup needs a value");
        return false;
      }
      o->backup = value;
    } else if (name == "--output" || name == "--dir") {
      if (!takeValue()) return false;
      if (value.empty()) {
        Complain(std::string(name) + " needs a value");
        return false;
      }
      (name == "--output" ? o->output : o->dir) = value;
    } else if (name == "--voted-only" && !hasValue) {
      o->selection.votedOnly = true;
    } else if (name == "--check" && !hasValue) {
      o->check = true;
    } else if (name == "--bom" && !hasValue) {
      o->bom = true;
    } else {
      Complain("unknown option " + std::string(arg) + " (--help lists them)");
      return false;
    }
  }
  // The mark is for spreadsheets: a terminal would show it as three characters of
  // code page 437, and JSON must not begin with one.
  if (o->bom && o->format != Format::kCsv) {
    Complain("--bom is only for --format csv");
    return false;
  }
  return true;
}

const char* HelpOrVersion(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) return kUsage;
    if (std::strcmp(argv[i], "--version") == 0) return "ballotra-report (ballotra) " BALLOTRA_VERSION "\n";
  }
  return nullptr;
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return upper(x) == upper(y); });
}

// A file the door keeps, as a directory and a name in it.
struct Kept {
  std::string directory, name;
};

// The door's files: where it starts, its configuration, drop files and log; where
// DoorDir moves it, its data files and the lockout list. Both directories are
// looked at for every name, since without DoorDir they are one.
std::vector<Kept> KeptFiles(const std::string& startDirectory, const std::string& doorDirectory) {
  std::vector<std::string> names = {kQuestionFile,    kUserFile,       kTempFile,
                                    kNewQuestionFile, kNewUserFile,    kPackCommitFile,
                                    kLockoutFile,     kConfigFileName, kitControl.configFileName};
  for (const std::string& name : KitDropFileNames()) names.push_back(name);
  std::vector<Kept> kept;
  for (const std::string& directory : {startDirectory, doorDirectory})
    for (const std::string& name : names) kept.push_back({directory, name});
  // The log: LogFileName, else the name the door's -LOG gives it, from where it starts.
  std::string log = kitControl.logFileName[0] != '\0' ? kitControl.logFileName : "BALLOTRA.LOG";
  if (log[0] != '/') log = startDirectory + "/" + log;
  const size_t slash = log.rfind('/');
  kept.push_back({slash == 0 ? "/" : log.substr(0, slash), log.substr(slash + 1)});
  return kept;
}

// Refuses an output that is, or would become, a file the door keeps: the same
// file (whatever its spelling: case, ./, symbolic or hard links), or a name the
// door would take for one of its own in one of its directories. A report there
// would replace the callers' answers or the door's setup with a page.
kit::Status RefuseKeptFile(const std::string& output, const std::string& startDirectory,
                           const std::string& doorDirectory) {
  kit::Files& files = kit::CurrentFiles();
  const kit::Status refused = kit::Status::Refused(output, "a file the door keeps");
  const size_t slash = output.rfind('/');
  const std::string base = output.substr(slash + 1);
  kit::FileId target, folder;
  const bool there = files.IdentifyFile(output.c_str(), &target).ok();
  const bool folderThere = files.IdentifyFile(slash == 0 ? "/" : output.substr(0, slash).c_str(), &folder).ok();
  for (const Kept& kept : KeptFiles(startDirectory, doorDirectory)) {
    kit::FileId directory, id;
    if (!files.IdentifyFile(kept.directory.c_str(), &directory)) continue;
    if (folderThere && directory == folder && SameNameIgnoringCase(base, kept.name)) return refused;
    if (!there) continue;
    for (const std::string& spelling :
         {kept.name, files.FindFileIgnoringCase(kept.directory.c_str(), kept.name.c_str())})
      if (!spelling.empty() && files.IdentifyFile((kept.directory + "/" + spelling).c_str(), &id) && id == target)
        return refused;
  }
  // The console sockets, one a node: no file can take their place.
  kit::FileId id;
  if (const size_t digits = base.find_first_of("0123456789");
      digits != std::string::npos && folderThere && base == KitConsoleSocketName(std::atoi(base.c_str() + digits)))
    for (const std::string& directory : {startDirectory, doorDirectory})
      if (files.IdentifyFile(directory.c_str(), &id) && id == folder) return refused;
  return kit::Status();
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything is read, so asking never touches a file.
  if (const char* text = HelpOrVersion(argc, argv)) return Own().WriteOutput(text) ? 0 : 1;
  Options options;
  if (!ParseOptions(argc, argv, &options)) return 2;

  // No console: the terminal the report is run from keeps its modes.
  kit::PosixPlatform posix(kit::ConsoleSetup{-1, -1, 0});
  report::CapturePlatform platform(posix);
  kit::InstallPlatform(platform.Facets());
  kit::Process& process = kit::CurrentProcess();

  // --output and --backup name a place from where the report was started, --dir or not.
  std::string output = options.output, backup = options.backup;
  for (std::string* place : {&output, &backup}) {
    if (place->empty() || (*place)[0] == '/') continue;
    std::string here = process.CurrentDirectory();
    if (here.empty()) {
      Complain("cannot tell where the report was started, for " + *place + "; give it a full path");
      return 1;
    }
    *place = here + "/" + *place;
  }
  if (!options.dir.empty()) {
    if (kit::Status entered = process.ChangeDirectory(options.dir.c_str()); !entered) {
      Complain("cannot enter the directory " + options.dir + ": " + entered.Reason());
      return 1;
    }
  }
  const std::string startDirectory = process.CurrentDirectory().empty() ? "." : process.CurrentDirectory();
  StartKitBesideTheDoor(kProgram);

  if (!backup.empty()) {
    // Copies over the door's own files would be no backup at all.
    kit::FileId there, here;
    if (kit::CurrentFiles().IdentifyFile(backup.c_str(), &there) && kit::CurrentFiles().IdentifyFile(".", &here) &&
        there == here) {
      Complain("unable to back up into " + options.backup + ": the door's own directory");
      return 1;
    }
    std::string lines;
    if (kit::Status copied = report::BackupDataFiles(backup, &lines); !copied) {
      if (copied.IsBusy())
        Complain(copied.Subject() + " stayed held by a door for " + std::to_string(kOpenWaitSeconds) + " seconds");
      else
        Complain("unable to back up into " + options.backup + ": " + copied.ToString());
      return 1;
    }
    return Own().WriteOutput(lines) ? 0 : 1;
  }

  if (options.check) {
    std::string lines;
    int status = report::CheckDataFiles(&lines);
    if (!Own().WriteOutput(lines)) return 1;
    return status;
  }

  std::vector<report::ReportQuestion> records;
  std::string netTrouble;
  if (kit::Status read = report::ReadQuestionFile(&records, &netTrouble); !read) {
    if (read.IsMissing())
      Complain(std::string("no ") + kQuestionFile + " in " + process.CurrentDirectory());
    else if (read.IsBusy())
      Complain(std::string(kQuestionFile) + " stayed held by a door for " + std::to_string(kOpenWaitSeconds) +
               " seconds");
    else
      Complain(std::string("unable to read ") + kQuestionFile + ": " + read.Reason());
    return 1;
  }
  // The results stand without the network's facts: they are in the question file.
  if (!netTrouble.empty()) Complain(netTrouble + "; network questions are shown as local ones");
  report::ReportInput input;
  input.generated = std::time_t(kit::CurrentClock().NowSeconds());
  input.systemName = kitControl.systemName;
  input.questions = report::ChooseQuestions(records, options.selection);
  if (options.selection.question != 0 && input.questions.empty()) {
    Complain("question " + std::to_string(options.selection.question) + " is not in " + kQuestionFile +
             " (or is deleted, or nobody voted on it and --voted-only was given)");
    return 1;
  }

  std::string bytes;
  switch (options.format) {
    case Format::kAns:
      bytes = report::RenderScreens(input.questions, report::ScreenForm::kAnsi, platform);
      break;
    case Format::kAsc:
      bytes = report::RenderScreens(input.questions, report::ScreenForm::kPlain, platform);
      break;
    case Format::kUtf8:
      bytes = report::RenderScreens(input.questions, report::ScreenForm::kPlainUtf8, platform);
      break;
    case Format::kHtml:
      bytes = report::RenderHtml(input);
      break;
    case Format::kJson:
      bytes = report::RenderJson(input);
      break;
    case Format::kCsv:
      bytes = report::RenderCsv(input, options.bom);
      break;
  }

  if (!output.empty()) {
    if (kit::Status refused = RefuseKeptFile(output, startDirectory, process.CurrentDirectory()); !refused) {
      Complain("unable to write " + options.output + ": " + refused.Reason());
      return 1;
    }
    // A report killed before its rename left its new file beside the output; one
    // that cannot go does not stop this report.
    kit::CurrentFiles().RemoveStaleTemporaries(output.c_str()).IgnoreError();
  }
  if (output.empty()) {
    if (kit::Status written = Own().WriteOutput(bytes); !written) {
      Complain("unable to write the standard output: " + written.Reason());
      return 1;
    }
  } else if (kit::Status published = kit::CurrentFiles().PublishFile(output.c_str(), bytes); !published) {
    Complain("unable to write " + options.output + ": " + published.Reason());
    return 1;
  }
  return 0;
}
