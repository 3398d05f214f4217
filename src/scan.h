// Measuring and checking the encoded strings that hosts hand us.
//
// Hosts pass no lengths, so every pattern and subject is measured here, and
// subjects in encodings whose characters vary in width are checked before
// the engine sees them: the engine walks out of a malformed subject.
#ifndef PATLINK_SCAN_H
#define PATLINK_SCAN_H

#include <stddef.h>

#include <oniguruma.h>

#include "encodings.h"
#include "scan/path.h"

namespace patlink {

// Bytes before the first code unit of `width` bytes (1, 2 or 4) that is all
// zero, looked for at unit alignment from `s`. Reads whole aligned blocks,
// but never past the aligned block that holds the terminator, so never into
// a page the string does not reach.
size_t measure(const OnigUChar* s, int width);

// A varying-width encoding without a scanner of its own: found by unit,
// checked by the engine. Not reached with the library's own encodings.
Scan scan_other(OnigEncoding enc, const OnigUChar* s);

namespace scan {

inline int width_index(int width) { return width == 4 ? 2 : width == 2 ? 1 : 0; }

}  // namespace scan

// Measures a subject in `enc` and, where the encoding's characters vary in
// width, checks that it is well formed, as the engine's own
// onigenc_is_valid_mbc_string() defines it. Inline, with the choice of
// path: on a 16-byte subject the calls around the scan cost as much as
// the scan.
inline Scan scan_subject(OnigEncoding enc, const OnigUChar* s) {
  const scan::Path& path = scan::chosen();
  const int width = ONIGENC_MBC_MINLEN(enc);
  if (width != ONIGENC_MBC_MAXLEN(enc)) {
    const scan::Family f = scan::family(enc);
    return f != scan::kFamilies ? path.check[f](s) : scan_other(enc, s);
  }
  return scan::scanned(s, path.end[scan::width_index(width)](s), true);
}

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
