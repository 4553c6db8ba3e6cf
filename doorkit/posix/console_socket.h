// The attach socket of a headless door, its side of the door: one sysop's terminal
// at a time is shown the console's screen (kept in a ScreenModel while nobody is
// attached) and sends the sysop's keys.
//
// The wire: the door sends one line first, "+\n" when the terminal is attached,
// "-busy\n" (another console is attached) or "-user\n" (another user's process)
// before it closes. Then the console's bytes as UTF-8 for the terminal one way, and
// the sysop's keys as the terminal types them (UTF-8) the other. Either side closes
// to end it; a console that closes or dies is detached and nothing else happens.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>

#include "doorkit/terminal/cp437.h"
#include "doorkit/terminal/screen_model.h"

namespace kit {

class AttachSocket {
 public:
  // Listens on name in the current directory. Refuses (nullptr) a name that holds
  // anything but a socket of this user on which nobody answers, which it removes
  // first; never follows a symbolic link.
  static std::unique_ptr<AttachSocket> Listen(const char* name);
  ~AttachSocket();  // closes; removes the name if it still holds this socket
  AttachSocket(const AttachSocket&) = delete;
  AttachSocket& operator=(const AttachSocket&) = delete;

  int ListenFd() const { return listen_; }
  int PeerFd() const { return peer_; }  // -1: nobody attached
  bool WantsWrite() const { return peer_ >= 0 && (!pending_.empty() || redraw_); }
  size_t Pending() const { return pending_.size(); }

  void Accept();                      // the listening socket is readable
  void Receive(std::string* keys);    // the peer is readable; a peer gone is detached
  void Send(std::string_view bytes);  // console bytes, code page 437
  void Flush();                       // what the peer takes without blocking
  bool TakeAttached();

 private:
  AttachSocket(int listen, int directory, std::string name, dev_t device, ino_t inode);
  void Detach();
  static void Encode(std::string_view bytes, std::string* out);

  int listen_, directory_;
  std::string name_;
  dev_t device_;
  ino_t inode_;
  int peer_ = -1;
  ScreenModel model_;
  std::string pending_;
  bool redraw_ = false;  // the peer fell behind: its backlog went, a redraw replaces it
  bool attached_ = false;
  Utf8ToCp437 decoder_;
};

}  // namespace kit
