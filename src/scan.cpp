// The entry points of the scan. How a string is read is up to the path
// chosen at run time (scan/choose.cpp); the paths themselves, one file per
// instruction set, are in scan/.
#include "scan.h"

namespace patlink {

size_t measure(const OnigUChar* s, int width) {
  return static_cast<size_t>(scan::chosen().end[scan::width_index(width)](s) - s);
}

Scan scan_other(OnigEncoding enc, const OnigUChar* s) {
  const OnigUChar* end = s + measure(s, ONIGENC_MBC_MINLEN(enc));
  return scan::scanned(s, end, onigenc_is_valid_mbc_string(enc, s, end) != 0);
}

namespace scan {

Scan scan_unslotted(OnigEncoding enc, const uchar* s) {
  const Family f = family(enc);
  return f != kFamilies ? chosen().check[f](s) : scan_other(enc, s);
}

}  // namespace scan

bool is_inner_char_start(OnigEncoding enc, const OnigUChar* s, size_t start) {
  switch (scan::family(enc)) {
    case scan::kUtf8: return (s[start] & 0xC0) != 0x80;
    case scan::kUtf16Le: return start % 2 == 0 && (s[start + 1] & 0xFC) != 0xDC;
    case scan::kUtf16Be: return start % 2 == 0 && (s[start] & 0xFC) != 0xDC;
    case scan::kFamilies:
      if (ONIGENC_MBC_MINLEN(enc) == ONIGENC_MBC_MAXLEN(enc))
        return start % static_cast<size_t>(ONIGENC_MBC_MINLEN(enc)) == 0;
      break;
    default: break;
  }
  // Lead and trail bytes overlap in the legacy multibyte encodings, so only
  // a walk from the first character tells where characters begin. The
  // string is well formed, so every step stays inside it.
  size_t at = 0;
  while (at < start) at += static_cast<size_t>(ONIGENC_MBC_ENC_LEN(enc, s + at));
  return at == start;
}

}  // namespace patlink
