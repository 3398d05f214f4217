// Measuring and checking the encoded strings that hosts hand us.
//
// Hosts pass no lengths, so every pattern and subject is measured here, and
// subjects in encodings whose characters vary in width are checked before
// the engine sees them: the engine walks out of a malformed subject.
#ifndef PATLINK_SCAN_H
#define PATLINK_SCAN_H

#include <stddef.h>

#include <oniguruma.h>

namespace patlink {

// Bytes before the first code unit of `width` bytes (1, 2 or 4) that is all
// zero, looked for at unit alignment from `s`. Reads whole aligned blocks,
// but never past the aligned block that holds the terminator, so never into
// a page the string does not reach.
size_t measure(const OnigUChar* s, int width);

struct Scan {
  size_t length;     // bytes before the terminator
  bool well_formed;  // every character complete and valid in the encoding
};

// Measures a subject in `enc` and, where the encoding's characters vary in
// width, checks that it is well formed, as the engine's own
// onigenc_is_valid_mbc_string() defines it.
Scan scan_subject(OnigEncoding enc, const OnigUChar* s);

// Whether byte offset `start` (0 < start < length) begins a character of
// the well-formed string `s`.
bool is_inner_char_start(OnigEncoding enc, const OnigUChar* s, size_t start);

// Whether byte offset `start` (at most `length`) begins a character of the
// well-formed string `s` of `length` bytes.
inline bool is_char_start(OnigEncoding enc, const OnigUChar* s, size_t length,
                          size_t start) {
  return start == 0 || start == length || is_inner_char_start(enc, s, start);
}

}  // namespace patlink

#endif
