// The SSE2 path: sixteen bytes a vector. Compiled for SSE2 function by
// function, so that the i386 builds, made for processors that may lack it,
// carry it too and take it where the processor has it.
#include "path.h"

#if PATLINK_SCAN_X86

#include <emmintrin.h>

#include "legacy.h"

namespace patlink {
namespace scan {
namespace sse2 {
namespace {

#define PATLINK_TARGET __attribute__((target("sse2")))
#define PATLINK_VEC inline __attribute__((always_inline, target("sse2")))

constexpr size_t kVec = 16;
typedef __m128i Vec;
typedef __m128i Lanes;  // all ones in every flagged unit
typedef unsigned Mask;  // one bit per byte

// Frames of UTF-16 strings at odd addresses are not aligned.
PATLINK_VEC Vec load(const uchar* a) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
}

// The aligned vector at `b`, moved `e` bytes up (0 < e < 4); the bytes moved
// in stand for the ones before the string, which are never looked at.
PATLINK_VEC Vec load_shifted(const uchar* b, size_t e) {
  const Vec v = _mm_load_si128(reinterpret_cast<const __m128i*>(b));
  switch (e) {
    case 1: return _mm_slli_si128(v, 1);
    case 2: return _mm_slli_si128(v, 2);
    default: return _mm_slli_si128(v, 3);
  }
}

PATLINK_VEC Lanes either(Lanes a, Lanes b) { return _mm_or_si128(a, b); }
PATLINK_VEC Mask bits(Lanes v) { return static_cast<Mask>(_mm_movemask_epi8(v)); }

template <int W>
PATLINK_VEC Lanes zero_lanes(Vec v) {
  const Vec z = _mm_setzero_si128();
  return W == 1 ? _mm_cmpeq_epi8(v, z) : W == 2 ? _mm_cmpeq_epi16(v, z) : _mm_cmpeq_epi32(v, z);
}

// Zero bytes and bytes from 0x80 up: everything but a one-byte character
// other than the terminator. Only the top bit of each byte counts.
PATLINK_VEC Lanes zero_or_high_bytes(Vec v) { return _mm_or_si128(zero_lanes<1>(v), v); }

// Zero units and surrogates (D800-DFFF), in big- or little-endian units.
template <bool BigEndian>
PATLINK_VEC Lanes zero_or_surrogate_units(Vec v) {
  const Vec top = _mm_set1_epi16(BigEndian ? 0x00F8 : static_cast<short>(0xF800));
  const Vec sur = _mm_set1_epi16(BigEndian ? 0x00D8 : static_cast<short>(0xD800));
  return _mm_or_si128(zero_lanes<2>(v), _mm_cmpeq_epi16(_mm_and_si128(v, top), sur));
}

template <int W>
PATLINK_VEC size_t first(Mask m) {
  return static_cast<size_t>(__builtin_ctz(m));
}

PATLINK_VEC Mask drop_below(Mask m, size_t offset) { return m & (~0u << offset); }

// A zero byte anywhere in four vectors is a zero byte in their minimum.
PATLINK_VEC bool block_has_zero_byte(Vec a, Vec b, Vec c, Vec d) {
  const Vec m = _mm_min_epu8(_mm_min_epu8(a, b), _mm_min_epu8(c, d));
  return bits(zero_lanes<1>(m)) != 0;
}
PATLINK_VEC bool block_has_zero_or_high(Vec a, Vec b, Vec c, Vec d) {
  const Vec m = _mm_min_epu8(_mm_min_epu8(a, b), _mm_min_epu8(c, d));
  const Vec o = _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d));
  return bits(_mm_or_si128(zero_lanes<1>(m), o)) != 0;
}
// Little-endian units plus A800, taken as signed: surrogates become the
// lowest values (-32768 to -30721), E000-FFFF the next ones, and a zero
// unit -22528 right after them. So one minimum over four vectors tells
// whether a block may need a closer look; the rare block with units from
// E000 up gets one for nothing.
PATLINK_VEC bool block_has_zero_or_surrogate_le(Vec a, Vec b, Vec c, Vec d) {
  const Vec k = _mm_set1_epi16(static_cast<short>(0xA800));
  const Vec m = _mm_min_epi16(_mm_min_epi16(_mm_add_epi16(a, k), _mm_add_epi16(b, k)),
                              _mm_min_epi16(_mm_add_epi16(c, k), _mm_add_epi16(d, k)));
  return bits(_mm_cmpgt_epi16(_mm_set1_epi16(-22527), m)) != 0;
}

PATLINK_VEC Vec in_range(Vec v, uchar lo, uchar hi) {
  const Vec x = _mm_sub_epi8(v, _mm_set1_epi8(static_cast<char>(lo)));
  return _mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(static_cast<char>(hi - lo))), x);
}
PATLINK_VEC Mask in_ranges(Vec v, const legacy::Ranges& r) {
  return bits(_mm_or_si128(in_range(v, r.lo1, r.hi1), in_range(v, r.lo2, r.hi2)));
}

// The first vector of a string that does not start at a vector
// boundary, with the `before` bytes that precede the string made spaces.
PATLINK_VEC Vec spaced_before(Vec v, size_t before) {
  static const uchar ramp[32] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  const Vec keep = load(ramp + 16 - before);
  return _mm_or_si128(_mm_and_si128(keep, v), _mm_andnot_si128(keep, _mm_set1_epi8(0x20)));
}

PATLINK_VEC Vec zero_vector() { return _mm_setzero_si128(); }
PATLINK_VEC bool has_zero_or_high(Vec v) { return bits(zero_or_high_bytes(v)) != 0; }
PATLINK_VEC bool has_high(Vec v) { return bits(v) != 0; }

// The bytes of `v` that are a tail (80-BF) where none is due, or are due
// to be one and are not; `leads` holds the leads of the vector before and
// is left holding those of `v`. Leads (with F5-FF, which stand alone,
// taken out) moved up by one, two and three bytes tell where tails are due.
PATLINK_VEC Mask utf8_wrong(Vec v, Vec& leads) {
  const Vec x = _mm_xor_si128(v, _mm_set1_epi8(static_cast<char>(0x80)));
  const Vec alone = _mm_cmpgt_epi8(x, _mm_set1_epi8(0x74));  // F5-FF
  const Vec w = _mm_andnot_si128(alone, v);
  const Vec up1 = _mm_or_si128(_mm_slli_si128(w, 1), _mm_srli_si128(leads, 15));
  const Vec up2 = _mm_or_si128(_mm_slli_si128(w, 2), _mm_srli_si128(leads, 14));
  const Vec up3 = _mm_or_si128(_mm_slli_si128(w, 3), _mm_srli_si128(leads, 13));
  const Vec due = _mm_or_si128(
      _mm_or_si128(_mm_subs_epu8(up1, _mm_set1_epi8(static_cast<char>(0xBF))),
                   _mm_subs_epu8(up2, _mm_set1_epi8(static_cast<char>(0xDF)))),
      _mm_subs_epu8(up3, _mm_set1_epi8(static_cast<char>(0xEF))));
  // Signed, 80-BF are the bytes below -64.
  const Vec tail = _mm_cmpgt_epi8(_mm_set1_epi8(-64), v);
  leads = w;
  return ~bits(_mm_xor_si128(tail, _mm_cmpeq_epi8(due, zero_vector()))) & 0xFFFFu;
}

// How many bytes from `p` (a character's start, not the terminator) on
// alternate between Enc's leads and trails, counted up to the first byte
// that does not: each pair in them is a two-byte character. Reads the
// aligned vector that holds `p`, and the next one only when every byte up
// to it passed, none of them the terminator.
template <class Enc>
PATLINK_READS_BLOCKS PATLINK_VEC size_t pair_run(const uchar* p);

#define PATLINK_PAIR_RUN 1
#define PATLINK_PAIR_RUN_16_LANES 1
#define PATLINK_UTF8_VECTORS 1
#include "blocks.inc"

}  // namespace
}  // namespace sse2

const Path sse2_path = {
    "sse2",
    {sse2::end_of<1>, sse2::end_of<2>, sse2::end_of<4>},
    {sse2::scan_utf8, sse2::scan_utf16<false>, sse2::scan_utf16<true>,
     sse2::scan_legacy<legacy::EucJp>, sse2::scan_legacy<legacy::EucKr>,
     sse2::scan_legacy<legacy::EucTw>, sse2::scan_legacy<legacy::Sjis>,
     sse2::scan_legacy<legacy::Big5>, sse2::scan_legacy<legacy::Gb18030>},
};

}  // namespace scan
}  // namespace patlink

#endif
