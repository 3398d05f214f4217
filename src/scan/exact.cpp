// The exact path: unit by unit, reading no byte before the string or past
// its terminator. Taken under valgrind, whose memcheck would report the
// block paths' reads past the end of a host's heap block and their
// decisions on bytes after the terminator that nobody wrote, though no
// result depends on them.
#include "families.h"
#include "path.h"

namespace patlink {
namespace scan {
namespace exact {
namespace {

template <int W>
const uchar* end_of(const uchar* p) {
  for (;; p += W) {
    bool zero = p[0] == 0;
    for (int i = 1; zero && i < W; ++i) zero = p[i] == 0;
    if (zero) return p;
  }
}

inline bool tail(uchar c) { return (c & 0xC0) == 0x80; }

Scan scan_utf8(const uchar* s) {
  const uchar* p = s;
  for (;;) {
    const uchar c = *p;
    if (c < 0x80) {
      if (c == 0) return scanned(s, p, true);
      p += 1;
    } else if (c < 0xC0) {
      break;
    } else if (c < 0xE0) {
      if (!tail(p[1])) break;
      p += 2;
    } else if (c < 0xF0) {
      if (!tail(p[1]) || !tail(p[2])) break;
      p += 3;
    } else if (c < 0xF5) {
      if (!tail(p[1]) || !tail(p[2]) || !tail(p[3])) break;
      p += 4;
    } else {
      p += 1;
    }
  }
  return scanned(s, end_of<1>(p), false);
}

template <bool BigEndian>
Scan scan_utf16(const uchar* s) {
  const size_t hi = BigEndian ? 0 : 1;
  const uchar* p = s;
  for (;;) {
    const uchar c = p[hi];
    if ((c & 0xF8) == 0xD8) {
      if ((c & 0xFC) == 0xDC || (p[2 + hi] & 0xFC) != 0xDC) break;
      p += 4;
    } else {
      if ((c | p[1 - hi]) == 0) return scanned(s, p, true);
      p += 2;
    }
  }
  return scanned(s, end_of<2>(p), false);
}

template <class Enc>
Scan scan_legacy(const uchar* s) {
  const uchar* p = s;
  for (;;) {
    const uchar c = *p;
    if (c < 0x80) {
      if (c == 0) return scanned(s, p, true);
      p += 1;
    } else {
      const size_t n = Enc::length(p);
      if (n == 0) return scanned(s, end_of<1>(p), false);
      p += n;
    }
  }
}

#include "table.inc"

}  // namespace
}  // namespace exact

const Path exact_path = exact::table("exact");

}  // namespace scan
}  // namespace patlink
