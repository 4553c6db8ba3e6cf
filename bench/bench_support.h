// Small pieces the benchmarks share.
#pragma once

#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace bench {

// CPU time, user and system, of this process (RUSAGE_SELF) or its waited-for children.
inline double CpuMs(int who = RUSAGE_SELF) {
  struct rusage usage;
  ::getrusage(who, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

inline void WriteFile(const std::string& name, const std::string& bytes) {
  std::ofstream(name, std::ios::binary) << bytes;
}

// A 52-line DOOR.SYS for Jane Doe on node 2, ANSI, 45 minutes, level 50.
// clang-format off
inline std::string DoorSys() {
  const char* lines[] = {"COM1:", "38400", "8", "2", "38400", "Y", "N", "N", "N", "Jane Doe", "Springfield, USA",
                         "555-555-0100", "555-555-0100", "", "50", "12", "03/13/24", "2700", "45", "GR", "24", "N",
                         "1", "1", "12/31/99", "7", "Z", "0", "3", "0", "1024", "01/01/80", "C:\\BBS\\DATA\\",
                         "C:\\BBS\\GEN\\", "Sam Sysop", "Jaydee", "00:00", "Y", "N", "Y", "7", "0", "03/13/24",
                         "19:30", "20:15", "99", "0", "0", "120", "", "0", "4"};
  std::string text;
  for (const char* line : lines) text += std::string(line) + "\r\n";
  return text;
}
// clang-format on

}  // namespace bench
