// The word-at-a-time path: a machine word is the vector, for processors
// (and architectures) without SSE2.
#include <string.h>

#include "families.h"
#include "path.h"

namespace patlink {
namespace scan {
namespace word {
namespace {

#define PATLINK_TARGET
#define PATLINK_VEC PATLINK_ALWAYS_INLINE

constexpr size_t kVec = sizeof(uintptr_t);
typedef uintptr_t Vec;
typedef uintptr_t Lanes;  // the top bit of every flagged lane
typedef uintptr_t Mask;

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr bool kBigEndianWords = true;
#else
constexpr bool kBigEndianWords = false;
#endif

#if defined(__GNUC__) || defined(__clang__)
typedef uintptr_t __attribute__((may_alias, aligned(1))) word_alias;
PATLINK_VEC Vec load(const uchar* a) { return *reinterpret_cast<const word_alias*>(a); }
#else
PATLINK_VEC Vec load(const uchar* a) {
  Vec v;
  memcpy(&v, a, sizeof v);
  return v;
}
#endif

// The aligned word at `b`, moved `e` bytes on (0 < e < 4); the bytes moved
// in stand for the ones before the string, which are never looked at.
PATLINK_VEC Vec load_shifted(const uchar* b, size_t e) {
  const Vec v = load(b);
  return kBigEndianWords ? v >> (8 * e) : v << (8 * e);
}

PATLINK_VEC Lanes either(Lanes a, Lanes b) { return a | b; }
PATLINK_VEC Mask bits(Lanes v) { return v; }

// The word with `lane` in each lane of W bytes.
template <int W>
constexpr Vec lanes(Vec lane) {
  return (~Vec(0) / (W == sizeof(Vec) ? ~Vec(0) : (Vec(1) << (8 * W)) - 1)) * lane;
}

template <int W>
PATLINK_VEC Lanes zero_lanes(Vec v) {
  constexpr Vec high = lanes<W>(Vec(1) << (8 * W - 1));
  constexpr Vec low = ~high;
  // Exact per lane: the sum stays inside its lane, and sets the top bit
  // for every lane with a low bit set.
  return ~(((v & low) + low) | v) & high;
}

// Zero bytes and bytes from 0x80 up: everything but a one-byte character
// other than the terminator.
PATLINK_VEC Lanes zero_or_high_bytes(Vec v) {
  return zero_lanes<1>(v) | (v & lanes<1>(0x80));
}

// Zero units and surrogates (D800-DFFF), in big- or little-endian units.
template <bool BigEndian>
PATLINK_VEC Lanes zero_or_surrogate_units(Vec v) {
  // A lane holds the unit itself when the data and the word agree in byte
  // order, otherwise the unit with its bytes swapped.
  constexpr bool swapped = BigEndian != kBigEndianWords;
  constexpr Vec top = lanes<2>(swapped ? 0x00F8 : 0xF800);
  constexpr Vec sur = lanes<2>(swapped ? 0x00D8 : 0xD800);
  return zero_lanes<2>(v) | zero_lanes<2>((v & top) ^ sur);
}

template <int W>
PATLINK_VEC size_t first(Mask m) {
  size_t bit;
#if defined(__GNUC__) || defined(__clang__)
  if (kBigEndianWords)
    bit = static_cast<size_t>(sizeof(Mask) == sizeof(long long) ? __builtin_clzll(m)
                                                                 : __builtin_clz(static_cast<unsigned>(m)));
  else
    bit = static_cast<size_t>(sizeof(Mask) == sizeof(long long) ? __builtin_ctzll(m)
                                                                 : __builtin_ctz(static_cast<unsigned>(m)));
#else
  bit = 0;
  if (kBigEndianWords)
    while ((m & (Mask(1) << (8 * sizeof(Mask) - 1))) == 0) m <<= 1, ++bit;
  else
    while ((m & 1) == 0) m >>= 1, ++bit;
#endif
  // The flag sits in the lane's top bit; the lane starts at a multiple of W.
  return bit / 8 / W * W;
}

PATLINK_VEC Mask drop_below(Mask m, size_t offset) {
  return kBigEndianWords ? m & (~Mask(0) >> (8 * offset)) : m & (~Mask(0) << (8 * offset));
}

PATLINK_VEC bool block_has_zero_byte(Vec a, Vec b, Vec c, Vec d) {
  return (zero_lanes<1>(a) | zero_lanes<1>(b) | zero_lanes<1>(c) | zero_lanes<1>(d)) != 0;
}
PATLINK_VEC bool block_has_zero_or_high(Vec a, Vec b, Vec c, Vec d) {
  return (zero_or_high_bytes(a) | zero_or_high_bytes(b) | zero_or_high_bytes(c) |
          zero_or_high_bytes(d)) != 0;
}
PATLINK_VEC bool block_has_zero_or_surrogate_le(Vec a, Vec b, Vec c, Vec d) {
  return (zero_or_surrogate_units<false>(a) | zero_or_surrogate_units<false>(b) |
          zero_or_surrogate_units<false>(c) | zero_or_surrogate_units<false>(d)) != 0;
}

constexpr Vec kHigh = lanes<1>(0x80);

// Eight-byte words only. With four bytes a word, and as few registers as
// i386 has, classing a word costs more than walking its characters where
// scripts change every few bytes: there the legacy encodings are walked
// (blocks.inc).
constexpr bool kWordRuns = kVec >= 8;

#include "blocks.inc"

// lead_run() a word at a time (see blocks.inc): the bytes are classed in
// the word, the top bit of each byte in a class, and the parities of the
// runs of leads come from a table indexed by the word's leads, a bit a
// byte, as the vector paths' one addition would give them.

// The shift that takes the byte at offset i to the word's lowest byte.
constexpr unsigned lane_shift(size_t i) { return 8 * static_cast<unsigned>(kBigEndianWords ? kVec - 1 - i : i); }

// The bytes in a family's ranges, in the top bit of each byte (the other
// bits left as they fall). A byte is in a range by its top bit and its
// low seven bits; those are at least c (0 < c < 128) exactly where adding
// 128 - c to them reaches the top bit, and no such sum carries out of its
// byte. The tests of the ranges share their sums, and the ranges' own
// constants fold them to a few operations each.
PATLINK_VEC Vec low_at_least(Vec low, unsigned c) {
  return c == 0 ? kHigh : c >= 0x80 ? Vec(0) : low + lanes<1>(static_cast<uchar>(0x80 - c));
}
// The low seven bits in [lo, hi] (none where lo > hi).
PATLINK_VEC Vec low_within(Vec low, int lo, int hi) {
  if (lo > hi) return 0;
  return low_at_least(low, static_cast<unsigned>(lo)) & ~low_at_least(low, static_cast<unsigned>(hi + 1));
}
PATLINK_VEC Vec in_ranges(Vec v, const legacy::Ranges& r) {
  const Vec low = v & ~kHigh;
  auto clip = [](int x, int lo, int hi) { return x < lo ? lo : x > hi ? hi : x; };
  // The ranges' parts below 0x80 and from 0x80 up, the latter less 0x80.
  const Vec below = low_within(low, r.lo1, clip(r.hi1, -1, 0x7F)) | low_within(low, r.lo2, clip(r.hi2, -1, 0x7F));
  const Vec above = low_within(low, clip(r.lo1 - 0x80, 0, 0x80), r.hi1 - 0x80) |
                    low_within(low, clip(r.lo2 - 0x80, 0, 0x80), r.hi2 - 0x80);
  return (~v & below) | (v & above);
}

// What lead_run() asks of each byte, in the top bit of each (the other
// bits left as they fall): whether it leads a two-byte character, whether
// it may not trail one, and whether it may start none, from the family's
// ranges. Shift_JIS's, whose ranges are the most, are written out below.
template <class Enc>
struct WordClasses {
  static PATLINK_VEC Vec lead(Vec v) { return in_ranges(v, Enc::lead); }
  static PATLINK_VEC Vec no_trail(Vec v) { return ~in_ranges(v, Enc::trail); }
  static PATLINK_VEC Vec no_start(Vec v) { return ~(in_ranges(v, Enc::lead) | in_ranges(v, Enc::single)); }
};
// At least c (0 < c < 128) in the low seven bits.
constexpr Vec low_from(Vec v, unsigned c) { return (v & ~kHigh) + lanes<1>(static_cast<uchar>(0x80 - c)); }
template <>
struct WordClasses<legacy::Sjis> {
  // 81-9F and E0-FC.
  static constexpr Vec lead(Vec v) {
    return v & ((low_from(v, 0x01) & ~low_from(v, 0x20)) | (low_from(v, 0x60) & ~low_from(v, 0x7D)));
  }
  // 00-3F, 7F and FD-FF.
  static constexpr Vec no_trail(Vec v) {
    return ~((~v & low_from(v, 0x40) & ~low_from(v, 0x7F)) | (v & ~low_from(v, 0x7D)));
  }
  // 00, 80, A0 and FD-FF.
  static constexpr Vec no_start(Vec v) {
    return ~low_from(v, 0x01) | (v & ((low_from(v, 0x20) & ~low_from(v, 0x21)) | low_from(v, 0x7D)));
  }
};
// Written out, so checked against the ranges byte by byte.
constexpr bool sjis_classes_agree() {
  typedef WordClasses<legacy::Sjis> C;
  typedef legacy::Sjis S;
  for (unsigned c = 0; c < 256; ++c) {
    const Vec v = lanes<1>(static_cast<uchar>(c));
    auto flag = [](bool in) { return in ? kHigh : Vec(0); };
    if ((C::lead(v) & kHigh) != flag(legacy::in(S::lead, c)) ||
        (C::no_trail(v) & kHigh) != flag(!legacy::in(S::trail, c)) ||
        (C::no_start(v) & kHigh) != flag(!legacy::in(S::lead, c) && !legacy::in(S::single, c)))
      return false;
  }
  return true;
}
static_assert(sjis_classes_agree(), "Shift_JIS's classes, written out, differ from its ranges");

// The top bits of the bytes (nothing else set), as bit i for the byte at
// offset i: one multiply by a bit per byte, chosen so that byte i's lands
// on bit i of the top kVec bits and no two products overlap.
PATLINK_VEC unsigned gather(Vec flags) {
  if (kBigEndianWords) {
    constexpr Vec spread = kVec == 8 ? Vec(0x8040201008040201ull) : Vec(0x08040201u);
    return static_cast<unsigned>(((flags >> 7) * spread) >> (8 * (kVec - 1)));
  }
  constexpr Vec spread = kVec == 8 ? Vec(0x0002040810204081ull) : Vec(0x00204081u);
  return static_cast<unsigned>((flags * spread) >> (7 * kVec));
}

// For each set of leads in a word (bit i for the byte at offset i), a run
// of them starting a character at its first byte: the top bit of each
// byte after a run of odd length, which must be a trail, and bit 0 where
// a run of odd length reaches the word's end, whose trail is then the
// next word's first byte.
struct RunParities {
  Vec of[1u << kVec];
};
constexpr RunParities run_parities() {
  RunParities t{};
  for (unsigned leads = 0; leads < (1u << kVec); ++leads) {
    Vec e = 0;
    unsigned run = 0;
    for (size_t i = 0; i < kVec; ++i) {
      if ((leads >> i & 1) != 0) {
        ++run;
        continue;
      }
      if (run % 2 != 0) e |= Vec(0x80) << lane_shift(i);
      run = 0;
    }
    if (run % 2 != 0) e |= 1;
    t.of[leads] = e;
  }
  return t;
}
constexpr RunParities kRunParities = run_parities();

template <class Enc>
PATLINK_READS_BLOCKS PATLINK_VEC LeadStop lead_run(const uchar* p) {
  uintptr_t a = address(p) & ~uintptr_t(kVec - 1);
  Vec v = load(at(a));
  // The bytes before `p` become spaces, which stand alone.
  const size_t skip = static_cast<size_t>(address(p) - a);
  if (skip != 0) {
    const Vec ahead = kBigEndianWords ? ~Vec(0) >> (8 * skip) : ~Vec(0) << (8 * skip);
    v = (v & ahead) | (lanes<1>(0x20) & ~ahead);
  }
  unsigned carry = 0;  // the word's first byte is a trail
  for (;; a += kVec, v = load(at(a))) {
    const Vec lead = WordClasses<Enc>::lead(v);
    // Leads only: the word's end ends a character exactly where its start
    // did (every lead may be a trail).
    if ((~lead & kHigh) == 0) continue;
    const Vec parities = kRunParities.of[gather(lead & kHigh) & ~carry];
    const Vec trail_at = (parities & kHigh) | (Vec(carry) << (lane_shift(0) + 7));
    const Vec bad = ((trail_at & WordClasses<Enc>::no_trail(v)) |
                     (~trail_at & WordClasses<Enc>::no_start(v))) & kHigh;
    if (bad != 0) {
      const size_t b = first<1>(bad);
      const bool in_trail = ((trail_at >> lane_shift(b)) & 0x80) != 0;
      if (at(a)[b] == 0)
        return in_trail ? LeadStop{at(a) + b, LeadStop::kMalformed} : LeadStop{at(a) + b, LeadStop::kEnd};
      return LeadStop{at(a) + b - (in_trail ? 1 : 0), LeadStop::kResume};
    }
    carry = static_cast<unsigned>(parities & 1);
    if ((v & kHigh) == 0 && carry == 0) return LeadStop{at(a + kVec), LeadStop::kResume};
  }
}

PATLINK_ALWAYS_INLINE bool tail(uchar c) { return (c & 0xC0) == 0x80; }

// UTF-8 as the engine checks it: leads C0-DF, E0-EF and F0-F4 take one,
// two and three bytes 80-BF after them; every other byte but 80-BF stands
// alone. ASCII goes a word at a time and the rest character by character,
// ASCII included until a word of it, so that mixed text goes at the walk's
// pace. A tail is never zero, so checking tails one by one also stops at
// the terminator.
PATLINK_READS_BLOCKS Scan scan_utf8(const uchar* s) {
  const uchar* p = s;
  for (;;) {
    p = next_flagged<1, ZeroOrHighBytes>(s, p, 0);
    for (size_t ascii = 0; ascii < kVec;) {
      const uchar c = *p;
      if (c < 0x80) {
        if (c == 0) return scanned(s, p, true);
        ++p;
        ++ascii;
        continue;
      }
      ascii = 0;
      if (c < 0xC0) goto malformed;
      if (c < 0xE0) {
        if (!tail(p[1])) goto malformed;
        p += 2;
      } else if (c < 0xF0) {
        if (!tail(p[1]) || !tail(p[2])) goto malformed;
        p += 3;
      } else if (c < 0xF5) {
        if (!tail(p[1]) || !tail(p[2]) || !tail(p[3])) goto malformed;
        p += 4;
      } else {
        p += 1;
      }
    }
  }
malformed:
  return scanned(s, terminator<1>(s, p, 0), false);
}

#include "table.inc"

}  // namespace
}  // namespace word

const Path word_path = word::table("word");

}  // namespace scan
}  // namespace patlink
