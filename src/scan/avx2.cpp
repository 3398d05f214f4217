// The AVX2 path: 32 bytes a vector, 128 a block. Compiled for AVX2
// function by function, and taken only where the processor and the
// operating system have it.
#include "path.h"

#if PATLINK_SCAN_X86

#include <immintrin.h>

#include "legacy.h"

namespace patlink {
namespace scan {
namespace avx2 {
namespace {

#define PATLINK_TARGET __attribute__((target("avx2")))
#define PATLINK_VEC inline __attribute__((always_inline, target("avx2")))

constexpr size_t kVec = 32;
typedef __m256i Vec;
typedef __m256i Lanes;  // all ones in every flagged unit
typedef unsigned Mask;  // one bit per byte

// Frames of UTF-16 and UTF-32 strings at odd addresses are not aligned.
PATLINK_VEC Vec load(const uchar* a) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a));
}

// The aligned vector at `b`, moved `e` bytes up (0 < e < 4) across its two
// halves; the bytes moved in stand for the ones before the string, which
// are never looked at.
PATLINK_VEC Vec load_shifted(const uchar* b, size_t e) {
  const Vec v = _mm256_load_si256(reinterpret_cast<const __m256i*>(b));
  const Vec low_up = _mm256_permute2x128_si256(v, v, 0x08);  // zero, low half
  switch (e) {
    case 1: return _mm256_alignr_epi8(v, low_up, 15);
    case 2: return _mm256_alignr_epi8(v, low_up, 14);
    default: return _mm256_alignr_epi8(v, low_up, 13);
  }
}

PATLINK_VEC Lanes either(Lanes a, Lanes b) { return _mm256_or_si256(a, b); }
PATLINK_VEC Mask bits(Lanes v) { return static_cast<Mask>(_mm256_movemask_epi8(v)); }

template <int W>
PATLINK_VEC Lanes zero_lanes(Vec v) {
  const Vec z = _mm256_setzero_si256();
  return W == 1 ? _mm256_cmpeq_epi8(v, z) : W == 2 ? _mm256_cmpeq_epi16(v, z) : _mm256_cmpeq_epi32(v, z);
}

PATLINK_VEC Lanes zero_or_high_bytes(Vec v) { return _mm256_or_si256(zero_lanes<1>(v), v); }

template <bool BigEndian>
PATLINK_VEC Lanes zero_or_surrogate_units(Vec v) {
  const Vec top = _mm256_set1_epi16(BigEndian ? 0x00F8 : static_cast<short>(0xF800));
  const Vec sur = _mm256_set1_epi16(BigEndian ? 0x00D8 : static_cast<short>(0xD800));
  return _mm256_or_si256(zero_lanes<2>(v), _mm256_cmpeq_epi16(_mm256_and_si256(v, top), sur));
}

template <int W>
PATLINK_VEC size_t first(Mask m) {
  return static_cast<size_t>(__builtin_ctz(m));
}

PATLINK_VEC Mask drop_below(Mask m, size_t offset) { return m & (~0u << offset); }

// The block tests as on the SSE2 path (see there).
PATLINK_VEC bool block_has_zero_byte(Vec a, Vec b, Vec c, Vec d) {
  const Vec m = _mm256_min_epu8(_mm256_min_epu8(a, b), _mm256_min_epu8(c, d));
  return bits(zero_lanes<1>(m)) != 0;
}
PATLINK_VEC bool block_has_zero_or_high(Vec a, Vec b, Vec c, Vec d) {
  const Vec m = _mm256_min_epu8(_mm256_min_epu8(a, b), _mm256_min_epu8(c, d));
  const Vec o = _mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d));
  return bits(_mm256_or_si256(zero_lanes<1>(m), o)) != 0;
}
PATLINK_VEC bool block_has_zero_or_surrogate_le(Vec a, Vec b, Vec c, Vec d) {
  const Vec k = _mm256_set1_epi16(static_cast<short>(0xA800));
  const Vec m = _mm256_min_epi16(_mm256_min_epi16(_mm256_add_epi16(a, k), _mm256_add_epi16(b, k)),
                                 _mm256_min_epi16(_mm256_add_epi16(c, k), _mm256_add_epi16(d, k)));
  return bits(_mm256_cmpgt_epi16(_mm256_set1_epi16(-22527), m)) != 0;
}

PATLINK_VEC Vec in_range(Vec v, uchar lo, uchar hi) {
  const Vec x = _mm256_sub_epi8(v, _mm256_set1_epi8(static_cast<char>(lo)));
  return _mm256_cmpeq_epi8(_mm256_min_epu8(x, _mm256_set1_epi8(static_cast<char>(hi - lo))), x);
}
PATLINK_VEC Mask in_ranges(Vec v, const legacy::Ranges& r) {
  return bits(_mm256_or_si256(in_range(v, r.lo1, r.hi1), in_range(v, r.lo2, r.hi2)));
}

// The first vector of a string that does not start at a vector
// boundary, with the `before` bytes that precede the string made spaces.
PATLINK_VEC Vec spaced_before(Vec v, size_t before) {
  static const uchar ramp[64] = {
      0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
      0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
      0,    0,    0,    0,    0,    0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  const Vec keep = load(ramp + 32 - before);
  return _mm256_or_si256(_mm256_and_si256(keep, v), _mm256_andnot_si256(keep, _mm256_set1_epi8(0x20)));
}

PATLINK_VEC Vec zero_vector() { return _mm256_setzero_si256(); }
PATLINK_VEC bool has_zero_or_high(Vec v) { return bits(zero_or_high_bytes(v)) != 0; }
PATLINK_VEC bool has_high(Vec v) { return bits(v) != 0; }

// As on the SSE2 path, thirty-two bytes at a time: the leads moved up
// cross the vector's two halves by way of a permute.
PATLINK_VEC Mask utf8_wrong(Vec v, Vec& leads) {
  const Vec x = _mm256_xor_si256(v, _mm256_set1_epi8(static_cast<char>(0x80)));
  const Vec alone = _mm256_cmpgt_epi8(x, _mm256_set1_epi8(0x74));  // F5-FF
  const Vec w = _mm256_andnot_si256(alone, v);
  const Vec t = _mm256_permute2x128_si256(leads, w, 0x21);
  const Vec due = _mm256_or_si256(
      _mm256_or_si256(_mm256_subs_epu8(_mm256_alignr_epi8(w, t, 15), _mm256_set1_epi8(static_cast<char>(0xBF))),
                      _mm256_subs_epu8(_mm256_alignr_epi8(w, t, 14), _mm256_set1_epi8(static_cast<char>(0xDF)))),
      _mm256_subs_epu8(_mm256_alignr_epi8(w, t, 13), _mm256_set1_epi8(static_cast<char>(0xEF))));
  // Signed, 80-BF are the bytes below -64.
  const Vec tail = _mm256_cmpgt_epi8(_mm256_set1_epi8(-64), v);
  leads = w;
  return ~bits(_mm256_xor_si256(tail, _mm256_cmpeq_epi8(due, zero_vector())));
}

// As on the SSE2 path.
template <class Enc>
PATLINK_READS_BLOCKS PATLINK_VEC size_t pair_run(const uchar* p);

#define PATLINK_PAIR_RUN 1
#define PATLINK_UTF8_VECTORS 1
#include "blocks.inc"

template <class Enc>
PATLINK_READS_BLOCKS PATLINK_VEC size_t pair_run(const uchar* p) {
  uintptr_t a = address(p) & ~uintptr_t(kVec - 1);
  const size_t off = static_cast<size_t>(address(p) - a);
  const Mask even = (off & 1) ? 0xAAAAAAAAu : 0x55555555u;
  Vec v = load(at(a));
  Mask bad = ~((in_ranges(v, Enc::lead) & even) | (in_ranges(v, Enc::trail) & ~even)) &
             (~0u << off);
  size_t n = 0;
  while (bad == 0) {
    n += kVec;
    a += kVec;
    v = load(at(a));
    bad = ~((in_ranges(v, Enc::lead) & even) | (in_ranges(v, Enc::trail) & ~even));
  }
  return n + first<1>(bad) - off;
}

}  // namespace
}  // namespace avx2

const Path avx2_path = {
    "avx2",
    {avx2::end_of<1>, avx2::end_of<2>, avx2::end_of<4>},
    {avx2::scan_utf8, avx2::scan_utf16<false>, avx2::scan_utf16<true>,
     avx2::scan_legacy<legacy::EucJp>, avx2::scan_legacy<legacy::EucKr>,
     avx2::scan_legacy<legacy::EucTw>, avx2::scan_legacy<legacy::Sjis>,
     avx2::scan_legacy<legacy::Big5>, avx2::scan_legacy<legacy::Gb18030>},
};

}  // namespace scan
}  // namespace patlink

#endif
