// The clock facet of the platform.
#pragma once

#include <cstdint>
#include <ctime>

namespace kit {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual int64_t NowSeconds() = 0;  // POSIX time, for records and the log
  virtual int64_t NowMs() = 0;       // monotonic milliseconds, for timers
  virtual std::tm LocalTime(int64_t seconds) = 0;
};

}  // namespace kit
