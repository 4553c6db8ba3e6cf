// The sequences a caller's terminal sends for its cursor, editing and function
// keys, told apart from what he types. Pure: the bytes read so far in, a verdict
// out; the reader decides how long to wait for more.
//   - CSI: ESC [, parameter bytes (digits, ';', '<'..'?'), intermediates (blank to
//     '/'), a final byte '@'..'~': ESC [ A, ESC [ 1 ; 5 C, ESC [ 2 ~, ESC [ 1 5 ~,
//     ESC [ H; also the Linux console's F1-F5 (ESC [ [ A..E) and rxvt's shifted
//     keys, which end in '$' (ESC [ 2 $).
//   - SS3: ESC O, optional parameter bytes, a final byte: ESC O A..D, ESC O P..S,
//     ESC O H / F, ESC O 5 A.
// The one-byte CSI, 0x9B, is no sequence: in code page 437 it is a character.
#pragma once

#include <cstddef>
#include <string_view>

namespace kit {

enum class KeySequence {
  kNo,      // not a key's sequence: bytes less the last one may be, or a lone ESC
  kPrefix,  // a key's sequence so far; more bytes are to come
  kDone,    // one whole key's sequence
};

// Longer than this, an unfinished sequence counts as done, so that a stream of
// junk after an ESC cannot hold the keys behind it forever.
constexpr size_t kMaxKeySequence = 32;

// bytes starts with ESC, or the verdict is kNo.
KeySequence MatchKeySequence(std::string_view bytes);

}  // namespace kit
