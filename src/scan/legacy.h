// The legacy multibyte encodings, character by character, as the engine's
// onigenc_is_valid_mbc_string() defines them in 6.9.8. Each function takes
// a character that starts with a byte from 0x80 up and returns its length,
// or 0 where the engine's check fails on it. Trail bytes are read one at a
// time, each only after the one before passed: no trail byte may be zero,
// so a character cut short by the terminator fails at the terminator, and
// nothing past it is read.
#ifndef PATLINK_SCAN_LEGACY_H
#define PATLINK_SCAN_LEGACY_H

#include "path.h"

namespace patlink {
namespace scan {
namespace legacy {

inline bool in(uchar c, unsigned lo, unsigned hi) { return c >= lo && c <= hi; }

// Two ranges of bytes (the same one twice where there is one).
// `ascii_never_trails`: in the EUC encodings no trail byte is below 0x80,
// so where bytes A1-FE and ASCII mix, each run of A1-FE bytes that follows
// an ASCII byte is a run of whole two-byte characters exactly when its
// length is even. Where the
// vector paths find, from a character's start, bytes that alternate
// between `lead` and `trail`, each pair is a two-byte character that
// length() accepts; no range holds zero.
struct Ranges {
  uchar lo1, hi1, lo2, hi2;
};
constexpr Ranges kA1ToFe = {0xA1, 0xFE, 0xA1, 0xFE};

struct EucJp {
  static constexpr Ranges lead = kA1ToFe, trail = kA1ToFe;
  static constexpr bool ascii_never_trails = true;
  static size_t length(const uchar* p) {
    const uchar c = p[0];
    if (in(c, 0xA1, 0xFE)) return in(p[1], 0xA1, 0xFE) ? 2 : 0;
    if (c == 0x8E) return in(p[1], 0xA1, 0xDF) ? 2 : 0;
    if (c == 0x8F) return in(p[1], 0xA1, 0xFE) && in(p[2], 0xA1, 0xFE) ? 3 : 0;
    return 0;
  }
};

// EUC-KR and EUC-CN.
struct EucKr {
  static constexpr Ranges lead = kA1ToFe, trail = kA1ToFe;
  static constexpr bool ascii_never_trails = true;
  static size_t length(const uchar* p) {
    return in(p[0], 0xA1, 0xFE) && in(p[1], 0xA1, 0xFE) ? 2 : 0;
  }
};

struct EucTw {
  static constexpr Ranges lead = kA1ToFe, trail = kA1ToFe;
  static constexpr bool ascii_never_trails = true;
  static size_t length(const uchar* p) {
    const uchar c = p[0];
    if (in(c, 0xA1, 0xFE)) return in(p[1], 0xA1, 0xFE) ? 2 : 0;
    if (c == 0x8E)
      return in(p[1], 0xA1, 0xB0) && in(p[2], 0xA1, 0xFE) && in(p[3], 0xA1, 0xFE) ? 4 : 0;
    return 0;
  }
};

struct Sjis {
  // Half-width katakana (A1-DF) stand alone, so they are no lead here.
  static constexpr Ranges lead = {0x81, 0x9F, 0xE0, 0xFC}, trail = {0x40, 0x7E, 0x80, 0xFC};
  static constexpr bool ascii_never_trails = false;
  static bool trail_byte(uchar c) { return in(c, 0x40, 0xFC) && c != 0x7F; }
  static size_t length(const uchar* p) {
    const uchar c = p[0];
    if (in(c, 0xA1, 0xDF)) return 1;
    if (in(c, 0x81, 0x9F) || in(c, 0xE0, 0xFC)) return trail_byte(p[1]) ? 2 : 0;
    return 0;
  }
};

struct Big5 {
  static constexpr Ranges lead = kA1ToFe, trail = {0x40, 0x7E, 0xA1, 0xFE};
  static constexpr bool ascii_never_trails = false;
  static size_t length(const uchar* p) {
    if (!in(p[0], 0xA1, 0xFE)) return 0;
    return in(p[1], 0x40, 0x7E) || in(p[1], 0xA1, 0xFE) ? 2 : 0;
  }
};

struct Gb18030 {
  // Four-byte characters have a digit second, so they end a run.
  static constexpr Ranges lead = {0x81, 0xFE, 0x81, 0xFE}, trail = {0x40, 0x7E, 0x80, 0xFE};
  static constexpr bool ascii_never_trails = false;
  static size_t length(const uchar* p) {
    if (!in(p[0], 0x81, 0xFE)) return 0;
    const uchar c = p[1];
    if (c >= 0x40) return c == 0x7F || c == 0xFF ? 0 : 2;
    return in(c, 0x30, 0x39) && in(p[2], 0x81, 0xFE) && in(p[3], 0x30, 0x39) ? 4 : 0;
  }
};

}  // namespace legacy
}  // namespace scan
}  // namespace patlink

#endif
