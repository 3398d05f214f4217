#include "scan.h"

#include <stdint.h>
#include <string.h>

#include <type_traits>

// PATLINK_SCAN_PORTABLE selects the word-at-a-time path where SSE2 exists,
// so that a native build can test it.
#if !defined(PATLINK_SCAN_PORTABLE) && \
    (defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2))
#define PATLINK_SCAN_SSE2 1
#include <emmintrin.h>
#else
#define PATLINK_SCAN_SSE2 0
#endif

#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#endif

// The block path reads whole aligned blocks, and so the bytes of the
// terminator's block that follow the terminator, and those of the first
// block that precede the string. Such a read cannot fault (a block never
// straddles a page), but the host's buffer may end inside the block, which
// AddressSanitizer reports as an overflow. The functions that read blocks
// therefore go uninstrumented; every character-by-character read in them
// stays inside the string and its terminator.
#if defined(__clang__) || (defined(__GNUC__) && __GNUC__ >= 8)
#define PATLINK_READS_BLOCKS __attribute__((no_sanitize("address")))
#elif defined(__GNUC__)
#define PATLINK_READS_BLOCKS __attribute__((no_sanitize_address))
#else
#define PATLINK_READS_BLOCKS
#endif

#if defined(__GNUC__) || defined(__clang__)
#define PATLINK_INLINE inline __attribute__((always_inline))
#else
#define PATLINK_INLINE inline
#endif

namespace patlink {

namespace {

typedef OnigUChar uchar;

// ---------------------------------------------------------------------------
// Blocks. A probe turns the block of bytes at a frame into a mask with a
// flag for every code unit it cares about; first() and drop_below() work on
// those masks in terms of byte offsets into the frame.

#if PATLINK_SCAN_SSE2

constexpr size_t kBlock = 16;
typedef __m128i Vec;
typedef unsigned Mask;  // one bit per byte

PATLINK_INLINE Vec load(const uchar* a) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
}

// The aligned block at `b`, moved `e` bytes up (0 < e < 4); the bytes moved
// in stand for the ones before the string, which are never looked at.
PATLINK_INLINE Vec load_shifted(const uchar* b, size_t e) {
  const Vec v = _mm_load_si128(reinterpret_cast<const __m128i*>(b));
  switch (e) {
    case 1: return _mm_slli_si128(v, 1);
    case 2: return _mm_slli_si128(v, 2);
    default: return _mm_slli_si128(v, 3);
  }
}

template <int W>
PATLINK_INLINE Vec zero_lanes(Vec v) {
  const Vec z = _mm_setzero_si128();
  return W == 1 ? _mm_cmpeq_epi8(v, z) : W == 2 ? _mm_cmpeq_epi16(v, z) : _mm_cmpeq_epi32(v, z);
}

PATLINK_INLINE Mask bits(Vec v) { return static_cast<Mask>(_mm_movemask_epi8(v)); }

template <int W>
PATLINK_INLINE Mask zero_units(Vec v) { return bits(zero_lanes<W>(v)); }

// Zero bytes and bytes from 0x80 up: everything but a one-byte character
// other than the terminator.
PATLINK_INLINE Mask zero_or_high_bytes(Vec v) {
  return bits(_mm_or_si128(zero_lanes<1>(v), v));
}

// Zero units and surrogates (D800-DFFF), in big- or little-endian units.
template <bool BigEndian>
PATLINK_INLINE Mask zero_or_surrogate_units(Vec v) {
  const Vec top = _mm_set1_epi16(BigEndian ? 0x00F8 : static_cast<short>(0xF800));
  const Vec sur = _mm_set1_epi16(BigEndian ? 0x00D8 : static_cast<short>(0xD800));
  return bits(_mm_or_si128(zero_lanes<2>(v), _mm_cmpeq_epi16(_mm_and_si128(v, top), sur)));
}

template <int W>
PATLINK_INLINE size_t first(Mask m) {
#if defined(__GNUC__) || defined(__clang__)
  return static_cast<size_t>(__builtin_ctz(m));
#elif defined(_MSC_VER)
  unsigned long i;
  _BitScanForward(&i, m);
  return i;
#else
  size_t i = 0;
  while ((m & 1u) == 0) m >>= 1, ++i;
  return i;
#endif
}

PATLINK_INLINE Mask drop_below(Mask m, size_t offset) { return m & (~0u << offset); }

#else  // word at a time

constexpr size_t kBlock = sizeof(uintptr_t);
typedef uintptr_t Vec;
typedef uintptr_t Mask;  // the top bit of every flagged lane

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr bool kBigEndianWords = true;
#else
constexpr bool kBigEndianWords = false;
#endif

#if defined(__GNUC__) || defined(__clang__)
typedef uintptr_t __attribute__((may_alias, aligned(1))) word_alias;
PATLINK_INLINE Vec load(const uchar* a) { return *reinterpret_cast<const word_alias*>(a); }
#else
PATLINK_INLINE Vec load(const uchar* a) {
  Vec v;
  memcpy(&v, a, sizeof v);
  return v;
}
#endif

PATLINK_INLINE Vec load_shifted(const uchar* b, size_t e) {
  const Vec v = load(b);
  return kBigEndianWords ? v >> (8 * e) : v << (8 * e);
}

// The word with `lane` in each lane of W bytes.
template <int W>
constexpr Vec lanes(Vec lane) {
  return (~Vec(0) / (W == sizeof(Vec) ? ~Vec(0) : (Vec(1) << (8 * W)) - 1)) * lane;
}

template <int W>
PATLINK_INLINE Mask zero_lanes(Vec v) {
  constexpr Vec high = lanes<W>(Vec(1) << (8 * W - 1));
  constexpr Vec low = ~high;
  // Exact per lane: the sum stays inside its lane, and sets the top bit
  // for every lane with a low bit set.
  return ~(((v & low) + low) | v) & high;
}

template <int W>
PATLINK_INLINE Mask zero_units(Vec v) { return zero_lanes<W>(v); }

PATLINK_INLINE Mask zero_or_high_bytes(Vec v) {
  return zero_lanes<1>(v) | (v & lanes<1>(0x80));
}

template <bool BigEndian>
PATLINK_INLINE Mask zero_or_surrogate_units(Vec v) {
  // A lane holds the unit itself when the data and the word agree in byte
  // order, otherwise the unit with its bytes swapped.
  constexpr bool swapped = BigEndian != kBigEndianWords;
  constexpr Vec top = lanes<2>(swapped ? 0x00F8 : 0xF800);
  constexpr Vec sur = lanes<2>(swapped ? 0x00D8 : 0xD800);
  return zero_lanes<2>(v) | zero_lanes<2>((v & top) ^ sur);
}

template <int W>
PATLINK_INLINE size_t first(Mask m) {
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

PATLINK_INLINE Mask drop_below(Mask m, size_t offset) {
  return kBigEndianWords ? m & (~Mask(0) >> (8 * offset)) : m & (~Mask(0) << (8 * offset));
}

#endif

// ---------------------------------------------------------------------------
// Frames. A frame is kBlock bytes whose first byte is at unit alignment from
// the string's start; its last byte lies in the aligned block that holds
// most of it. When the string starts at unit alignment in memory, frames
// are the aligned blocks themselves; otherwise (a UTF-16 string at an odd
// address) each frame also takes the last units' bytes from the block
// before, which then belong to the string.

struct Probe1Zero { static Mask flags(Vec v) { return zero_units<1>(v); } };
struct Probe2Zero { static Mask flags(Vec v) { return zero_units<2>(v); } };
struct Probe4Zero { static Mask flags(Vec v) { return zero_units<4>(v); } };
struct ProbeHigh { static Mask flags(Vec v) { return zero_or_high_bytes(v); } };
template <bool BigEndian>
struct ProbeSurrogate { static Mask flags(Vec v) { return zero_or_surrogate_units<BigEndian>(v); } };

PATLINK_INLINE const uchar* at(uintptr_t a) { return reinterpret_cast<const uchar*>(a); }

// The first unit at or after `p` that Probe flags. `p` lies at unit
// alignment from `s` and no further than the terminator, and `e` is how
// far past a frame's start the next aligned block begins (the string's
// misalignment, 0 for W == 1). Past the first frame, every byte read lies in
// the string or in an aligned block that holds part of a unit not after
// the terminator: a frame is read only while the unit at `p`, which it
// holds, is not after the terminator; the next frame only when this one
// had no zero unit.
template <int W, class Probe>
PATLINK_READS_BLOCKS PATLINK_INLINE const uchar* next_flagged(const uchar* s, const uchar* p,
                                                               size_t e) {
  const uintptr_t block = (reinterpret_cast<uintptr_t>(p) + e) & ~uintptr_t(kBlock - 1);
  uintptr_t a = block - e;
  // A frame that would start before the string reads only the block that
  // holds the string's start.
  const Vec v = (e != 0 && a < reinterpret_cast<uintptr_t>(s)) ? load_shifted(at(block), e)
                                                                : load(at(a));
  Mask m = drop_below(Probe::flags(v), static_cast<size_t>(reinterpret_cast<uintptr_t>(p) - a));
  while (m == 0) {
    a += kBlock;
    m = Probe::flags(load(at(a)));
  }
  return at(a) + first<W>(m);
}

template <int W>
PATLINK_READS_BLOCKS const uchar* terminator(const uchar* s, const uchar* p, size_t e) {
  typedef typename std::conditional<W == 1, Probe1Zero,
          typename std::conditional<W == 2, Probe2Zero, Probe4Zero>::type>::type Probe;
  return next_flagged<W, Probe>(s, p, e);
}

// How far a string that starts at `s` is from unit alignment in memory,
// counted as the bytes a frame has before the next aligned block.
PATLINK_INLINE size_t skew(const uchar* s, int width) {
  return static_cast<size_t>(-reinterpret_cast<uintptr_t>(s)) & static_cast<size_t>(width - 1);
}

PATLINK_INLINE bool tail(uchar c) { return (c & 0xC0) == 0x80; }

// UTF-8 as the engine checks it: leads C0-DF, E0-EF and F0-F4 take one, two
// and three bytes 80-BF after them; every other byte but 80-BF stands
// alone. A tail is never zero, so checking tails one by one also stops at
// the terminator.
PATLINK_READS_BLOCKS Scan scan_utf8(const uchar* s) {
  const uchar* p = s;
  for (;;) {
    p = next_flagged<1, ProbeHigh>(s, p, 0);
    for (;;) {
      const uchar c = *p;
      if (c < 0x80) break;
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
    if (*p == 0) return Scan{static_cast<size_t>(p - s), true};
  }
malformed:
  return Scan{static_cast<size_t>(terminator<1>(s, p, 0) - s), false};
}

// UTF-16 as the engine checks it: a high surrogate (D800-DBFF) needs a low
// one (DC00-DFFF) right after it, and a low one is never met on its own.
template <bool BigEndian>
PATLINK_READS_BLOCKS Scan scan_utf16(const uchar* s) {
  const size_t hi = BigEndian ? 0 : 1;  // the byte that tells surrogates
  const size_t e = skew(s, 2);
  const uchar* p = s;
  for (;;) {
    p = next_flagged<2, ProbeSurrogate<BigEndian> >(s, p, e);
    for (;;) {
      const uchar c = p[hi];
      if ((c & 0xF8) != 0xD8) break;
      if ((c & 0xFC) == 0xDC) goto malformed;
      // The unit at p is not the terminator, so the next one may be read.
      if ((p[2 + hi] & 0xFC) != 0xDC) goto malformed;
      p += 4;
    }
    if ((p[0] | p[1]) == 0) return Scan{static_cast<size_t>(p - s), true};
  }
malformed:
  return Scan{static_cast<size_t>(terminator<2>(s, p, e) - s), false};
}

// The legacy multibyte encodings: a byte below 0x80 at a character's start
// is a character of its own in all of them, so the engine's check need only
// start at the first byte from 0x80 up.
PATLINK_READS_BLOCKS Scan scan_legacy(OnigEncoding enc, const uchar* s) {
  const uchar* p = next_flagged<1, ProbeHigh>(s, s, 0);
  if (*p == 0) return Scan{static_cast<size_t>(p - s), true};
  const uchar* end = terminator<1>(s, p, 0);
  return Scan{static_cast<size_t>(end - s), onigenc_is_valid_mbc_string(enc, p, end) != 0};
}

inline bool varying_width(OnigEncoding enc) {
  return ONIGENC_MBC_MINLEN(enc) != ONIGENC_MBC_MAXLEN(enc);
}

}  // namespace

size_t measure(const OnigUChar* s, int width) {
  switch (width) {
    case 2: return static_cast<size_t>(terminator<2>(s, s, skew(s, 2)) - s);
    case 4: return static_cast<size_t>(terminator<4>(s, s, skew(s, 4)) - s);
    default: return static_cast<size_t>(terminator<1>(s, s, 0) - s);
  }
}

Scan scan_subject(OnigEncoding enc, const OnigUChar* s) {
  if (enc == ONIG_ENCODING_UTF8) return scan_utf8(s);
  if (enc == ONIG_ENCODING_UTF16_LE) return scan_utf16<false>(s);
  if (enc == ONIG_ENCODING_UTF16_BE) return scan_utf16<true>(s);
  if (varying_width(enc)) return scan_legacy(enc, s);
  return Scan{measure(s, ONIGENC_MBC_MINLEN(enc)), true};
}

bool is_char_start(OnigEncoding enc, const OnigUChar* s, size_t length,
                   size_t start) {
  if (start == 0 || start == length) return true;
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
