// The result of a fallible call of the platform: success, or why not. The why is
// the system's errno (or a rule of ours that said no, such as "not a regular
// file", or a library's own error) and what it was about: a path, or an operation such as "connect
// 127.0.0.1:2323". Success costs nothing; a failure's text is made only when asked.
//
//   kit::Status s = kit::CurrentFiles().PublishFile(name, bytes);
//   if (!s) Complain("unable to write " + s.ToString());  // "... out.csv: No such file or directory"
#pragma once

#include <string>
#include <utility>

namespace kit {

class [[nodiscard]] Status {
 public:
  // What a caller may act on; every other failure is kError.
  enum Code { kOk, kBusy, kMissing, kError };

  Status() = default;  // success
  // From a system call's errno: ENOENT is kMissing, anything else kError.
  static Status FromErrno(int error, std::string subject);
  // Held by another process or another holder in this one (a data file's lock).
  static Status Busy(std::string subject);
  // Refused by a rule of ours, or by a library's own error (a name look-up).
  static Status Refused(std::string subject, std::string reason);

  bool ok() const { return code_ == kOk; }
  explicit operator bool() const { return ok(); }
  Code code() const { return code_; }
  bool IsBusy() const { return code_ == kBusy; }
  bool IsMissing() const { return code_ == kMissing; }
  int Errno() const { return errno_; }  // 0 for success and for a rule of ours
  const std::string& Subject() const { return subject_; }
  // "No such file or directory", "not a regular file", "held by another process".
  std::string Reason() const;
  // "SUBJECT: REASON"; "ok" for success.
  std::string ToString() const;
  // Where a failure changes nothing (a clean-up that may fail), says so.
  void IgnoreError() const {}

 private:
  Status(Code code, int error, std::string subject, std::string reason)
      : code_(code), errno_(error), subject_(std::move(subject)), reason_(std::move(reason)) {}

  Code code_ = kOk;
  int errno_ = 0;
  std::string subject_;
  std::string reason_;  // empty: the errno's own text
};

}  // namespace kit
