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
  class CaptureLine final : public kit::ForwardingLine {
   public:
    CaptureLine(kit::Line& base, CapturePlatform* owner) : ForwardingLine(base), owner_(owner) {}
    void AttachLine(kit::LineKind, int) override {}
    kit::Status ConnectTo(const char*, const char*, int, int* fd) override {
      *fd = -1;
      return kit::Status::Refused("connect", "no line in a report");
    }
    kit::Status AttachSerialLine(const kit::SerialLineSetup& setup) override {
      return kit::Status::Refused(setup.device, "no line in a report");
    }
    kit::LineKind Kind() const override { return owner_->capturing_ ? kit::LineKind::kStdio : kit::LineKind::kNone; }
    void SendToLine(std::string_view bytes) override {
      if (owner_->capturing_) owner_->captured_.append(bytes);
    }
    void Flush() override {}
    void LimitOutputWait(int64_t) override {}
    bool OutputRefused() override { return false; }
    bool AskTerminalUtf8(int, int) override { return false; }
    bool CarrierLost() override { return false; }
    void HangUp() override {}
    void RestoreLine() override {}

   private:
    CapturePlatform* owner_;
  };

  class ReportProcess final : public kit::ForwardingProcess {
   public:
    explicit ReportProcess(kit::Process& base) : ForwardingProcess(base), base_(base) {}
    kit::Status WriteOutput(std::string_view text) override { return base_.WriteError(text); }
    // The kit ends a report only when it cannot start (a DoorDir it cannot enter):
    // for a report that is a failure, whatever code the door would give a BBS.
    [[noreturn]] void Exit(int code) override { kit::ExitThrough(base_, code == 0 ? 1 : code); }
    // main's return is the report's normal end, not a door ending without the kit.
    void SetEndHook(void (*)()) override {}

   private:
    kit::Process& base_;
  };

  StillClock clock_;
  NoLogFiles files_;
  CaptureLine line_;
  kit::NoConsole console_;
  ReportProcess process_;
  kit::Platform facets_;
  bool capturing_ = false;
  int64_t captureMs_ = 0;
  std::string captured_;
};

}  // namespace report
