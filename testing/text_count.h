// How often a text occurs in the bytes a test saw. Standard library only, so that
// the in-process tests, the end-to-end tests and the fuzzers share it.
#pragma once

#include <cstddef>
#include <string_view>

namespace testtext {

// Overlapping occurrences count each: "aa" is twice in "aaa".
inline size_t Count(std::string_view haystack, std::string_view needle) {
  size_t n = 0;
  for (size_t at = haystack.find(needle); at != std::string_view::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

}  // namespace testtext
