// The entry points of the scan. How a string is read is up to the path
// chosen at run time (scan/choose.cpp); the paths themselves, one file per
// instruction set, are in scan/.
#include "scan.h"

#include "scan/path.h"

namespace patlink {

namespace {

inline bool varying_width(OnigEncoding enc) {
  return ONIGENC_MBC_MINLEN(enc) != ONIGENC_MBC_MAXLEN(enc);
}

inline int width_index(int width) { return width == 4 ? 2 : width == 2 ? 1 : 0; }

// The scanner of its own for `enc`, or kFamilies where there is none.
scan::Family family(OnigEncoding enc) {
  if (enc == ONIG_ENCODING_UTF8) return scan::kUtf8;
  if (enc == ONIG_ENCODING_UTF16_LE) return scan::kUtf16Le;
  if (enc == ONIG_ENCODING_UTF16_BE) return scan::kUtf16Be;
  if (enc == ONIG_ENCODING_EUC_JP) return scan::kEucJp;
  if (enc == ONIG_ENCODING_EUC_KR || enc == ONIG_ENCODING_EUC_CN) return scan::kEucKr;
  if (enc == ONIG_ENCODING_EUC_TW) return scan::kEucTw;
  if (enc == ONIG_ENCODING_SJIS) return scan::kSjis;
  if (enc == ONIG_ENCODING_BIG5) return scan::kBig5;
  if (enc == ONIG_ENCODING_GB18030) return scan::kGb18030;
  return scan::kFamilies;
}

}  // namespace

size_t measure(const OnigUChar* s, int width) {
  return static_cast<size_t>(scan::chosen().end[width_index(width)](s) - s);
}

Scan scan_subject(OnigEncoding enc, const OnigUChar* s) {
  const scan::Path& path = scan::chosen();
  const int width = ONIGENC_MBC_MINLEN(enc);
  if (varying_width(enc)) {
    const scan::Family f = family(enc);
    if (f != scan::kFamilies) return path.check[f](s);
    // Not reached with the library's own encodings; correct for any.
    const OnigUChar* end = path.end[width_index(width)](s);
    return scan::scanned(s, end, onigenc_is_valid_mbc_string(enc, s, end) != 0);
  }
  return scan::scanned(s, path.end[width_index(width)](s), true);
}

bool is_inner_char_start(OnigEncoding enc, const OnigUChar* s, size_t start) {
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
