// The platform a report runs on: the POSIX one for files, the clock, directories
// and waits, and in place of a caller's line a string that collects what the kit
// would send, so the door's own drawing code makes the report's bytes. There is
// never a console, so the terminal the report runs from is not touched, and no
// attach socket is made. Standard output carries the report alone: the kit's
// start-up messages (a DoorDir that cannot be entered) go to standard error.
// The process ends when main returns, with no hook.
#pragma once

#include <string>
#include <utility>

#include "doorkit/platform/forwarding.h"
#include "doorkit/posix/platform_posix.h"

namespace report {

class CapturePlatform {
 public:
  explicit CapturePlatform(kit::PosixPlatform& base)
      : clock_(base.clock(), this), files_(base.files()), line_(base.terminal(), this), process_(base.process()) {
    facets_ = kit::Platform{&clock_, &files_, &line_, &console_, &process_};
  }
  CapturePlatform(const CapturePlatform&) = delete;
  CapturePlatform& operator=(const CapturePlatform&) = delete;

  const kit::Platform& Facets() const { return facets_; }

  // From here on the kit takes the string for a remote caller's line (until then,
  // as during KitInit, the session is local and nothing is collected).
  // The clock stands still while it collects: drawing waits for nothing, and the
  // kit's timers need no fresh reading at every print.
  void StartCapture() {
    captureMs_ = clock_.Base().NowMs();
    capturing_ = true;
  }
  std::string TakeCaptured() { return std::exchange(captured_, {}); }

 private:
  class StillClock final : public kit::ForwardingClock {
   public:
    StillClock(kit::Clock& base, CapturePlatform* owner) : ForwardingClock(base), base_(base), owner_(owner) {}
    int64_t NowMs() override { return owner_->capturing_ ? owner_->captureMs_ : base_.NowMs(); }
    kit::Clock& Base() { return base_; }

   private:
    kit::Clock& base_;
    CapturePlatform* owner_;
  };

  class NoLogFiles final : public kit::ForwardingFiles {
   public:
    using ForwardingFiles::ForwardingFiles;
    kit::Status AppendToLog(const char* name, std::string_view) override {
      return kit::Status::Refused(name, "a report keeps no log");
    }
  };

  // Nothing types: a wait is only the time passing (a held data file's retries).
  // The door's screens drawn as a remote caller's, into captured_, while capturing.
  class CaptureLine final : public kit::NoCallerLine {
   public:
    CaptureLine(kit::Line& base, CapturePlatform* owner) : NoCallerLine(base, "a report"), owner_(owner) {}
    kit::LineKind Kind() const override { return owner_->capturing_ ? kit::LineKind::kStdio : kit::LineKind::kNone; }
    void SendToLine(std::string_view bytes) override {
      if (owner_->capturing_) owner_->captured_.append(bytes);
    }

   private:
    CapturePlatform* owner_;
  };

  StillClock clock_;
  NoLogFiles files_;
  CaptureLine line_;
  kit::NoConsole console_;
  kit::BesideTheDoorProcess process_;
  kit::Platform facets_;
  bool capturing_ = false;
  int64_t captureMs_ = 0;
  std::string captured_;
};

}  // namespace report
