/*
 * Turns the text of a configuration value into numbers, scanning forward one character at a time.
 * Numbers are clamped as they grow, so an overlong one ends at its limit instead of wrapping.
 */
#include "doorkit/config/config_values.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

}  // namespace

namespace kit {

uint32_t ConfigInteger(const char* value, uint32_t maximum) {
  while (*value != '\0' && !IsDigit(*value)) ++value;
  uint64_t n = 0;
  for (; IsDigit(*value); ++value) {
    n = n * 10 + uint64_t(*value - '0');
    // Clamped after each digit, n is at most a 32-bit maximum when the next digit multiplies it,
    // so the 64-bit sum cannot overflow.
    if (n > maximum) n = maximum;
  }
  return uint32_t(n);
}

uint16_t ConfigHexadecimal(const char* value) {
  auto digit = [](char c) -> int {
    if (IsDigit(c)) return c - '0';
    char u = UpperAscii(c);
    return u >= 'A' && u <= 'F' ? u - 'A' + 10 : -1;
  };
  while (*value != '\0' && digit(*value) < 0) ++value;
  uint32_t n = 0;
  for (int d; (d = digit(*value)) >= 0; ++value) {
    n = n * 16 + uint32_t(d);
    if (n > 0xFFFF) n = 0xFFFF;
  }
  return uint16_t(n);
}

const char* ConfigParseTime(const char* value, ConfigTime* time) {
  *time = ConfigTime{};
  uint32_t* parts[] = {&time->hours, &time->minutes, &time->seconds};
  while (IsBlank(*value)) ++value;
  for (uint32_t* part : parts) {
    if (!IsDigit(*value)) break;
    uint32_t n = 0;
    for (; IsDigit(*value); ++value) {
      n = n * 10 + uint32_t(*value - '0');
      if (n > 0xFFFF) n = 0xFFFF;
    }
    *part = n;
    ++time->count;
    // A trailing separator is consumed too: "12:" gives hours 12, count 1 and a result just past
    // the colon.
    if (*value == ':' || *value == '.' || *value == ',' || *value == ';') {
      ++value;
    } else {
      break;
    }
  }
  return value;
}

int16_t ConfigMinutes(const ConfigTime& time) {
  // A time of 546:08 makes 32768 minutes and is cut to 32767.
  uint64_t minutes = uint64_t(time.hours) * 60 + time.minutes;
  return int16_t(minutes > 0x7FFF ? 0x7FFF : minutes);
}

}  // namespace kit
