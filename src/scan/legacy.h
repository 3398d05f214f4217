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

// One compare. The walks below test trail bytes by what they must not be,
// one compare at a time: on text that passes, no such branch is ever
// taken, while a test for one of two ranges would go either way at random.
constexpr bool in(uchar c, unsigned lo, unsigned hi) { return static_cast<unsigned>(c - lo) <= hi - lo; }

// Two ranges of bytes (the same one twice where there is one).
struct Ranges {
  uchar lo1, hi1, lo2, hi2;
};
constexpr bool in(const Ranges& r, unsigned c) {
  return (c >= r.lo1 && c <= r.hi1) || (c >= r.lo2 && c <= r.hi2);
}
constexpr Ranges kA1ToFe = {0xA1, 0xFE, 0xA1, 0xFE};
constexpr Ranges kAscii = {0x01, 0x7F, 0x01, 0x7F};

// What the vector paths classify bytes by (blocks.inc): `lead`, the bytes
// that lead two-byte characters; `trail`, those that may follow them;
// `single`, the characters of one byte but the terminator. A byte that
// cannot lead always ends a character, so the characters' starts inside
// a run of leads follow from the run's parity. Every other form (EUC's
// single shifts, GB18030's four bytes) shows there as a byte out of
// place, which the walk below then judges.
template <class Enc>
constexpr bool leads_are_trails() {
  for (unsigned c = 0; c < 256; ++c)
    if (in(Enc::lead, c) && !in(Enc::trail, c)) return false;
  return true;
}
template <class Enc>
constexpr bool singles_are_no_leads() {
  for (unsigned c = 0; c < 256; ++c)
    if (in(Enc::single, c) && (c == 0 || in(Enc::lead, c))) return false;
  return true;
}

struct EucJp {
  static constexpr Ranges lead = kA1ToFe, trail = kA1ToFe, single = kAscii;
  static size_t length(const uchar* p) {
    const uchar c = p[0];
    if (in(c, 0xA1, 0xFE)) return in(p[1], 0xA1, 0xFE) ? 2 : 0;
    if (c == 0x8E) return in(p[1], 0xA1, 0xDF) ? 2 : 0;
    if (c == 0x8F) return in(p[1], 0xA1, 0xFE) && in(p[2], 0xA1, 0xFE) ? 3 : 0;
    return 0;
  }
  // The same, for the walk of what lead_run() leaves to it: text made of
  // the single shifts mixes 8E (a byte A1-DF after it) and 8F (two A1-FE)
  // at random, so which one this is goes into arithmetic, not into a
  // branch. (The walks of whole strings keep length(), whose branch lets
  // them run ahead of the loads: there arithmetic makes each step wait.)
  static size_t form_length(const uchar* p) {
    const uchar c = p[0];
    if (in(c, 0xA1, 0xFE)) return in(p[1], 0xA1, 0xFE) ? 2 : 0;
    if ((c | 1) != 0x8F) return 0;
    const unsigned three = c & 1;
    if (!in(p[1], 0xA1, 0xDF + 0x1F * three)) return 0;
    // p[1] is no terminator, so p[2] may be read.
    const bool whole = (three == 0) | in(p[2], 0xA1, 0xFE);
    return whole ? 2 + three : 0;
  }
};

// EUC-KR and EUC-CN.
struct EucKr {
  static constexpr Ranges lead = kA1ToFe, trail = kA1ToFe, single = kAscii;
  static size_t length(const uchar* p) {
    return in(p[0], 0xA1, 0xFE) && in(p[1], 0xA1, 0xFE) ? 2 : 0;
  }
};

struct EucTw {
  static constexpr Ranges lead = kA1ToFe, trail = kA1ToFe, single = kAscii;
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
  static constexpr Ranges lead = {0x81, 0x9F, 0xE0, 0xFC}, trail = {0x40, 0x7E, 0x80, 0xFC},
                          single = {0x01, 0x7F, 0xA1, 0xDF};
  static bool trail_byte(uchar c) { return !(c < 0x40 || c == 0x7F || c > 0xFC); }
  // The two lead ranges, with bit 5 flipped, are A1-BF and C0-DC: one.
  static constexpr bool lead_byte(unsigned c) { return in(static_cast<uchar>(c ^ 0x20), 0xA1, 0xDC); }
  static size_t length(const uchar* p) {
    const uchar c = p[0];
    if (in(c, 0xA1, 0xDF)) return 1;
    if (in(c, 0x81, 0x9F) || in(c, 0xE0, 0xFC)) return trail_byte(p[1]) ? 2 : 0;
    return 0;
  }
};

struct Big5 {
  static constexpr Ranges lead = kA1ToFe, trail = {0x40, 0x7E, 0xA1, 0xFE}, single = kAscii;
  static size_t length(const uchar* p) {
    if (!in(p[0], 0xA1, 0xFE)) return 0;
    const uchar t = p[1];
    return t < 0x40 || in(t, 0x7F, 0xA0) || t == 0xFF ? 0 : 2;
  }
};

struct Gb18030 {
  // Four-byte characters have a digit second, which is no trail here.
  static constexpr Ranges lead = {0x81, 0xFE, 0x81, 0xFE}, trail = {0x40, 0x7E, 0x80, 0xFE},
                          single = kAscii;
  static size_t length(const uchar* p) {
    if (!in(p[0], 0x81, 0xFE)) return 0;
    const uchar c = p[1];
    if (c >= 0x40) return c == 0x7F || c == 0xFF ? 0 : 2;
    return in(c, 0x30, 0x39) && in(p[2], 0x81, 0xFE) && in(p[3], 0x30, 0x39) ? 4 : 0;
  }
};

// Whether `c` leads a two-byte character of the family's common form, in
// a few operations on the byte and no load, so that a branch on it, which
// text of mixed forms takes either way at random, is decided as soon as
// the byte is read: one range, or Shift_JIS's two made one.
template <class Enc>
constexpr bool is_lead(unsigned c) {
  if constexpr (Enc::lead.lo1 == Enc::lead.lo2)
    return in(static_cast<uchar>(c), Enc::lead.lo1, Enc::lead.hi1);
  else
    return Enc::lead_byte(c);
}
template <class Enc>
constexpr bool is_lead_as_ranges() {
  for (unsigned c = 0; c < 256; ++c)
    if (is_lead<Enc>(c) != in(Enc::lead, c)) return false;
  return true;
}

// The bytes that may trail one, as a table (one where the byte may): where
// the trail ranges are two, a test of them costs more than the load, and
// on text that passes the load's branch never goes the other way.
template <class Enc>
struct Trails {
  uchar of[256];
  constexpr Trails() : of() {
    for (unsigned c = 0; c < 256; ++c) of[c] = in(Enc::trail, c) ? 1 : 0;
  }
};
template <class Enc>
inline constexpr Trails<Enc> kTrails{};

#define PATLINK_LEGACY_CHECKS(Enc)                                                   \
  static_assert(leads_are_trails<Enc>(), #Enc ": a lead that may not trail");  \
  static_assert(singles_are_no_leads<Enc>(), #Enc ": a single byte that leads"); \
  static_assert(is_lead_as_ranges<Enc>(), #Enc ": is_lead() is not the lead ranges")
PATLINK_LEGACY_CHECKS(EucJp);
PATLINK_LEGACY_CHECKS(EucKr);
PATLINK_LEGACY_CHECKS(EucTw);
PATLINK_LEGACY_CHECKS(Sjis);
PATLINK_LEGACY_CHECKS(Big5);
PATLINK_LEGACY_CHECKS(Gb18030);
#undef PATLINK_LEGACY_CHECKS

}  // namespace legacy
}  // namespace scan
}  // namespace patlink

#endif
