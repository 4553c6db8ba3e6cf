#include "tests/harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#ifndef BALLOTRA_BINARY
#error "BALLOTRA_BINARY must name the door binary"
#endif

namespace harness {

namespace {

namespace fs = std::filesystem;

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Bytes as a test message can show them.
std::string Visible(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c >= 0x20 && c < 0x7F) {
      out += char(c);
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\%03o", c);
      out += escape;
    }
  }
  return out;
}

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);  // never retried: the descriptor is gone either way
  fd = -1;
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

}  // namespace

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "ballotra-e2e-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // A test may have closed a directory to show a door what it cannot write.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  for (auto it = fs::recursive_directory_iterator(path_, ignored); it != fs::recursive_directory_iterator();
       it.increment(ignored))
    if (it->is_directory(ignored)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

std::string TempDir::PathOf(std::string_view name) const { return path_ + "/" + std::string(name); }

void TempDir::Write(std::string_view name, std::string_view bytes) const {
  std::ofstream file(PathOf(name), std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), std::streamsize(bytes.size()));
  if (!file) ADD_FAILURE() << "cannot write " << name;
}

std::optional<std::string> TempDir::Read(std::string_view name) const {
  std::ifstream file(PathOf(name), std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

bool TempDir::Exists(std::string_view name) const { return fs::exists(PathOf(name)); }

bool TempDir::IsSocket(std::string_view name) const {
  std::error_code e;
  return fs::is_socket(fs::symlink_status(PathOf(name), e));
}

bool TempDir::WaitForSocket(std::string_view name, int timeoutMs) const {
  const int64_t deadline = NowMs() + timeoutMs;
  while (!IsSocket(name)) {
    if (NowMs() >= deadline) return false;
    usleep(10'000);
  }
  return true;
}

std::vector<std::string> TempDir::Files() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path_)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// clang-format off
std::string DoorSys(const Caller& c) {
  return Lines({c.port, "38400", "8", std::to_string(c.node), "38400", "Y", "N", "N", "N", c.name,
                "Springfield, USA", "555-555-0100", "555-555-0100", "", std::to_string(c.security), "12",
                "03/13/24", std::to_string(c.minutes * 60), std::to_string(c.minutes), c.graphics, "24", "N", "1",
                "1", "12/31/99", "7", "Z", "0", "3", "0", "1024", "01/01/80", "C:\\BBS\\DATA\\", "C:\\BBS\\GEN\\",
                c.sysop, c.alias, "00:00", "Y", "N", "Y", "7", "0", "03/13/24", "19:30", "20:15", "99", "0", "0",
                "120", "", "0", "4"});
}
// clang-format on

int64_t NowSeconds() {
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec;
}

std::string Door32Sys(const Caller& c) {
  return Lines({std::to_string(c.commType), std::to_string(c.handle), "38400", "Example BBS 1.0", "7", c.name, c.alias,
                std::to_string(c.security), std::to_string(c.minutes), std::to_string(c.emulation),
                std::to_string(c.node)});
}

Door::Door(const TempDir& dir) : dir_(dir) {}

Door::~Door() {
  if (pid_ > 0 && !exited_) {
    kill(pid_, SIGKILL);
    Reap(0);
  }
  CloseAll();
}

void Door::CloseAll() {
  CloseFd(input_);
  CloseFd(keyboard_);
  CloseFd(line_.fd);
  CloseFd(out_.fd);
  CloseFd(err_.fd);
  CloseFd(modes_);
}

void Door::Start(const std::vector<std::string>& options, Line line, const std::map<std::string, std::string>& env) {
  Launch(BALLOTRA_BINARY, options, line, env, -1);
}

void Door::StartOnSocket(const std::vector<std::string>& options, int socket,
                         const std::map<std::string, std::string>& env) {
  Launch(BALLOTRA_BINARY, options, Line::kSocket, env, socket);
}

void Door::StartOnSerial(const std::vector<std::string>& options, SerialCable& cable,
                         const std::map<std::string, std::string>& env) {
  ASSERT_TRUE(cable.Available()) << cable.Missing();
  Launch(BALLOTRA_BINARY, options, Line::kSerial, env, -1, std::exchange(cable.caller_, -1));
}

void Door::StartProgram(const std::string& path, const std::vector<std::string>& args, Line line,
                        const std::map<std::string, std::string>& env) {
  Launch(path, args, line, env, -1);
}

void Door::Launch(const std::string& path, const std::vector<std::string>& options, Line line,
                  const std::map<std::string, std::string>& env, int inheritSocket, int serialCaller) {
  ASSERT_EQ(pid_, -1) << "a Door starts once; use another Door for a second process";
  lineKind_ = line;
  // A door that dies must not take the test down with SIGPIPE on the next key.
  signal(SIGPIPE, SIG_IGN);

  std::vector<std::string> args{path};
  args.insert(args.end(), options.begin(), options.end());
  std::map<std::string, std::string> vars{
      {"PATH", "/usr/bin:/bin"}, {"HOME", dir_.Path()}, {"TERM", "ansi"}, {"LANG", "C"}, {"LC_ALL", "C"}};
  for (const auto& [name, value] : env) vars[name] = value;
  std::vector<std::string> envStrings;
  for (const auto& [name, value] : vars) envStrings.push_back(name + "=" + value);
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  // Descriptors the child gets as 0, 1, 2 and the socket; all others close on exec.
  int childIn = -1, childOut = -1, childErr = -1, childSocket = -1;
  int pipeFds[2];
  ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
  err_.fd = pipeFds[0];
  childErr = pipeFds[1];
  std::string slaveName;
  if (line == Line::kPty || line == Line::kSocketAndConsole || line == Line::kConnectBackOnPty) {
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    slaveName = ptsname(master);
    struct winsize size {};
    size.ws_row = 25;
    size.ws_col = 80;
    ioctl(master, TIOCSWINSZ, &size);
    if (line == Line::kPty) {
      line_.fd = master;
      input_ = fcntl(master, F_DUPFD_CLOEXEC, 0);
      modes_ = fcntl(master, F_DUPFD_CLOEXEC, 0);
    } else if (line == Line::kConnectBackOnPty) {
      // The line comes with AcceptLine.
      out_.fd = master;
      keyboard_ = fcntl(master, F_DUPFD_CLOEXEC, 0);
      modes_ = fcntl(master, F_DUPFD_CLOEXEC, 0);
    } else {
      out_.fd = master;
      keyboard_ = fcntl(master, F_DUPFD_CLOEXEC, 0);
      int pair[2];
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
      line_.fd = pair[0];
      childSocket = pair[1];
      input_ = fcntl(pair[0], F_DUPFD_CLOEXEC, 0);
    }
  } else {
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    childIn = pipeFds[0];
    input_ = pipeFds[1];
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    childOut = pipeFds[1];
    (line == Line::kPipe ? line_ : out_).fd = pipeFds[0];
    if (line == Line::kSocket && inheritSocket >= 0) {
      childSocket = inheritSocket;
      keyboard_ = input_;
      input_ = -1;
    } else if (line == Line::kSocket) {
      int pair[2];
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
      // The keys go to the socket; the door's stdin pipe stays open and silent.
      line_.fd = pair[0];
      childSocket = pair[1];
      keyboard_ = input_;
      input_ = fcntl(pair[0], F_DUPFD_CLOEXEC, 0);
    } else if (line == Line::kConnectBack) {
      keyboard_ = input_;  // a silent stdin; the keys go to the connection once accepted
      input_ = -1;
    } else if (line == Line::kSerial) {
      line_.fd = serialCaller;
      keyboard_ = input_;
      input_ = fcntl(serialCaller, F_DUPFD_CLOEXEC, 0);
    }
  }

  const bool unprivileged = unprivileged_ && geteuid() == 0;
  // The program is found while still root: the build may lie in a directory that
  // nobody else may enter (mktemp -d makes one), which the unprivileged door's own
  // exec would not get through.
  const int program = unprivileged ? open(argv[0], O_PATH | O_CLOEXEC) : -1;
  if (unprivileged) {
    ASSERT_GE(program, 0) << argv[0];
  }
  pid_ = fork();
  ASSERT_GE(pid_, 0);
  if (pid_ == 0) {
    // Only async-signal-safe calls from here to exec.
    signal(SIGPIPE, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    setsid();
    if (!slaveName.empty()) {
      int slave = open(slaveName.c_str(), O_RDWR);  // the first tty opened becomes the controlling one
      if (slave < 0) _exit(126);
      ioctl(slave, TIOCSCTTY, 0);
      childIn = childOut = slave;
    }
    if (childSocket >= 0) {
      if (childSocket == kSocketFd) {
        fcntl(kSocketFd, F_SETFD, 0);
      } else if (dup2(childSocket, kSocketFd) < 0) {
        _exit(126);
      }
    }
    if (dup2(childIn, 0) < 0 || dup2(childOut, 1) < 0 || dup2(childErr, 2) < 0) _exit(126);
    if (chdir(dir_.Path().c_str()) != 0) _exit(126);
    // After the chdir, which a directory closed to others would refuse.
    if (unprivileged && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(126);
    if (unprivileged) {
      fexecve(program, argv.data(), envp.data());
    } else {
      execve(argv[0], argv.data(), envp.data());
    }
    _exit(127);
  }
  if (program >= 0) close(program);
  if (childIn >= 0) close(childIn);
  if (childOut >= 0) close(childOut);
  close(childErr);
  if (childSocket >= 0 && childSocket != inheritSocket) close(childSocket);
}

Listener::Listener(int backlog) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd_, backlog) != 0 ||
      getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ADD_FAILURE() << "cannot listen on the loopback: " << std::strerror(errno);
    Close();
    return;
  }
  port_ = ntohs(address.sin_port);
}

Listener::~Listener() { Close(); }

void Listener::Close() { CloseFd(fd_); }

int Listener::Accept(int timeoutMs) const {
  pollfd ready{fd_, POLLIN, 0};
  if (fd_ < 0 || poll(&ready, 1, timeoutMs) != 1) {
    ADD_FAILURE() << "nothing connected within " << timeoutMs << " ms";
    return -1;
  }
  int connection = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (connection < 0) ADD_FAILURE() << "accept: " << std::strerror(errno);
  return connection;
}

bool Door::AcceptLine(const Listener& listener, int timeoutMs) {
  const int64_t deadline = NowMs() + timeoutMs;
  for (;;) {
    pollfd ready{listener.Fd(), POLLIN, 0};
    if (listener.Fd() >= 0 && poll(&ready, 1, 0) == 1) break;
    if (!Running()) {
      ADD_FAILURE() << "the door ended without connecting; it printed: \"" << Visible(out_.data) << "\"";
      return false;
    }
    if (NowMs() >= deadline) {
      ADD_FAILURE() << "the door did not connect within " << timeoutMs << " ms";
      return false;
    }
    Pump(20);
  }
  int connection = listener.Accept(0);
  if (connection < 0) return false;
  line_.fd = connection;
  input_ = fcntl(connection, F_DUPFD_CLOEXEC, 0);
  return true;
}

void Door::Type(std::string_view keys, int gapMs) {
  for (char c : keys) {
    if (input_ < 0) return;
    ssize_t written;
    do {
      written = write(input_, &c, 1);
    } while (written < 0 && errno == EINTR);
    if (written != 1) return;  // the door is gone; its exit tells the test
    Pump(gapMs);
  }
}

void Door::TypeOnConsole(std::string_view keys) {
  if (keyboard_ < 0 || (lineKind_ != Line::kSocketAndConsole && lineKind_ != Line::kConnectBackOnPty)) return;
  ssize_t written;
  do {
    written = write(keyboard_, keys.data(), keys.size());
  } while (written < 0 && errno == EINTR);
  Pump(2);
}

void Door::Pump(int timeoutMs) {
  Stream* streams[] = {&line_, &out_, &err_};
  pollfd fds[3];
  Stream* owners[3];
  int count = 0;
  for (Stream* s : streams) {
    if (s->fd < 0 || (s == &out_ && !readStdout_) || (s == &line_ && !readLine_)) continue;
    fds[count] = {s->fd, POLLIN, 0};
    owners[count++] = s;
  }
  if (count == 0) {
    if (timeoutMs > 0) usleep(useconds_t(timeoutMs) * 1000);
    return;
  }
  if (poll(fds, nfds_t(count), timeoutMs) <= 0) return;
  for (int i = 0; i < count; ++i) {
    if (fds[i].revents == 0) continue;
    char buffer[4096];
    ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
    if (n > 0) {
      owners[i]->data.append(buffer, size_t(n));
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      // End of file, or EIO on a pty master once the slave side is closed.
      if (owners[i] == &line_ && input_ >= 0 && lineKind_ != Line::kPipe) CloseFd(input_);
      CloseFd(owners[i]->fd);
    }
  }
}

void Door::ReadStdoutNow(size_t most) {
  Stream& out = lineKind_ == Line::kPipe ? line_ : out_;
  if (out.fd < 0 || most == 0) return;
  pollfd p = {out.fd, POLLIN, 0};
  if (poll(&p, 1, 0) <= 0) return;
  std::string buffer(most, '\0');
  ssize_t n = read(out.fd, buffer.data(), most);
  if (n > 0) out.data.append(buffer.data(), size_t(n));
}

bool Door::Reap(int options) {
  if (exited_) return true;
  int status = 0;
  pid_t r;
  do {
    r = waitpid(pid_, &status, options);
  } while (r < 0 && errno == EINTR);
  if (r != pid_) return false;
  exited_ = true;
  status_ = status;
  return true;
}

bool Door::Running() { return pid_ > 0 && !Reap(WNOHANG); }

bool Door::WaitIn(Stream& stream, std::string_view text, int timeoutMs, const char* what) {
  const int64_t deadline = NowMs() + timeoutMs;
  for (;;) {
    size_t at = stream.data.find(text, stream.mark);
    if (at != std::string::npos) {
      stream.mark = at + text.size();
      return true;
    }
    // The stream closes once the door has ended and its bytes are all read.
    if (stream.fd < 0) {
      ADD_FAILURE() << what << " ended before \"" << Visible(text) << "\"; it sent: \""
                    << Visible(std::string_view(stream.data).substr(stream.mark)) << "\"";
      return false;
    }
    if (NowMs() >= deadline) {
      ADD_FAILURE() << "timed out waiting for \"" << Visible(text) << "\" on " << what << "; it sent: \""
                    << Visible(std::string_view(stream.data).substr(stream.mark)) << "\"";
      return false;
    }
    Pump(20);
  }
}

bool Door::WaitFor(std::string_view text, int timeoutMs) { return WaitIn(line_, text, timeoutMs, "the line"); }

bool Door::WaitForStdout(std::string_view text, int timeoutMs) {
  return WaitIn(lineKind_ == Line::kPipe ? line_ : out_, text, timeoutMs, "standard output");
}

const std::string& Door::Stdout() const { return lineKind_ == Line::kPipe ? line_.data : out_.data; }

std::string Door::Take() {
  std::string bytes = line_.data.substr(taken_);
  taken_ = line_.data.size();
  line_.mark = taken_;
  return bytes;
}

int Door::Wait(int timeoutMs) {
  const int64_t deadline = NowMs() + timeoutMs;
  while (!Reap(WNOHANG)) {
    if (NowMs() >= deadline) {
      ADD_FAILURE() << "the door did not end within " << timeoutMs << " ms; it sent: \""
                    << Visible(std::string_view(line_.data).substr(taken_)) << "\"";
      kill(pid_, SIGKILL);
      Reap(0);
      return -1;
    }
    Pump(20);
  }
  // Collect what is still in the pipes; a pty master reports EIO when drained.
  const int64_t drainUntil = NowMs() + 1000;
  while (((readLine_ && line_.fd >= 0) || (readStdout_ && out_.fd >= 0) || err_.fd >= 0) && NowMs() < drainUntil)
    Pump(20);
  // A sanitizer build's report must fail the test even when the exit code it
  // causes is one the test expects.
  for (const char* report : {"Sanitizer", "runtime error:"}) {
    if (err_.data.find(report) != std::string::npos) ADD_FAILURE() << "the program reported:\n" << err_.data;
  }
  if (WIFEXITED(status_)) return WEXITSTATUS(status_);
  if (WIFSIGNALED(status_)) return 128 + WTERMSIG(status_);
  return -1;
}

std::optional<termios> Door::LineModes() const {
  termios modes;
  if (modes_ < 0 || tcgetattr(modes_, &modes) != 0) return std::nullopt;
  return modes;
}

void Door::CloseLine() {
  CloseFd(input_);
  CloseFd(line_.fd);
  CloseFd(modes_);  // the last hold on a pty's master: the door sees the hang-up
  if (lineKind_ == Line::kSocket) CloseFd(keyboard_);
}

void Door::CloseInput() {
  if (lineKind_ == Line::kPipe) CloseFd(input_);
}

bool Door::HostTurnsLfIntoCrLf() {
  // The door's writes are processed by the slave's modes (the master has its own).
  if (lineKind_ != Line::kPty) return false;
  const char* name = ptsname(line_.fd);
  int slave = name ? open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
  struct termios modes;
  bool done = slave >= 0 && tcgetattr(slave, &modes) == 0;
  if (done) {
    modes.c_oflag |= OPOST | ONLCR;
    done = tcsetattr(slave, TCSANOW, &modes) == 0;
  }
  if (slave >= 0) close(slave);
  return done;
}

namespace {

std::string FindProgram(const char* name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (size_t at = 0; at <= dirs.size();) {
    size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(at, end - at) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    at = end + 1;
  }
  return "";
}

bool WaitForPath(const std::string& path, int timeoutMs) {
  const int64_t deadline = NowMs() + timeoutMs;
  while (!fs::exists(path)) {
    if (NowMs() >= deadline) return false;
    usleep(10'000);
  }
  return true;
}

}  // namespace

SerialCable::SerialCable(const TempDir& dir) {
  std::string socat = FindProgram("socat");
  if (socat.empty()) {
    missing_ = "socat is not installed (tools/install-deps.sh installs it)";
    return;
  }
  std::string callerEnd = dir.PathOf("cable-caller");
  doorEnd_ = dir.PathOf("cable-door");
  // wait-slave on both ends: socat holds neither pty's slave itself, so a side
  // that closes its end ends socat, and the other side sees the hang-up.
  std::string a = "pty,raw,echo=0,wait-slave,link=" + callerEnd;
  std::string b = "pty,raw,echo=0,wait-slave,link=" + doorEnd_;
  socat_ = fork();
  if (socat_ < 0) {
    missing_ = "fork failed";
    return;
  }
  if (socat_ == 0) {
    int devNull = open("/dev/null", O_RDWR);
    if (devNull >= 0) {
      dup2(devNull, 0);
      dup2(devNull, 1);
      dup2(devNull, 2);
    }
    execl(socat.c_str(), "socat", a.c_str(), b.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // socat makes the second pty once the first one's slave is open.
  if (!WaitForPath(callerEnd, 10000)) {
    ADD_FAILURE() << "socat made no pty at " << callerEnd;
    return;
  }
  caller_ = open(callerEnd.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (caller_ < 0) {
    ADD_FAILURE() << "cannot open " << callerEnd << ": " << std::strerror(errno);
    return;
  }
  if (!WaitForPath(doorEnd_, 10000)) {
    ADD_FAILURE() << "socat made no pty at " << doorEnd_;
    CloseFd(caller_);
  }
}

SerialCable::~SerialCable() {
  CloseFd(caller_);
  if (socat_ > 0) {
    kill(socat_, SIGTERM);
    waitpid(socat_, nullptr, 0);
  }
}

}  // namespace harness
