// The value syntax of the configuration file, which the custom drop file's lines
// share: a header of its own so that the drop-file side needs nothing of the reader.
#pragma once

#include <cstdint>

namespace kit {

// Integer: skips to the first decimal digit and reads digits (never negative);
// saturates at `maximum`. No digit gives 0.
uint32_t ConfigInteger(const char* value, uint32_t maximum = 0xFFFF);
// Hexadecimal: skips to the first hexadecimal digit and reads a 16-bit number.
uint16_t ConfigHexadecimal(const char* value);
// Time: hours, minutes, seconds, each a number that starts with a digit, separated
// by one of ":.,;"; missing parts are 0. Returns where reading stopped.
struct ConfigTime {
  uint32_t hours = 0, minutes = 0, seconds = 0;
  int count = 0;  // how many numbers were read, 0 to 3
};
const char* ConfigParseTime(const char* value, ConfigTime* time);
// Minutes after midnight of a time, saturated to the 16-bit field.
int16_t ConfigMinutes(const ConfigTime& time);

}  // namespace kit
