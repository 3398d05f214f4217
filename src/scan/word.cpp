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

#include "blocks.inc"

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
