#include "scan.h"

#include <stdint.h>
#include <string.h>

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
// the sanitizers report: AddressSanitizer and HWASan as an overflow,
// ThreadSanitizer as a use after free when the rest of the block was freed,
// MemorySanitizer as uninitialised bytes. The functions that read blocks
// therefore go uninstrumented for each of them the compiler has; every
// character-by-character read in them stays inside the string and its
// terminator.
#if defined(__clang__)
#define PATLINK_READS_BLOCKS \
  __attribute__((no_sanitize("address", "hwaddress", "thread", "memory")))
#elif defined(__GNUC__) && __GNUC__ >= 11
#define PATLINK_READS_BLOCKS __attribute__((no_sanitize("address", "hwaddress", "thread")))
#elif defined(__GNUC__) && __GNUC__ >= 8
#define PATLINK_READS_BLOCKS __attribute__((no_sanitize("address", "thread")))
#elif defined(__GNUC__)
#define PATLINK_READS_BLOCKS __attribute__((no_sanitize_address, no_sanitize_thread))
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
// Vectors: kVec bytes looked at together. A probe turns a vector into
// lanes flagged for the code units it cares about, and those into a mask;
// first() and drop_below() work on masks in terms of byte offsets.

#if PATLINK_SCAN_SSE2

constexpr size_t kVec = 16;
typedef __m128i Vec;
typedef __m128i Lanes;  // all ones in every flagged unit
typedef unsigned Mask;  // one bit per byte

PATLINK_INLINE Vec load(const uchar* a) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
}

// The aligned vector at `b`, moved `e` bytes up (0 < e < 4); the bytes moved
// in stand for the ones before the string, which are never looked at.
PATLINK_INLINE Vec load_shifted(const uchar* b, size_t e) {
  const Vec v = _mm_load_si128(reinterpret_cast<const __m128i*>(b));
  switch (e) {
    case 1: return _mm_slli_si128(v, 1);
    case 2: return _mm_slli_si128(v, 2);
    default: return _mm_slli_si128(v, 3);
  }
}

PATLINK_INLINE Lanes either(Lanes a, Lanes b) { return _mm_or_si128(a, b); }
PATLINK_INLINE Mask bits(Lanes v) { return static_cast<Mask>(_mm_movemask_epi8(v)); }

template <int W>
PATLINK_INLINE Lanes zero_lanes(Vec v) {
  const Vec z = _mm_setzero_si128();
  return W == 1 ? _mm_cmpeq_epi8(v, z) : W == 2 ? _mm_cmpeq_epi16(v, z) : _mm_cmpeq_epi32(v, z);
}

// Zero bytes and bytes from 0x80 up: everything but a one-byte character
// other than the terminator. Only the top bit of each byte counts.
PATLINK_INLINE Lanes zero_or_high_bytes(Vec v) { return _mm_or_si128(zero_lanes<1>(v), v); }

// Zero units and surrogates (D800-DFFF), in big- or little-endian units.
template <bool BigEndian>
PATLINK_INLINE Lanes zero_or_surrogate_units(Vec v) {
  const Vec top = _mm_set1_epi16(BigEndian ? 0x00F8 : static_cast<short>(0xF800));
  const Vec sur = _mm_set1_epi16(BigEndian ? 0x00D8 : static_cast<short>(0xD800));
  return _mm_or_si128(zero_lanes<2>(v), _mm_cmpeq_epi16(_mm_and_si128(v, top), sur));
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

PATLINK_INLINE Lanes either(Lanes a, Lanes b) { return a | b; }
PATLINK_INLINE Mask bits(Lanes v) { return v; }

// The word with `lane` in each lane of W bytes.
template <int W>
constexpr Vec lanes(Vec lane) {
  return (~Vec(0) / (W == sizeof(Vec) ? ~Vec(0) : (Vec(1) << (8 * W)) - 1)) * lane;
}

template <int W>
PATLINK_INLINE Lanes zero_lanes(Vec v) {
  constexpr Vec high = lanes<W>(Vec(1) << (8 * W - 1));
  constexpr Vec low = ~high;
  // Exact per lane: the sum stays inside its lane, and sets the top bit
  // for every lane with a low bit set.
  return ~(((v & low) + low) | v) & high;
}

PATLINK_INLINE Lanes zero_or_high_bytes(Vec v) {
  return zero_lanes<1>(v) | (v & lanes<1>(0x80));
}

template <bool BigEndian>
PATLINK_INLINE Lanes zero_or_surrogate_units(Vec v) {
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

// Blocks: four vectors, aligned. A block never straddles a page, and it is
// the unit the rules on reading are about: the scan reads a block only
// when it holds a byte of the string or of its terminator.
constexpr size_t kBlock = 4 * kVec;

template <int W>
struct ZeroUnits {
  static PATLINK_INLINE Lanes lanes(Vec v) { return zero_lanes<W>(v); }
};
struct ZeroOrHighBytes {
  static PATLINK_INLINE Lanes lanes(Vec v) { return zero_or_high_bytes(v); }
};
template <bool BigEndian>
struct ZeroOrSurrogateUnits {
  static PATLINK_INLINE Lanes lanes(Vec v) { return zero_or_surrogate_units<BigEndian>(v); }
};

template <class Probe>
PATLINK_INLINE Mask flags(Vec v) { return bits(Probe::lanes(v)); }

template <class Probe>
PATLINK_INLINE bool any_flagged(Vec a, Vec b, Vec c, Vec d) {
  return bits(either(either(Probe::lanes(a), Probe::lanes(b)),
                     either(Probe::lanes(c), Probe::lanes(d)))) != 0;
}

#if PATLINK_SCAN_SSE2
// A zero byte anywhere in four vectors is a zero byte in their minimum.
template <>
PATLINK_INLINE bool any_flagged<ZeroUnits<1> >(Vec a, Vec b, Vec c, Vec d) {
  const Vec m = _mm_min_epu8(_mm_min_epu8(a, b), _mm_min_epu8(c, d));
  return bits(zero_lanes<1>(m)) != 0;
}
template <>
PATLINK_INLINE bool any_flagged<ZeroOrHighBytes>(Vec a, Vec b, Vec c, Vec d) {
  const Vec m = _mm_min_epu8(_mm_min_epu8(a, b), _mm_min_epu8(c, d));
  const Vec o = _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d));
  return bits(_mm_or_si128(zero_lanes<1>(m), o)) != 0;
}
// Little-endian units plus A800, taken as signed: surrogates become the
// lowest values (-32768 to -30721), E000-FFFF the next ones, and a zero
// unit -22528 right after them. So one minimum over four vectors tells
// whether a block may need a closer look; the rare block with units from
// E000 up gets one for nothing.
template <>
PATLINK_INLINE bool any_flagged<ZeroOrSurrogateUnits<false> >(Vec a, Vec b, Vec c, Vec d) {
  const Vec k = _mm_set1_epi16(static_cast<short>(0xA800));
  const Vec m = _mm_min_epi16(_mm_min_epi16(_mm_add_epi16(a, k), _mm_add_epi16(b, k)),
                              _mm_min_epi16(_mm_add_epi16(c, k), _mm_add_epi16(d, k)));
  return bits(_mm_cmpgt_epi16(_mm_set1_epi16(-22527), m)) != 0;
}
#endif

PATLINK_INLINE const uchar* at(uintptr_t a) { return reinterpret_cast<const uchar*>(a); }
PATLINK_INLINE uintptr_t address(const uchar* p) { return reinterpret_cast<uintptr_t>(p); }

// ---------------------------------------------------------------------------
// Frames. A frame is kVec bytes whose first byte is at unit alignment from
// the string's start. When the string starts at unit alignment in memory,
// frames are the aligned vectors themselves; otherwise (a UTF-16 string at
// an odd address) a frame starts `e` bytes before an aligned vector, and
// those bytes then belong to the string, bar in the frame that holds the
// string's start.

// The first unit at or after `p` that Probe flags. `p` lies at unit
// alignment from `s` and no further than the terminator; `e` is the
// string's skew (see skew()). A frame is read while the unit at its start
// comes no later than the terminator, so the block holding its last bytes
// holds part of that unit or a later byte of the string; and whole blocks
// are read only from a block boundary on, once the frames before them held
// no zero unit.
template <int W, class Probe>
PATLINK_READS_BLOCKS PATLINK_INLINE const uchar* next_flagged(const uchar* s, const uchar* p,
                                                               size_t e) {
  const uintptr_t vec = (address(p) + e) & ~uintptr_t(kVec - 1);
  uintptr_t a = vec - e;
  // A frame that would start before the string reads only the aligned
  // vector that holds the string's start.
  const Vec v = (e != 0 && a < address(s)) ? load_shifted(at(vec), e) : load(at(a));
  Mask m = drop_below(flags<Probe>(v), static_cast<size_t>(address(p) - a));
  while (m == 0) {
    a += kVec;
    if (((a + e) & (kBlock - 1)) == 0) {
      while (!any_flagged<Probe>(load(at(a)), load(at(a + kVec)), load(at(a + 2 * kVec)),
                                 load(at(a + 3 * kVec))))
        a += kBlock;
    }
    m = flags<Probe>(load(at(a)));
  }
  return at(a) + first<W>(m);
}

template <int W>
PATLINK_READS_BLOCKS const uchar* terminator(const uchar* s, const uchar* p, size_t e) {
  return next_flagged<W, ZeroUnits<W> >(s, p, e);
}

// How far a string that starts at `s` is from unit alignment in memory,
// counted as the bytes a frame has before the next aligned vector.
PATLINK_INLINE size_t skew(const uchar* s, int width) {
  return static_cast<size_t>(-address(s)) & static_cast<size_t>(width - 1);
}

inline Scan scanned(const uchar* s, const uchar* end, bool well_formed) {
  Scan r;
  r.length = static_cast<size_t>(end - s);
  r.well_formed = well_formed;
  return r;
}

// ---------------------------------------------------------------------------
// UTF-8 as the engine checks it: leads C0-DF, E0-EF and F0-F4 take one, two
// and three bytes 80-BF after them; every other byte but 80-BF stands
// alone.

#if PATLINK_SCAN_SSE2

// Sixteen bytes at a time, also where they are not ASCII: a byte must be a
// tail (80-BF) exactly where a lead among the three bytes before it says
// one is due. That holds at every byte up to and including the terminator
// (which is no tail, so a character it cuts short shows) if and only if
// the engine's character-by-character walk accepts the string. `due`
// carries the tails that leads at the end of one vector ask of the next.
PATLINK_READS_BLOCKS Scan scan_utf8(const uchar* s) {
  const Vec zero = _mm_setzero_si128();
  uintptr_t a = address(s) & ~uintptr_t(kVec - 1);
  Vec v = _mm_load_si128(reinterpret_cast<const __m128i*>(at(a)));
  if (a != address(s)) {
    // The bytes before the string count as spaces.
    static const uchar ramp[32] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                   0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                   0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const Vec keep = load(ramp + 16 - (address(s) - a));
    v = _mm_or_si128(_mm_and_si128(keep, v), _mm_andnot_si128(keep, _mm_set1_epi8(0x20)));
  }
  Vec due = zero;
  for (;;) {
    const Mask flagged = bits(zero_or_high_bytes(v));
    const Mask pending = bits(due);
    if ((flagged | pending) == 0) {
      // ASCII, nothing due: on to the next vector, and whole blocks from a
      // block boundary on.
      a += kVec;
      if ((a & (kBlock - 1)) == 0) {
        while (!any_flagged<ZeroOrHighBytes>(load(at(a)), load(at(a + kVec)),
                                             load(at(a + 2 * kVec)), load(at(a + 3 * kVec))))
          a += kBlock;
      }
      v = load(at(a));
      continue;
    }
    if (pending == 0) {
      // ASCII up to the terminator, the way most strings end.
      const Mask zeros = bits(zero_lanes<1>(v));
      if (zeros != 0 && (zeros & (0u - zeros)) == (flagged & (0u - flagged)))
        return scanned(s, at(a + first<1>(zeros)), true);
    }
    // Bytes as signed numbers after flipping the top bit: 00-7F become
    // -128..-1 and 80-FF 0..127, so signed comparisons order them.
    const Vec x = _mm_xor_si128(v, _mm_set1_epi8(static_cast<char>(0x80)));
    const Vec from_c0 = _mm_cmpgt_epi8(x, _mm_set1_epi8(0x3F));
    const Vec from_e0 = _mm_cmpgt_epi8(x, _mm_set1_epi8(0x5F));
    const Vec from_f0 = _mm_cmpgt_epi8(x, _mm_set1_epi8(0x6F));
    const Vec from_f5 = _mm_cmpgt_epi8(x, _mm_set1_epi8(0x74));
    const Vec tail = _mm_andnot_si128(from_c0, _mm_cmpgt_epi8(zero, v));
    const Vec lead2 = _mm_andnot_si128(from_f5, from_c0);  // a tail due 1 byte on
    const Vec lead3 = _mm_andnot_si128(from_f5, from_e0);  // and 2 bytes on
    const Vec lead4 = _mm_andnot_si128(from_f5, from_f0);  // and 3 bytes on
    const Vec expected = _mm_or_si128(
        _mm_or_si128(due, _mm_slli_si128(lead2, 1)),
        _mm_or_si128(_mm_slli_si128(lead3, 2), _mm_slli_si128(lead4, 3)));
    const Mask wrong = bits(_mm_xor_si128(expected, tail));
    const Mask zeros = bits(zero_lanes<1>(v));
    if (zeros != 0) {
      const size_t z = first<1>(zeros);
      return scanned(s, at(a + z), (wrong & ((2u << z) - 1)) == 0);
    }
    if (wrong != 0) return scanned(s, terminator<1>(s, at(a + kVec), 0), false);
    due = _mm_or_si128(_mm_or_si128(_mm_srli_si128(lead2, 15), _mm_srli_si128(lead3, 14)),
                       _mm_srli_si128(lead4, 13));
    a += kVec;
    v = load(at(a));
  }
}

#else

PATLINK_INLINE bool tail(uchar c) { return (c & 0xC0) == 0x80; }

// Skips what is ASCII a word at a time and walks the rest character by
// character. A tail is never zero, so checking tails one by one also stops
// at the terminator.
PATLINK_READS_BLOCKS Scan scan_utf8(const uchar* s) {
  const uchar* p = s;
  for (;;) {
    p = next_flagged<1, ZeroOrHighBytes>(s, p, 0);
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
    if (*p == 0) return scanned(s, p, true);
  }
malformed:
  return scanned(s, terminator<1>(s, p, 0), false);
}

#endif

// UTF-16 as the engine checks it: a high surrogate (D800-DBFF) needs a low
// one (DC00-DFFF) right after it, and a low one is never met on its own.
// Surrogates are rare enough in text to be walked one by one.
template <bool BigEndian>
PATLINK_READS_BLOCKS Scan scan_utf16(const uchar* s) {
  const size_t hi = BigEndian ? 0 : 1;  // the byte that tells surrogates
  const size_t e = skew(s, 2);
  const uchar* p = s;
  for (;;) {
    p = next_flagged<2, ZeroOrSurrogateUnits<BigEndian> >(s, p, e);
    for (;;) {
      const uchar c = p[hi];
      if ((c & 0xF8) != 0xD8) break;
      if ((c & 0xFC) == 0xDC) goto malformed;
      // The unit at p is not the terminator, so the next one may be read.
      if ((p[2 + hi] & 0xFC) != 0xDC) goto malformed;
      p += 4;
    }
    if ((p[0] | p[1]) == 0) return scanned(s, p, true);
  }
malformed:
  return scanned(s, terminator<2>(s, p, e), false);
}

// The legacy multibyte encodings: a byte below 0x80 at a character's start
// is a character of its own in all of them, so the engine's check need only
// start at the first byte from 0x80 up.
PATLINK_READS_BLOCKS Scan scan_legacy(OnigEncoding enc, const uchar* s) {
  const uchar* p = next_flagged<1, ZeroOrHighBytes>(s, s, 0);
  if (*p == 0) return scanned(s, p, true);
  const uchar* end = terminator<1>(s, p, 0);
  return scanned(s, end, onigenc_is_valid_mbc_string(enc, p, end) != 0);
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
  const int width = ONIGENC_MBC_MINLEN(enc);
  if (varying_width(enc)) {
    if (width == 1) return scan_legacy(enc, s);
    // Not reached with the library's own encodings; correct for any.
    const OnigUChar* end = s + measure(s, width);
    return scanned(s, end, onigenc_is_valid_mbc_string(enc, s, end) != 0);
  }
  switch (width) {
    case 4: return scanned(s, terminator<4>(s, s, skew(s, 4)), true);
    case 2: return scanned(s, terminator<2>(s, s, skew(s, 2)), true);
    default: return scanned(s, terminator<1>(s, s, 0), true);
  }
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
