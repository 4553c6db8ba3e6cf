#include "doorkit/platform/status.h"

#include <cerrno>
#include <cstring>

namespace kit {

Status Status::FromErrno(int error, std::string subject) {
  return Status(error == ENOENT ? kMissing : kError, error, std::move(subject), "");
}

Status Status::Busy(std::string subject) { return Status(kBusy, 0, std::move(subject), "held by another process"); }

Status Status::Refused(std::string subject, std::string reason) {
  return Status(kError, 0, std::move(subject), std::move(reason));
}

std::string Status::Reason() const {
  if (ok()) return "ok";
  if (!reason_.empty()) return reason_;
  return std::strerror(errno_);
}

std::string Status::ToString() const {
  if (ok()) return "ok";
  return subject_.empty() ? Reason() : subject_ + ": " + Reason();
}

}  // namespace kit
