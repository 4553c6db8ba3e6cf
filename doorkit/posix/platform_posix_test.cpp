#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "doorkit/core/kit_internal.h"
#include "doorkit/kit.h"
#include "doorkit/posix/platform_posix.h"
#include "doorkit/terminal/screen_model.h"
#include "testing/file_size_limit.h"

namespace {

using kit::LineKind;
using kit::OpenMode;
using kit::PosixPlatform;

constexpr kit::ConsoleSetup kNoConsole{-1, -1, 0};

std::string TempDir() {
  std::string pattern = std::filesystem::temp_directory_path().string() + "/ballotra-posix-XXXXXX";
  if (!::mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp";
  return pattern;
}

void WriteFile(const std::string& path, const std::string& content) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, content.data(), content.size()), ssize_t(content.size()));
  ::close(fd);
}

std::string ReadAll(kit::File& file) {
  std::string s(size_t(file.SizeOrMinusOne()), '\0');
  size_t got = 0;
  EXPECT_TRUE(file.ReadAt(0, s.data(), s.size(), &got));
  s.resize(got);
  return s;
}

// Everything the peer can read within a short while.
std::string Drain(int fd, int ms = 200) {
  std::string out;
  char buffer[4096];
  struct pollfd p = {fd, POLLIN, 0};
  while (::poll(&p, 1, ms) > 0) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, size_t(n));
  }
  return out;
}

class PosixFiles : public ::testing::Test {
 protected:
  void SetUp() override { dir = TempDir(); }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string Path(const char* name) { return dir + "/" + name; }
  std::string dir;
  PosixPlatform platform{kNoConsole};
};

TEST_F(PosixFiles, OpenIsExclusiveWithinTheProcess) {
  std::string name = Path("BALLOTRA.QST");
  WriteFile(name, "data");
  std::unique_ptr<kit::File> first, second;
  ASSERT_EQ(platform.files().OpenLocked(name.c_str(), OpenMode::kRead, &first).code(), kit::Status::kOk);
  for (OpenMode mode : {OpenMode::kRead, OpenMode::kReadWrite, OpenMode::kAppend, OpenMode::kCreate})
    EXPECT_EQ(platform.files().OpenLocked(name.c_str(), mode, &second).code(), kit::Status::kBusy);
  EXPECT_EQ(ReadAll(*first), "data");  // the refused create truncated nothing
  first.reset();
  EXPECT_EQ(platform.files().OpenLocked(name.c_str(), OpenMode::kReadWrite, &second).code(), kit::Status::kOk);
}

TEST_F(PosixFiles, ModesAndMissingFiles) {
  std::string name = Path("F");
  std::unique_ptr<kit::File> f;
  EXPECT_EQ(platform.files().OpenLocked(name.c_str(), OpenMode::kRead, &f).code(), kit::Status::kMissing);
  EXPECT_EQ(platform.files().OpenLocked(name.c_str(), OpenMode::kReadWrite, &f).code(), kit::Status::kMissing);
  EXPECT_EQ(platform.files().OpenLocked(Path("none/F").c_str(), OpenMode::kCreate, &f).code(), kit::Status::kMissing);
  ASSERT_EQ(platform.files().OpenLocked(name.c_str(), OpenMode::kAppend, &f).code(), kit::Status::kOk);
  EXPECT_TRUE(f->WriteAt(0, "hello", 5));
  EXPECT_TRUE(f->Sync());
  f.reset();
  ASSERT_EQ(platform.files().OpenLocked(name.c_str(), OpenMode::kReadWrite, &f).code(), kit::Status::kOk);
  EXPECT_TRUE(f->WriteAt(5, " world", 6));
  EXPECT_TRUE(f->Truncate(8));
  EXPECT_EQ(ReadAll(*f), "hello wo");
  char buffer[8];
  size_t got = 0;
  EXPECT_TRUE(f->ReadAt(6, buffer, sizeof buffer, &got));
  EXPECT_EQ(got, 2u);  // short at the end
  f.reset();
  ASSERT_EQ(platform.files().OpenLocked(name.c_str(), OpenMode::kCreate, &f).code(), kit::Status::kOk);
  EXPECT_EQ(f->SizeOrMinusOne(), 0);
  f.reset();
  EXPECT_TRUE(platform.files().IsRegularFile(name.c_str()));
  EXPECT_FALSE(platform.files().IsRegularFile(dir.c_str()));
  EXPECT_TRUE(platform.files().Rename(name.c_str(), Path("G").c_str()));
  EXPECT_FALSE(platform.files().IsRegularFile(name.c_str()));
  EXPECT_TRUE(platform.files().SyncDirectory(dir.c_str()));
  EXPECT_TRUE(platform.files().Remove(Path("G").c_str()));
  EXPECT_FALSE(platform.files().Remove(Path("G").c_str()));
}

TEST_F(PosixFiles, SmallFileIsReadWholeUpToTheLimit) {
  std::string content;
  for (int i = 0; i < 10000; ++i) content += char('a' + i % 26);
  WriteFile(Path("DOOR.SYS"), content);
  struct Case {
    size_t limit;
    size_t expected;
  } cases[] = {{1 << 20, 10000}, {10000, 10000}, {4097, 4097}, {4096, 4096}, {1, 1}, {0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    std::string bytes = "left from before";
    ASSERT_TRUE(platform.files().ReadSmallFile(Path("DOOR.SYS").c_str(), c.limit, &bytes));
    EXPECT_EQ(bytes, content.substr(0, c.expected));
  }
  std::string bytes = "left from before";
  EXPECT_FALSE(platform.files().ReadSmallFile(Path("NONE").c_str(), 100, &bytes));
  EXPECT_EQ(bytes, "");
}

// A FIFO without a writer would block a plain open for ever, and one with a
// writer, or a device, could feed the door without end: all are refused at once.
TEST_F(PosixFiles, SmallFileRefusesAnythingButARegularFile) {
  std::string fifo = Path("DOOR.SYS"), fed = Path("DOOR32.SYS");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo(fed.c_str(), 0644), 0);
  int reader = ::open(fed.c_str(), O_RDONLY | O_NONBLOCK);
  int writer = ::open(fed.c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::write(writer, "COM1:\r\n", 7), 7);
  ::alarm(10);  // a blocking open ends the test binary instead of hanging it
  for (const std::string& name : {fifo, fed, dir, std::string("/dev/zero"), std::string("/dev/null")}) {
    SCOPED_TRACE(name);
    std::string bytes;
    EXPECT_FALSE(platform.files().ReadSmallFile(name.c_str(), 64, &bytes));
    EXPECT_TRUE(bytes.empty()) << bytes.size() << " bytes read";
  }
  ::alarm(0);
  ::close(writer);
  ::close(reader);
}

// The exact spelling wins; else the smallest name in byte order, whatever order
// the directory lists them in. Only regular files count.
TEST_F(PosixFiles, CaseIgnoringSearchPicksOneSpellingByOneRule) {
  for (const char* name : {"door.sys", "DOOR.SYS", "Door.Sys", "dOOR.SYS", "DoOr.sYs", "door.SYS"})
    WriteFile(Path(name), name);
  ::mkdir(Path("MENU.ANS").c_str(), 0755);
  WriteFile(Path("menu.ans"), "");
  struct Case {
    const char* name;
    const char* expected;
  } cases[] = {
      {"DOOR.SYS", "DOOR.SYS"}, {"door.sys", "door.sys"}, {"Door.Sys", "Door.Sys"},
      {"DOOR.sys", "DOOR.SYS"},  // no exact spelling: "DOOR.SYS" is the smallest of them
      {"MENU.ANS", "menu.ans"},  // the exact spelling is a directory
      {"DOOR.SY", ""},          {"sub/DOOR.SYS", ""},     {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform.files().FindFileIgnoringCase(dir.c_str(), c.name), c.expected) << c.name;

  // Only the odd spellings left.
  ::unlink(Path("DOOR.SYS").c_str());
  EXPECT_EQ(platform.files().FindFileIgnoringCase(dir.c_str(), "DOOR.SYS"), "DoOr.sYs");
  EXPECT_EQ(platform.files().FindFileIgnoringCase((dir + "/").c_str(), "DOOR.SYS"), "DoOr.sYs");
  for (const char* name : {"DoOr.sYs", "Door.Sys", "dOOR.SYS"}) ::unlink(Path(name).c_str());
  EXPECT_EQ(platform.files().FindFileIgnoringCase(dir.c_str(), "DOOR.SYS"), "door.SYS");
  EXPECT_EQ(platform.files().FindFileIgnoringCase(Path("none").c_str(), "DOOR.SYS"), "");
}

TEST_F(PosixFiles, WorkingDirectoryAndEnvironment) {
  const std::string home = platform.process().CurrentDirectory();
  ASSERT_FALSE(home.empty());
  EXPECT_EQ(std::filesystem::path(home), std::filesystem::current_path());
  WriteFile(Path("BALLOTRA.CFG"), "Node 2\n");
  ::mkdir(Path("sub").c_str(), 0755);
  ASSERT_TRUE(platform.process().ChangeDirectory(dir.c_str()));
  EXPECT_EQ(std::filesystem::path(platform.process().CurrentDirectory()), std::filesystem::canonical(dir));
  EXPECT_TRUE(platform.files().IsRegularFile("BALLOTRA.CFG"));  // relative names follow
  EXPECT_TRUE(platform.files().IsDirectory("sub"));
  EXPECT_FALSE(platform.files().IsDirectory("BALLOTRA.CFG"));
  EXPECT_EQ(platform.files().FindFileIgnoringCase("", "ballotra.cfg"), "BALLOTRA.CFG");
  EXPECT_TRUE(platform.process().ChangeDirectory("sub"));
  EXPECT_FALSE(platform.process().ChangeDirectory("missing"));
  EXPECT_FALSE(platform.process().ChangeDirectory(Path("BALLOTRA.CFG").c_str()));
  EXPECT_EQ(std::filesystem::path(platform.process().CurrentDirectory()), std::filesystem::canonical(dir + "/sub"));
  ASSERT_TRUE(platform.process().ChangeDirectory(home.c_str()));

  const char* variable = "BALLOTRA_PLATFORM_TEST";
  ::unsetenv(variable);
  EXPECT_EQ(platform.process().EnvironmentVariable(variable), std::nullopt);
  ::setenv(variable, "", 1);
  EXPECT_EQ(platform.process().EnvironmentVariable(variable), "");  // set, if empty
  ::setenv(variable, "/bbs/node 2", 1);
  EXPECT_EQ(platform.process().EnvironmentVariable(variable), "/bbs/node 2");
  ::unsetenv(variable);
}

// Run without the rights of root (in a child that drops them) when need be.
TEST_F(PosixFiles, LogAppendsAndRefusesWhatIsNoFile) {
  const std::string log = Path("BALLOTRA.LOG");
  EXPECT_TRUE(platform.files().AppendToLog(log.c_str(), "one\r\n"));
  EXPECT_TRUE(platform.files().AppendToLog(log.c_str(), "two\r\n"));
  std::unique_ptr<kit::File> file;
  ASSERT_EQ(platform.files().OpenLocked(log.c_str(), OpenMode::kRead, &file).code(), kit::Status::kOk);
  EXPECT_EQ(ReadAll(*file), "one\r\ntwo\r\n");
  file.reset();

  // A FIFO planted under the name, with or without a reader, must not hold the door.
  const std::string fifo = Path("FIFO.LOG");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  EXPECT_FALSE(platform.files().AppendToLog(fifo.c_str(), "x\r\n"));
  int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_FALSE(platform.files().AppendToLog(fifo.c_str(), "x\r\n"));
  EXPECT_EQ(Drain(reader, 50), "");
  ::close(reader);

  ASSERT_TRUE(std::filesystem::create_directory(Path("DIR.LOG")));
  EXPECT_FALSE(platform.files().AppendToLog(Path("DIR.LOG").c_str(), "x\r\n"));
  EXPECT_FALSE(platform.files().AppendToLog(Path("missing/X.LOG").c_str(), "x\r\n"));

  // A symbolic link at the name is not followed, to a file or to none.
  WriteFile(Path("precious"), "keep");
  ASSERT_EQ(::symlink("precious", Path("LINK.LOG").c_str()), 0);
  ASSERT_EQ(::symlink("made-by-the-log", Path("DANGLING.LOG").c_str()), 0);
  for (const char* link : {"LINK.LOG", "DANGLING.LOG"}) {
    kit::Status refused = platform.files().AppendToLog(Path(link).c_str(), "x\r\n");
    EXPECT_FALSE(refused) << link;
    EXPECT_EQ(refused.Reason(), "a symbolic link") << link;
  }
  std::string kept;
  ASSERT_TRUE(platform.files().ReadSmallFile(Path("precious").c_str(), 100, &kept));
  EXPECT_EQ(kept, "keep");
  EXPECT_FALSE(std::filesystem::exists(Path("made-by-the-log")));
}

// A mark for a BBS: made empty when missing, left as it is when there, and never
// made through a link or in place of anything but a regular file.
TEST_F(PosixFiles, TouchFileMakesAnEmptyMarkOnlyAtTheNameItself) {
  const std::string mark = Path("hangup.now");
  mode_t old = ::umask(027);
  bool made = platform.files().TouchFile(mark.c_str()).ok();
  ::umask(old);
  ASSERT_TRUE(made);
  struct stat st;
  ASSERT_EQ(::lstat(mark.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_size, 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  WriteFile(Path("told"), "already there");
  EXPECT_TRUE(platform.files().TouchFile(Path("told").c_str()));
  std::string kept;
  ASSERT_TRUE(platform.files().ReadSmallFile(Path("told").c_str(), 100, &kept));
  EXPECT_EQ(kept, "already there");

  WriteFile(Path("precious"), "keep");
  ASSERT_EQ(::symlink("precious", Path("link").c_str()), 0);
  ASSERT_EQ(::symlink("made-through-the-link", Path("dangling").c_str()), 0);
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0644), 0);
  ASSERT_TRUE(std::filesystem::create_directory(Path("folder")));
  struct Case {
    const char* name;
    const char* reason;  // nullptr: the system's
  } cases[] = {
      {"link", "a symbolic link"}, {"dangling", "a symbolic link"}, {"fifo", nullptr},
      {"folder", nullptr},         {"missing/hangup.now", nullptr},
  };
  for (const Case& c : cases) {
    kit::Status refused = platform.files().TouchFile(Path(c.name).c_str());
    EXPECT_FALSE(refused) << c.name;
    if (c.reason) {
      EXPECT_EQ(refused.Reason(), c.reason) << c.name;
    }
  }
  // A FIFO with a reader opens; it is refused all the same, and sent nothing.
  int reader = ::open(Path("fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(platform.files().TouchFile(Path("fifo").c_str()).Reason(), "not a regular file");
  EXPECT_EQ(Drain(reader, 50), "");
  ::close(reader);
  ASSERT_TRUE(platform.files().ReadSmallFile(Path("precious").c_str(), 100, &kept));
  EXPECT_EQ(kept, "keep");
  EXPECT_FALSE(std::filesystem::exists(Path("made-through-the-link")));
}

// One file under every name it has; another file, or none, is told apart.
TEST_F(PosixFiles, IdentityIsTheFilesUnderEveryName) {
  WriteFile(Path("BALLOTRA.USR"), "users");
  WriteFile(Path("OTHER"), "users");
  ASSERT_EQ(::link(Path("BALLOTRA.USR").c_str(), Path("HARD").c_str()), 0);
  ASSERT_EQ(::symlink("BALLOTRA.USR", Path("SOFT").c_str()), 0);
  kit::FileId users, id;
  ASSERT_TRUE(platform.files().IdentifyFile(Path("BALLOTRA.USR").c_str(), &users));
  for (const char* same : {"HARD", "SOFT", "./BALLOTRA.USR"}) {
    ASSERT_TRUE(platform.files().IdentifyFile(Path(same).c_str(), &id)) << same;
    EXPECT_EQ(id, users) << same;
  }
  ASSERT_TRUE(platform.files().IdentifyFile(Path("OTHER").c_str(), &id));
  EXPECT_FALSE(id == users);
  EXPECT_TRUE(platform.files().IdentifyFile(Path("MISSING").c_str(), &id).IsMissing());
}

// A full disk: a line goes in whole or not at all. A short append is cut off
// again while the log still ends with it; where it cannot be (the cut fails, or
// another node appended since and the cut would take its line too), the next
// line starts on a line of its own.
TEST_F(PosixFiles, ShortLogAppendIsCutBackOrTheNextLineStartsAfresh) {
  const std::string log = Path("BALLOTRA.LOG");
  kit::Files& files = platform.files();
  auto content = [&] {
    std::string bytes;
    EXPECT_TRUE(files.ReadSmallFile(log.c_str(), 1 << 20, &bytes));
    return bytes;
  };
  ASSERT_TRUE(files.AppendToLog(log.c_str(), "one\r\n"));
  {
    kit::FileSizeLimit full(5 + 4);
    kit::Status torn = files.AppendToLog(log.c_str(), "two three\r\n");
    EXPECT_FALSE(torn);
    EXPECT_EQ(torn.Errno(), ENOSPC);
    EXPECT_EQ(content(), "one\r\n");

    platform.files().SetFault([](kit::FileStep step) { return step == kit::FileStep::kTruncate; });
    EXPECT_FALSE(files.AppendToLog(log.c_str(), "two three\r\n"));
    platform.files().SetFault(nullptr);
    EXPECT_EQ(content(), "one\r\ntwo ");
  }
  ASSERT_TRUE(files.AppendToLog(log.c_str(), "four\r\n"));
  ASSERT_TRUE(files.AppendToLog(log.c_str(), "five\r\n"));
  EXPECT_EQ(content(), "one\r\ntwo \r\nfour\r\nfive\r\n");

  const std::string before = content();
  {
    kit::FileSizeLimit full(before.size() + 3);
    platform.files().SetFault([&](kit::FileStep step) {
      if (step == kit::FileStep::kTruncate) {
        full.Lift();
        int other = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        EXPECT_EQ(::write(other, "node 2\r\n", 8), 8);
        ::close(other);
      }
      return false;
    });
    EXPECT_FALSE(files.AppendToLog(log.c_str(), "six\r\n"));
    platform.files().SetFault(nullptr);
  }
  ASSERT_TRUE(files.AppendToLog(log.c_str(), "seven\r\n"));
  EXPECT_EQ(content(), before + "sixnode 2\r\n\r\nseven\r\n");
}

TEST_F(PosixFiles, PermissionDeniedIsAnErrorNotBusy) {
  std::string name = Path("LOCKED");
  WriteFile(name, "x");
  ::chmod(dir.c_str(), 0777);
  ::chmod(name.c_str(), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(99);
    PosixPlatform own(kNoConsole);
    std::unique_ptr<kit::File> f;
    int failures = 0;
    if (own.files().OpenLocked(name.c_str(), OpenMode::kRead, &f).code() != kit::Status::kError) failures |= 1;
    ::_exit(failures);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 99) GTEST_SKIP() << "cannot drop root's rights";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(PosixFiles, ReadOnlyFileIsReadableAndHeld) {
  std::string name = Path("READONLY");
  WriteFile(name, "x");
  ::chmod(dir.c_str(), 0777);
  ::chmod(name.c_str(), 0444);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(99);
    PosixPlatform own(kNoConsole);
    std::unique_ptr<kit::File> f, g;
    int failures = 0;
    if (own.files().OpenLocked(name.c_str(), OpenMode::kRead, &f).code() != kit::Status::kOk) failures |= 1;
    if (own.files().OpenLocked(name.c_str(), OpenMode::kReadWrite, &g).code() != kit::Status::kError) failures |= 2;
    ::_exit(failures);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 99) GTEST_SKIP() << "cannot drop root's rights";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A file renamed over the name while another holder had it: the next open gets
// the new file, never the old inode.
TEST_F(PosixFiles, ReplacedFileIsOpenedAnew) {
  std::string name = Path("BALLOTRA.USR");
  WriteFile(name, "old");
  std::unique_ptr<kit::File> held, next;
  ASSERT_EQ(platform.files().OpenLocked(name.c_str(), OpenMode::kReadWrite, &held).code(), kit::Status::kOk);
  WriteFile(Path("BALLOTRA.TMP"), "new");
  ASSERT_TRUE(platform.files().Rename(Path("BALLOTRA.TMP").c_str(), name.c_str()));
  ASSERT_EQ(platform.files().OpenLocked(name.c_str(), OpenMode::kReadWrite, &next).code(), kit::Status::kOk);
  EXPECT_EQ(ReadAll(*next), "new");
}

// A report's file: made when missing (mode from the umask), replaced when there
// (its mode kept), refused where no regular file could take the name; nothing is
// ever left beside it.
TEST_F(PosixFiles, PublishFileCreatesOrReplacesInOneStep) {
  std::string name = Path("POLLS.ANS");
  mode_t old = ::umask(027);
  bool made = platform.files().PublishFile(name.c_str(), "first").ok();
  ::umask(old);
  ASSERT_TRUE(made);
  struct stat st;
  ASSERT_EQ(::stat(name.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  ASSERT_EQ(::chmod(name.c_str(), 0604), 0);
  ASSERT_TRUE(platform.files().PublishFile(name.c_str(), "second"));
  ASSERT_EQ(::stat(name.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  std::unique_ptr<kit::File> f;
  ASSERT_EQ(platform.files().OpenLocked(name.c_str(), OpenMode::kRead, &f).code(), kit::Status::kOk);
  EXPECT_EQ(ReadAll(*f), "second");
  f.reset();
  // Run as root, a sysop's nightly event keeps a web server's file the web
  // server's, and a set-id bit never comes along.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(name.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(name.c_str(), 04640), 0);
    ASSERT_TRUE(platform.files().PublishFile(name.c_str(), "third"));
    ASSERT_EQ(::stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
  }

  ASSERT_EQ(::symlink(Path("nowhere").c_str(), Path("dangling").c_str()), 0);
  ASSERT_EQ(::mkdir(Path("folder").c_str(), 0755), 0);
  for (const char* refused : {"dangling", "folder", "missing-dir/POLLS.ANS"})
    EXPECT_FALSE(platform.files().PublishFile(Path(refused).c_str(), "x")) << refused;
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"POLLS.ANS", "dangling", "folder"}));
}

// What a killed replacement left beside DOOR.SYS goes once a minute old; nothing
// else does: not another pattern or name, a younger file, a link (nor what it
// points to), a directory, another user's file, or the name itself.
TEST_F(PosixFiles, StaleTemporariesAreOnlyTheNamesOwnOldRegularFiles) {
  struct Case {
    const char* name;
    int ageSeconds;
    bool removed;
  };
  const Case files[] = {
      {"DOOR.SYS.aB3xY9", 120, true},    {"DOOR.SYS.0ld000", 61, true},    {"DOOR.SYS.Young1", 30, false},
      {"DOOR.SYS.old12", 120, false},    {"DOOR.SYS.old1234", 120, false}, {"DOOR.SYS.ab-c_1", 120, false},
      {"DOOR32.SYS.aB3xY9", 120, false}, {"door.sys.aB3xY9", 120, false},  {"DOOR.SYS", 120, false},
      {"DOOR.SYSXaB3xY9", 120, false},
  };
  const struct timespec now = [] {
    struct timespec t;
    ::clock_gettime(CLOCK_REALTIME, &t);
    return t;
  }();
  auto age = [&](const std::string& path, int seconds) {
    const struct timespec times[2] = {{now.tv_sec - seconds, 0}, {now.tv_sec - seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
  };
  for (const Case& c : files) {
    WriteFile(Path(c.name), "x");
    age(Path(c.name), c.ageSeconds);
  }
  WriteFile(Path("precious"), "keep");
  age(Path("precious"), 120);
  ASSERT_EQ(::symlink("precious", Path("DOOR.SYS.Link01").c_str()), 0);
  age(Path("DOOR.SYS.Link01"), 120);
  ASSERT_EQ(::mkdir(Path("DOOR.SYS.Dir001").c_str(), 0755), 0);
  age(Path("DOOR.SYS.Dir001"), 120);
  const bool root = ::geteuid() == 0;
  if (root) {
    WriteFile(Path("DOOR.SYS.Other1"), "theirs");
    ASSERT_EQ(::chown(Path("DOOR.SYS.Other1").c_str(), 65534, 65534), 0);
    age(Path("DOOR.SYS.Other1"), 120);
  }

  ASSERT_TRUE(platform.files().RemoveStaleTemporaries(Path("DOOR.SYS").c_str()));
  for (const Case& c : files) EXPECT_EQ(std::filesystem::exists(Path(c.name)), !c.removed) << c.name;
  EXPECT_TRUE(std::filesystem::is_symlink(Path("DOOR.SYS.Link01")));
  EXPECT_TRUE(std::filesystem::exists(Path("precious")));
  EXPECT_TRUE(std::filesystem::is_directory(Path("DOOR.SYS.Dir001")));
  if (root) {
    EXPECT_TRUE(std::filesystem::exists(Path("DOOR.SYS.Other1")));
  }

  // A removal that fails says which file.
  WriteFile(Path("DOOR.SYS.aB3xY9"), "x");
  age(Path("DOOR.SYS.aB3xY9"), 120);
  platform.files().SetFault([](kit::FileStep step) { return step == kit::FileStep::kRemove; });
  kit::Status failed = platform.files().RemoveStaleTemporaries(Path("DOOR.SYS").c_str());
  platform.files().SetFault(nullptr);
  EXPECT_FALSE(failed);
  EXPECT_EQ(failed.Subject(), Path("DOOR.SYS.aB3xY9"));
  EXPECT_TRUE(platform.files().RemoveStaleTemporaries(Path("DOOR.SYS").c_str()));
  EXPECT_FALSE(std::filesystem::exists(Path("DOOR.SYS.aB3xY9")));
  EXPECT_FALSE(platform.files().RemoveStaleTemporaries(Path("missing/DOOR.SYS").c_str()));
}

// Without a line or a console nothing can type: a bounded wait passes its time
// (a program's retries at a held file), a wait for ever would never end.
TEST(PosixWait, NothingToWaitForButTime) {
  PosixPlatform platform(kNoConsole);
  kit::KeyOrigin origin;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(platform.terminal().WaitForKey(60, &origin), kit::kNoKey);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
  EXPECT_FALSE(platform.terminal().CarrierLost());
  EXPECT_EQ(platform.terminal().WaitForKey(-1, &origin), kit::kCarrierLost);
}

TEST_F(PosixFiles, AnotherProcessHoldingTheFileMakesItBusy) {
  std::string name = Path("BALLOTRA.QST");
  WriteFile(name, "q");
  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    PosixPlatform own(kNoConsole);
    std::unique_ptr<kit::File> f;
    bool ok = own.files().OpenLocked(name.c_str(), OpenMode::kReadWrite, &f).code() == kit::Status::kOk;
    char c = ok ? 'y' : 'n';
    [[maybe_unused]] ssize_t w = ::write(ready[1], &c, 1);
    [[maybe_unused]] ssize_t r = ::read(release[0], &c, 1);
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  std::unique_ptr<kit::File> f;
  EXPECT_EQ(platform.files().OpenLocked(name.c_str(), OpenMode::kRead, &f).code(), kit::Status::kBusy);
  EXPECT_EQ(platform.files().OpenLocked(name.c_str(), OpenMode::kCreate, &f).code(), kit::Status::kBusy);
  ASSERT_EQ(::write(release[1], "x", 1), 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(platform.files().OpenLocked(name.c_str(), OpenMode::kRead, &f).code(), kit::Status::kOk);
  EXPECT_EQ(ReadAll(*f), "q");
  for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
}

class PosixLine : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0); }
  void TearDown() override {
    for (int fd : sv)
      if (fd >= 0) ::close(fd);
  }
  void ClosePeer() {
    ::close(sv[1]);
    sv[1] = -1;
  }
  int sv[2] = {-1, -1};
};

TEST_F(PosixLine, OutputIsBufferedUntilTheWait) {
  PosixPlatform platform(kNoConsole);
  platform.terminal().AttachLine(LineKind::kStdio, sv[0]);
  std::string screen;
  for (int row = 0; row < 24; ++row) {
    std::string line = "\033[1;3" + std::to_string(row % 8) + "m" + std::string(79, char('a' + row)) + "\n\r";
    platform.terminal().SendToLine(line);
    screen += line;
  }
  EXPECT_EQ(platform.terminal().LineWriteCalls(), 0u);
  kit::KeyOrigin origin;
  EXPECT_EQ(platform.terminal().WaitForKey(0, &origin), kit::kNoKey);
  EXPECT_EQ(platform.terminal().LineWriteCalls(), 1u);
  EXPECT_EQ(Drain(sv[1]), screen);
  // A full buffer goes out by itself, in order.
  std::string big(20000, 'z');
  for (size_t i = 0; i < big.size(); i += 100) platform.terminal().SendToLine(big.substr(i, 100));
  EXPECT_GE(platform.terminal().LineWriteCalls(), 4u);
  platform.terminal().Flush();
  EXPECT_EQ(Drain(sv[1]), big);
}

// A caller who stops reading: a flush waits for him no longer than the kit's next
// timer, gives up once he has taken nothing for a couple of seconds and from then
// on at once, and what waits goes out in order during the waits for a key as soon
// as he reads again.
TEST_F(PosixLine, ALineThatStopsReadingNeverHoldsAFlush) {
  int small = 4096;
  ASSERT_EQ(::setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
  ASSERT_EQ(::setsockopt(sv[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
  PosixPlatform platform(kNoConsole);
  kit::PosixTerminal& line = platform.terminal();
  line.AttachLine(LineKind::kStdio, sv[0]);
  auto ms = [&] { return platform.clock().NowMs(); };
  std::string sent;
  auto send = [&](int pieces) {
    for (int i = 0; i < pieces; ++i) {
      std::string piece(1000, char('a' + sent.size() / 1000 % 26));
      line.SendToLine(piece);
      sent += piece;
    }
  };

  line.LimitOutputWait(ms() + 200);
  int64_t start = ms();
  send(50);
  line.Flush();
  EXPECT_LT(ms() - start, 1500) << "held past the kit's next timer";
  EXPECT_FALSE(line.OutputRefused());

  line.LimitOutputWait(-1);
  start = ms();
  line.Flush();
  EXPECT_GE(ms() - start, 1000);
  EXPECT_LT(ms() - start, 4000);
  EXPECT_TRUE(line.OutputRefused());
  start = ms();
  send(5);
  line.Flush();
  EXPECT_LT(ms() - start, 500) << "a line that refuses to read is not waited for again";

  std::string got;
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (got.size() < sent.size()) {
      std::string more = Drain(sv[1], 300);
      if (more.empty()) break;
      got += more;
    }
    done = true;
  });
  kit::KeyOrigin origin;
  for (int i = 0; i < 500 && !done; ++i) EXPECT_EQ(line.WaitForKey(10, &origin), kit::kNoKey);
  reader.join();
  EXPECT_EQ(got, sent);
  EXPECT_FALSE(line.OutputRefused());
}

TEST_F(PosixLine, KeysAndCarrierLossOnStdio) {
  PosixPlatform platform(kNoConsole);
  platform.terminal().AttachLine(LineKind::kStdio, sv[0]);
  ASSERT_EQ(::write(sv[1], "a\r\nb", 4), 4);
  kit::KeyOrigin origin = kit::KeyOrigin::kConsole;
  EXPECT_EQ(platform.terminal().WaitForKey(1000, &origin), 'a');
  EXPECT_EQ(origin, kit::KeyOrigin::kLine);
  EXPECT_EQ(platform.terminal().WaitForKey(1000, &origin), '\r');  // the LF of CR LF is dropped
  EXPECT_EQ(platform.terminal().WaitForKey(1000, &origin), 'b');
  EXPECT_EQ(platform.terminal().WaitForKey(50, &origin), kit::kNoKey);
  EXPECT_FALSE(platform.terminal().CarrierLost());
  ClosePeer();
  EXPECT_EQ(platform.terminal().WaitForKey(-1, &origin), kit::kCarrierLost);
  EXPECT_TRUE(platform.terminal().CarrierLost());
}

// A terminal beside the caller's line that nobody reads is given up at a flush,
// the sysop's shell's own flush included: then there is no terminal to run it on.
TEST_F(PosixLine, NoShellOnAConsoleGivenUpAtItsFlush) {
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  {
    PosixPlatform platform(kit::ConsoleSetup{slave, slave, 0});
    platform.terminal().AttachLine(LineKind::kRawSocket, sv[0]);
    ASSERT_TRUE(platform.terminal().ConsoleIsOwnTerminal());
    // More than any pty holds, whatever its kernel's buffer.
    for (int i = 0; i < 10; ++i) {
      platform.terminal().SendToConsole(std::string(60000, 'x'));
      platform.terminal().Flush();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));  // the console's time to take anything
    EXPECT_EQ(platform.terminal().RunShell("/bin/true"), -1);
    EXPECT_FALSE(platform.terminal().ConsoleIsOwnTerminal());
  }
  ::close(master);
  ::close(slave);
}

// The sysop's shell draws its own screen on the door's terminal; it is handed the
// terminal plain, and once it is over the terminal shows the door's screen as it
// was, be the terminal a local session's or a mirror beside a caller's line.
TEST_F(PosixLine, AfterTheShellTheConsoleShowsItsScreenAgain) {
  const std::string dir = TempDir();
  const std::string shell = dir + "/shell";
  const std::string shellScreen = "\033[2J\033[1;1HSHELL SCREEN\033[44m\033[12;5Hjunk";
  WriteFile(shell, "#!/bin/sh\nprintf '" + shellScreen + "'\n");
  ASSERT_EQ(::chmod(shell.c_str(), 0755), 0);
  const std::string doorScreen =
      "\033[2J\033[H\033[1;33mPoll menu\r\n\033[0;32mEnter yer choice >"
      "\0337\033[1;24r\033[25;1H\033[0;30;47m status line\0338\033[0;32m";
  for (bool beside : {false, true}) {
    SCOPED_TRACE(beside ? "beside a caller's line" : "a local session");
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    std::string shown;
    {
      PosixPlatform platform(kit::ConsoleSetup{slave, slave, 0});
      kit::PosixTerminal& terminal = platform.terminal();
      if (beside) terminal.AttachLine(LineKind::kRawSocket, sv[0]);
      terminal.SendToConsole(doorScreen);
      terminal.Flush();
      ASSERT_TRUE(terminal.ConsoleIsOwnTerminal());
      EXPECT_EQ(terminal.RunShell(shell.c_str()), 0);
      terminal.RedrawConsole();
      terminal.Flush();
      shown = Drain(master);
    }
    ::close(master);
    ::close(slave);
    EXPECT_NE(shown.find("\033[r\033[0m\033[2J\033[H" + shellScreen), std::string::npos) << "not handed over plain";
    kit::ScreenModel sysops;  // what the sysop's terminal shows
    sysops.Feed(shown);
    EXPECT_EQ(sysops.RowText(0), "Poll menu");
    EXPECT_EQ(sysops.AttributeAt(0, 0), 0x0E);
    EXPECT_EQ(sysops.RowText(1), "Enter yer choice >");
    for (int row = 2; row < 24; ++row) EXPECT_EQ(sysops.RowText(row), "") << row;
    EXPECT_EQ(sysops.RowText(24), " status line");
    EXPECT_EQ(sysops.AttributeAt(24, 1), 0x70);
    EXPECT_EQ(sysops.CursorRow(), 1);
    EXPECT_EQ(sysops.CursorColumn(), 18);
    EXPECT_EQ(sysops.Attribute(), 0x02);
  }
  std::filesystem::remove_all(dir);
}

TEST_F(PosixLine, WriteToAGoneCallerLosesCarrier) {
  PosixPlatform platform(kNoConsole);
  platform.terminal().AttachLine(LineKind::kStdio, sv[0]);
  ClosePeer();
  platform.terminal().SendToLine("anyone there?");
  platform.terminal().Flush();  // EPIPE, and SIGPIPE is ignored
  EXPECT_TRUE(platform.terminal().CarrierLost());
}

TEST_F(PosixLine, SocketSpeaksTelnet) {
  PosixPlatform platform(kNoConsole);
  platform.terminal().AttachLine(LineKind::kSocket, sv[0]);
  platform.terminal().SendToLine("\xff!");
  platform.terminal().Flush();
  EXPECT_EQ(Drain(sv[1]), "\xff\xfb\x01\xff\xfb\x03\xff\xff!");
  ASSERT_EQ(::write(sv[1], "\xff\xfd\x18x\xff\xff", 6), 6);  // DO TERMINAL-TYPE, x, 0xFF
  kit::KeyOrigin origin;
  EXPECT_EQ(platform.terminal().WaitForKey(1000, &origin), 'x');
  EXPECT_EQ(platform.terminal().WaitForKey(1000, &origin), 0xFF);
  EXPECT_EQ(Drain(sv[1]), "\xff\xfc\x18");  // WONT TERMINAL-TYPE
  ClosePeer();
  EXPECT_EQ(platform.terminal().WaitForKey(-1, &origin), kit::kCarrierLost);
}

TEST_F(PosixLine, RawSocketPassesEveryByteAsItIs) {
  PosixPlatform platform(kNoConsole);
  platform.terminal().AttachLine(LineKind::kRawSocket, sv[0]);
  platform.terminal().SendToLine("\xff!");
  platform.terminal().Flush();
  EXPECT_EQ(Drain(sv[1]), "\xff!");  // no offer, no doubled 0xFF
  const char typed[] =
      "\xff\xfd\x18x\xff\xff"
      "a\r\nb\r\0c\nd\r";
  ASSERT_EQ(::write(sv[1], typed, sizeof typed - 1), ssize_t(sizeof typed - 1));
  std::string keys;
  kit::KeyOrigin origin;
  for (int key; (key = platform.terminal().WaitForKey(200, &origin)) >= 0;) keys += char(key);
  // Telnet bytes are the caller's keys here; each of CR LF, CR NUL and LF is one Enter.
  EXPECT_EQ(keys,
            "\xff\xfd\x18x\xff\xff"
            "a\rb\rc\rd\r");
  EXPECT_EQ(Drain(sv[1]), "");  // nothing answered
  ClosePeer();
  EXPECT_EQ(platform.terminal().WaitForKey(-1, &origin), kit::kCarrierLost);
}

// A TCP listener on the loopback for ConnectTo; port 0 takes a free one.
struct Listener {
  explicit Listener(int family = AF_INET, int backlog = 4) {
    fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage address{};
    socklen_t length;
    if (family == AF_INET) {
      auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
      v4->sin_family = AF_INET;
      v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      length = sizeof *v4;
    } else {
      auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
      v6->sin6_family = AF_INET6;
      v6->sin6_addr = in6addr_loopback;
      length = sizeof *v6;
    }
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, backlog) != 0) {
      Close();
      return;
    }
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = std::to_string(ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&address)->sin_port
                                                  : reinterpret_cast<sockaddr_in6*>(&address)->sin6_port));
  }
  ~Listener() { Close(); }
  void Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  int fd = -1;
  std::string port;
};

int64_t ElapsedMs(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

// The connected descriptor, or -1 with *error saying why.
int Connect(PosixPlatform& platform, const char* host, const char* port, int timeoutMs, std::string* error) {
  int fd = -1;
  kit::Status status = platform.terminal().ConnectTo(host, port, timeoutMs, &fd);
  *error = status.Reason();
  return fd;
}

TEST(PosixConnect, ConnectsToANameOrAnAddressOfEitherFamily) {
  PosixPlatform platform(kNoConsole);
  Listener v4;
  ASSERT_GE(v4.fd, 0);
  Listener v6(AF_INET6);
  struct Case {
    const char* host;
    const Listener& listener;
  } cases[] = {{"127.0.0.1", v4}, {"localhost", v4}, {"::1", v6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    if (c.listener.fd < 0) continue;  // no IPv6 loopback here
    std::string error;
    int fd = Connect(platform, c.host, c.listener.port.c_str(), 2000, &error);
    if (fd < 0 && std::string(c.host) == "localhost") continue;  // a hosts file without it
    ASSERT_GE(fd, 0) << error;
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << "a shell from the door must not inherit the line";
    int peer = ::accept4(c.listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(peer, 0);
    // The connected line carries bytes both ways as a raw socket line.
    platform.terminal().AttachLine(LineKind::kRawSocket, fd);
    platform.terminal().SendToLine("hi");
    platform.terminal().Flush();
    EXPECT_EQ(Drain(peer, 100), "hi");
    platform.terminal().HangUp();
    ::close(peer);
  }
}

TEST(PosixConnect, RefusedAndUnansweredConnectsFailWithinTheirTime) {
  PosixPlatform platform(kNoConsole);
  std::string closedPort;
  {
    Listener gone;
    closedPort = gone.port;
  }
  std::string error;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Connect(platform, "127.0.0.1", closedPort.c_str(), 5000, &error), -1);
  EXPECT_EQ(error, "Connection refused");
  EXPECT_LT(ElapsedMs(start), 1000);

  // A listener whose queue is full drops the next handshake unanswered.
  Listener full(AF_INET, 0);
  ASSERT_GE(full.fd, 0);
  std::vector<int> queued;
  bool hung = false;
  for (int i = 0; i < 8 && !hung; ++i) {
    start = std::chrono::steady_clock::now();
    int fd = Connect(platform, "127.0.0.1", full.port.c_str(), 300, &error);
    if (fd >= 0) {
      queued.push_back(fd);
      continue;
    }
    hung = true;
    EXPECT_EQ(error, "Connection timed out");
    EXPECT_GE(ElapsedMs(start), 250);
    EXPECT_LT(ElapsedMs(start), 2000);
  }
  EXPECT_TRUE(hung) << "the full queue took every connect";
  for (int fd : queued) ::close(fd);
}

TEST(PosixConsole, PipeConsoleTranslatesAndEndsALocalSessionAtEof) {
  int keys[2], screen[2];
  ASSERT_EQ(::pipe(keys), 0);
  ASSERT_EQ(::pipe(screen), 0);
  {
    PosixPlatform platform({keys[0], screen[1], 1});
    ASSERT_TRUE(platform.terminal().HasConsole());
    platform.terminal().SendToConsole("\xc4\f\033[1m\r\n");
    platform.terminal().Flush();
    EXPECT_EQ(Drain(screen[0]), "\u2500\f\033[1m\r\n");  // a pipe gets the form feed as it is
    ASSERT_EQ(::write(keys[1], "\xc3\xa9", 2), 2);
    kit::KeyOrigin origin = kit::KeyOrigin::kLine;
    EXPECT_EQ(platform.terminal().WaitForKey(1000, &origin), 0x82);
    EXPECT_EQ(origin, kit::KeyOrigin::kConsole);
    ::close(keys[1]);
    EXPECT_EQ(platform.terminal().WaitForKey(-1, &origin), kit::kCarrierLost);
  }
  for (int fd : {keys[0], screen[0], screen[1]}) ::close(fd);
}

// A local session's console is its caller: a screen that reads late still gets
// every byte, in order (one beside a caller's line would drop what waits).
TEST(PosixConsole, ALocalSessionWaitsForItsConsole) {
  int screen[2];
  ASSERT_EQ(::pipe(screen), 0);
  std::string sent;
  for (int i = 0; sent.size() < 300'000; ++i) sent += "line " + std::to_string(i) + "\r\n";
  std::string got;
  std::thread reader([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(screen[0], buffer, sizeof buffer)) > 0) got.append(buffer, size_t(n));
  });
  {
    PosixPlatform platform({-1, screen[1], 0});
    for (size_t at = 0; at < sent.size(); at += 1000)
      platform.terminal().SendToConsole(std::string_view(sent).substr(at, 1000));
    platform.terminal().Flush();
    EXPECT_TRUE(platform.terminal().HasConsole());
  }
  ::close(screen[1]);
  reader.join();
  ::close(screen[0]);
  EXPECT_EQ(got, sent);
}

TEST(PosixConsole, TerminalGoesRawAndComesBack) {
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  struct termios before;
  ::tcgetattr(slave, &before);
  ASSERT_TRUE(before.c_lflag & ICANON);
  {
    PosixPlatform platform({slave, slave, 0});
    struct termios untouched;
    ::tcgetattr(slave, &untouched);
    EXPECT_TRUE(untouched.c_lflag & ICANON) << "nothing is changed before the console is used";
    platform.terminal().SendToConsole("a\fb");
    platform.terminal().Flush();
    struct termios during;
    ::tcgetattr(slave, &during);
    EXPECT_FALSE(during.c_lflag & (ICANON | ECHO));
    EXPECT_TRUE(during.c_lflag & ISIG);  // Ctrl-C still ends the door cleanly
    EXPECT_EQ(Drain(master), "a\033[2J\033[Hb");
    // A socket line keeps a terminal console; a line on standard input and
    // output takes it away.
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    platform.terminal().AttachLine(LineKind::kSocket, sv[0]);
    EXPECT_TRUE(platform.terminal().HasConsole());
    platform.terminal().AttachLine(LineKind::kStdio, sv[0]);
    EXPECT_FALSE(platform.terminal().HasConsole());
    ::close(sv[1]);
    platform.terminal().RestoreConsole();
    platform.terminal().RestoreConsole();
  }
  struct termios after;
  ::tcgetattr(slave, &after);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  ::close(master);
  ::close(slave);
}

// In a child process: a door that waits for a key with the POSIX platform
// installed. Returns the exit status and what reached the caller.
struct DoorRun {
  int status;
  std::string output;
};

DoorRun RunWaitingDoor(void (*caller)(int peer, pid_t door)) {
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return {-1, ""};
  pid_t child = ::fork();
  if (child == 0) {
    ::close(sv[1]);
    static PosixPlatform* platform = new PosixPlatform(kNoConsole);
    kit::InstallPlatform(platform->Facets());
    kitControl.initialised = true;
    kitControl.exitDelay = 0;  // what reaches the caller, not when
    kit::CurrentLine().AttachLine(LineKind::kStdio, sv[0]);
    kitControl.beforeExitHook = [] { KitPuts("hook"); };
    KitPuts("ready");
    KitGetKey(true);
    KitExit(7, false);
  }
  ::close(sv[0]);
  std::string output;
  char c;
  while (output.size() < 5 && ::read(sv[1], &c, 1) == 1) output += c;  // "ready": the door waits
  caller(sv[1], child);
  int status = -1;
  for (int i = 0; i < 500; ++i) {  // at most 5 s
    if (::waitpid(child, &status, WNOHANG) == child) break;
    ::usleep(10000);
    status = -1;
  }
  if (status == -1) ::kill(child, SIGKILL), ::waitpid(child, nullptr, 0);
  output += Drain(sv[1]);
  ::close(sv[1]);
  return {status, output};
}

TEST(PosixDoor, HangUpEndsTheWaitWithCodeOne) {
  DoorRun run = RunWaitingDoor([](int peer, pid_t) { ::shutdown(peer, SHUT_WR); });
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 1);
  EXPECT_EQ(run.output, "ready");  // the hook ran, but the line was gone
}

TEST(PosixDoor, SighupEndsTheWaitAndTheHookStillRuns) {
  DoorRun run = RunWaitingDoor([](int, pid_t door) { ::kill(door, SIGHUP); });
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 1);
}

TEST(PosixDoor, KeyThenExitFlushesEverything) {
  DoorRun run = RunWaitingDoor([](int peer, pid_t) { ASSERT_EQ(::write(peer, "k", 1), 1); });
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 7);
  EXPECT_EQ(run.output, "readyhook");
}

// The end hook in a real process: it runs when the process ends by returning or
// exit(), and never after the platform's own Exit.
TEST(PosixDoor, EndHookRunsOnExitButNotAfterThePlatformsExit) {
  struct Case {
    bool platformExit;
    int code;
  };
  for (Case c : {Case{false, 6}, Case{true, 3}}) {
    SCOPED_TRACE(c.platformExit);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      static PosixPlatform* platform = new PosixPlatform(kNoConsole);
      platform->process().SetEndHook([] { ::_exit(6); });
      if (c.platformExit) platform->process().Exit(3);
      std::exit(0);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.code);
  }
}

// A pty stands in for the serial port: the door opens the slave by its name, the
// test is the caller on the master. A pty has no modem lines, so its carrier is
// the master staying open, and a hang-up shows as the slave's last close.
class PosixSerial : public ::testing::Test {
 protected:
  void SetUp() override {
    int slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    device = ::ttyname(slave);
    struct termios modes;
    ::tcgetattr(slave, &modes);
    ::cfsetispeed(&modes, B9600);
    ::cfsetospeed(&modes, B9600);
    ::tcsetattr(slave, TCSANOW, &modes);
    ::close(slave);  // the door's descriptor is then the only one
  }
  void TearDown() override {
    if (master >= 0) ::close(master);
  }
  // The port's modes as another program opening it now finds them.
  struct termios Modes() {
    struct termios modes {};
    int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY);
    EXPECT_GE(fd, 0);
    ::tcgetattr(fd, &modes);
    ::close(fd);
    return modes;
  }
  bool Attach(PosixPlatform& platform, uint32_t rate, std::string* error = nullptr) {
    kit::SerialLineSetup setup;
    setup.device = device;
    setup.rate = rate;
    kit::Status status = platform.terminal().AttachSerialLine(setup);
    if (error) *error = status.Reason();
    return status.ok();
  }
  int master = -1;
  std::string device;
};

TEST_F(PosixSerial, RawModesWithFlowControlAndTheCarrierWatchedThenPutBack) {
  struct termios before = Modes();
  ASSERT_TRUE(before.c_lflag & ICANON);
  {
    PosixPlatform platform(kNoConsole);
    ASSERT_TRUE(Attach(platform, 2400));
    EXPECT_EQ(platform.terminal().Kind(), LineKind::kSerial);
    struct termios during = Modes();
    EXPECT_EQ(::cfgetospeed(&during), speed_t(B2400));
    EXPECT_EQ(::cfgetispeed(&during), speed_t(B2400));
    EXPECT_FALSE(during.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(during.c_oflag & OPOST);
    EXPECT_FALSE(during.c_iflag & (ICRNL | IXON | IXOFF));
    EXPECT_TRUE(during.c_cflag & CRTSCTS);
    EXPECT_FALSE(during.c_cflag & CLOCAL);  // DCD is the carrier
    EXPECT_FALSE(during.c_cflag & HUPCL);   // closing the port keeps the caller
    EXPECT_EQ(during.c_cflag & CSIZE, tcflag_t(CS8));

    platform.terminal().SendToLine("Main menu\n\r\xb3");
    kit::KeyOrigin origin = kit::KeyOrigin::kConsole;
    EXPECT_EQ(platform.terminal().WaitForKey(0, &origin), kit::kNoKey);
    EXPECT_EQ(Drain(master), "Main menu\n\r\xb3");  // bytes as they are, no LF to CR LF
    ASSERT_EQ(::write(master, "v\r\n\x03", 4), 4);
    EXPECT_EQ(platform.terminal().WaitForKey(1000, &origin), 'v');
    EXPECT_EQ(origin, kit::KeyOrigin::kLine);
    EXPECT_EQ(platform.terminal().WaitForKey(1000, &origin), '\r');
    EXPECT_EQ(platform.terminal().WaitForKey(1000, &origin), 0x03);  // Ctrl-C is a key, no signal
    EXPECT_FALSE(platform.terminal().CarrierLost());
  }
  struct termios after = Modes();
  EXPECT_EQ(::cfgetospeed(&after), speed_t(B9600));
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_cflag & ~tcflag_t(HUPCL), before.c_cflag & ~tcflag_t(HUPCL));
}

TEST_F(PosixSerial, RateIsSetOnlyWhenGivenAndOneAPortRunsAt) {
  struct Case {
    uint32_t rate;
    speed_t speed;
  } cases[] = {{0, B9600}, {28800, B9600}, {19200, B19200}, {115200, B115200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    PosixPlatform platform(kNoConsole);
    ASSERT_TRUE(Attach(platform, c.rate));
    struct termios during = Modes();
    EXPECT_EQ(::cfgetospeed(&during), c.speed);
  }
}

TEST_F(PosixSerial, CallerGoneIsCarrierLost) {
  PosixPlatform platform(kNoConsole);
  ASSERT_TRUE(Attach(platform, 0));
  ::close(master);
  master = -1;
  kit::KeyOrigin origin;
  EXPECT_EQ(platform.terminal().WaitForKey(-1, &origin), kit::kCarrierLost);
  EXPECT_TRUE(platform.terminal().CarrierLost());
}

TEST_F(PosixSerial, HangUpSendsTheLastBytesThenLetsGoOfThePort) {
  PosixPlatform platform(kNoConsole);
  ASSERT_TRUE(Attach(platform, 0));
  platform.terminal().SendToLine("Goodbye\n\r");
  platform.terminal().HangUp();
  EXPECT_TRUE(platform.terminal().CarrierLost());
  EXPECT_EQ(Drain(master), "Goodbye\n\r");
  // The door still runs, and the caller's side already sees the line end.
  char byte;
  EXPECT_EQ(::read(master, &byte, 1), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_TRUE(Modes().c_lflag & ICANON);  // the modes went back before the close
  platform.terminal().SendToLine("nobody");
  platform.terminal().Flush();
  kit::KeyOrigin origin;
  EXPECT_EQ(platform.terminal().WaitForKey(-1, &origin), kit::kCarrierLost);
}

TEST_F(PosixSerial, PortThatIsNoneIsRefused) {
  std::string dir = TempDir();
  WriteFile(dir + "/plain", "x");
  struct Case {
    std::string device;
    const char* error;
  } cases[] = {{dir + "/missing", "No such file or directory"}, {dir + "/plain", "not a serial port"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    PosixPlatform platform(kNoConsole);
    kit::SerialLineSetup setup;
    setup.device = c.device;
    kit::Status status = platform.terminal().AttachSerialLine(setup);
    EXPECT_FALSE(status);
    EXPECT_EQ(status.Reason(), c.error);
    EXPECT_EQ(platform.terminal().Kind(), LineKind::kNone);
  }
  std::filesystem::remove_all(dir);
}

TEST_F(PosixSerial, HandedOverPortKeepsItsDescriptorAndDropsAConsoleOnIt) {
  int port = ::open(device.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(port, 0);
  int flags = ::fcntl(port, F_GETFL);
  ASSERT_FALSE(flags & O_NONBLOCK);
  {
    // The BBS gave the door the port on standard input and output too: a console
    // there would show the caller his screen twice.
    PosixPlatform platform({port, port, 0});
    ASSERT_TRUE(platform.terminal().HasConsole());
    kit::SerialLineSetup setup;
    setup.fd = port;
    kit::Status status = platform.terminal().AttachSerialLine(setup);
    ASSERT_TRUE(status) << status.ToString();
    EXPECT_FALSE(platform.terminal().HasConsole());
    platform.terminal().SendToConsole("local only");
    platform.terminal().SendToLine("caller");
    platform.terminal().Flush();
    EXPECT_EQ(Drain(master), "caller");
  }
  // The flags are shared with the BBS's descriptor: they go back as they were.
  EXPECT_EQ(::fcntl(port, F_GETFL), flags);
  EXPECT_TRUE(Modes().c_lflag & ICANON);
  ::close(port);

  // A console on a terminal of its own stays.
  int otherMaster = -1, otherSlave = -1;
  ASSERT_EQ(::openpty(&otherMaster, &otherSlave, nullptr, nullptr, nullptr), 0);
  {
    PosixPlatform platform({otherSlave, otherSlave, 0});
    ASSERT_TRUE(Attach(platform, 0));
    EXPECT_TRUE(platform.terminal().HasConsole());
  }
  ::close(otherMaster);
  ::close(otherSlave);
}

}  // namespace

// Another program's file, as a tosser's message base is read: read-only, so no
// write permission is needed, a FIFO refused without waiting for a writer, a
// missing file kMissing.
TEST_F(PosixFiles, AnotherProgramsFileIsReadReadOnly) {
  std::string name = Path("BASE.JHR"), fifo = Path("FIFO");
  WriteFile(name, "base");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  ::chmod(dir.c_str(), 0777);
  ::chmod(name.c_str(), 0444);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(99);
    PosixPlatform own(kNoConsole);
    std::unique_ptr<kit::File> f, g;
    int failures = 0;
    if (!own.files().OpenForReading(name.c_str(), &f) || ReadAll(*f) != "base") failures |= 1;
    if (!own.files().OpenWithRecordLock(name.c_str(), 0, &g) || ReadAll(*g) != "base") failures |= 2;
    if (own.files().OpenForReading(fifo.c_str(), &f).code() != kit::Status::kError) failures |= 4;
    if (own.files().OpenWithRecordLock(fifo.c_str(), 0, &f).code() != kit::Status::kError) failures |= 8;
    if (!own.files().OpenForReading(Path("NONE").c_str(), &f).IsMissing()) failures |= 16;
    if (!own.files().OpenWithRecordLock(Path("NONE").c_str(), 0, &f).IsMissing()) failures |= 32;
    ::_exit(failures);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 99) GTEST_SKIP() << "cannot drop root's rights";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The writer holds the first byte, as the JAM library locks it, renames a new
// file over the name and lets go: the wait ends with the new file.
TEST_F(PosixFiles, ARecordLockWaitedForEndsOnTheFileNowNamed) {
  std::string name = Path("BASE.JHR");
  WriteFile(name, "old");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int fd = ::open(name.c_str(), O_RDWR);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_len = 1;
    char byte = fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0 ? 'y' : 'n';
    if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
    ::usleep(100'000);
    WriteFile(Path("BASE.NEW"), "new");
    ::_exit(::rename(Path("BASE.NEW").c_str(), name.c_str()) == 0 ? 0 : 1);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 'y');
  std::unique_ptr<kit::File> file;
  EXPECT_TRUE(platform.files().OpenWithRecordLock(name.c_str(), 0, &file).IsBusy());
  EXPECT_TRUE(platform.files().OpenWithRecordLock(name.c_str(), 5000, &file));
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(file);
  EXPECT_EQ(ReadAll(*file), "new");
  ::close(ready[0]);
  ::close(ready[1]);
}
