#include "scan.h"

namespace patlink {

namespace {

// No zero unit occurs inside a well-formed character of any supported
// encoding (continuation and trail bytes are never 0, low surrogates are
// DC00-DFFF), so the first zero unit at unit alignment is the terminator the
// engine's character-by-character measure would find. Unlike that measure
// it cannot step over the terminator when the last character is cut short.
inline bool zero_unit(const OnigUChar* p, int width) {
  switch (width) {
    case 2: return (p[0] | p[1]) == 0;
    case 4: return (p[0] | p[1] | p[2] | p[3]) == 0;
    default: return p[0] == 0;
  }
}

inline bool varying_width(OnigEncoding enc) {
  return ONIGENC_MBC_MINLEN(enc) != ONIGENC_MBC_MAXLEN(enc);
}

}  // namespace

size_t measure(const OnigUChar* s, int width) {
  const OnigUChar* p = s;
  while (!zero_unit(p, width)) p += width;
  return static_cast<size_t>(p - s);
}

Scan scan_subject(OnigEncoding enc, const OnigUChar* s) {
  Scan r;
  r.length = measure(s, ONIGENC_MBC_MINLEN(enc));
  r.well_formed = !varying_width(enc) ||
                  onigenc_is_valid_mbc_string(enc, s, s + r.length) != 0;
  return r;
}

bool is_char_start(OnigEncoding enc, const OnigUChar* s, size_t length,
                   size_t start) {
  if (start == length) return true;
  if (enc == ONIG_ENCODING_UTF8) return (s[start] & 0xC0) != 0x80;
  if (enc == ONIG_ENCODING_UTF16_LE)
    return start % 2 == 0 && (s[start + 1] & 0xFC) != 0xDC;
  if (enc == ONIG_ENCODING_UTF16_BE)
    return start % 2 == 0 && (s[start] & 0xFC) != 0xDC;
  const int width = ONIGENC_MBC_MINLEN(enc);
  if (!varying_width(enc)) return start % static_cast<size_t>(width) == 0;
  // Lead and trail bytes overlap in the legacy multibyte encodings, so only
  // a walk from the first character tells where characters begin. The
  // string is well formed, so every step stays inside it.
  size_t at = 0;
  while (at < start) at += static_cast<size_t>(ONIGENC_MBC_ENC_LEN(enc, s + at));
  return at == start;
}

}  // namespace patlink
