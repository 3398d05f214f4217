// The NEON path: sixteen bytes a vector, as on SSE2. Every AArch64
// processor has NEON, so there is nothing to find out at run time. NEON has
// no byte-mask instruction: bits() adds up one weighted bit per byte, and
// the block tests, where a string's bytes mostly pass, use the across-vector
// minimum and maximum instead.
#include "path.h"

#if PATLINK_SCAN_NEON

#include <arm_neon.h>

#include "legacy.h"

namespace patlink {
namespace scan {
namespace neon {
namespace {

#define PATLINK_TARGET
#define PATLINK_VEC PATLINK_ALWAYS_INLINE

constexpr size_t kVec = 16;
typedef uint8x16_t Vec;
typedef uint8x16_t Lanes;  // all ones in every flagged unit
typedef unsigned Mask;     // one bit per byte

PATLINK_VEC Vec load(const uchar* a) { return vld1q_u8(a); }

// The aligned vector at `b`, moved `e` bytes up (0 < e < 4); the bytes moved
// in stand for the ones before the string, which are never looked at.
PATLINK_VEC Vec load_shifted(const uchar* b, size_t e) {
  const Vec v = vld1q_u8(b);
  const Vec z = vdupq_n_u8(0);
  switch (e) {
    case 1: return vextq_u8(z, v, 15);
    case 2: return vextq_u8(z, v, 14);
    default: return vextq_u8(z, v, 13);
  }
}

PATLINK_VEC Lanes either(Lanes a, Lanes b) { return vorrq_u8(a, b); }

// The top bit of each byte, as bit i for byte i.
PATLINK_VEC Mask bits(Lanes v) {
  static const uint8_t weights[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  const Vec top = vreinterpretq_u8_s8(vshrq_n_s8(vreinterpretq_s8_u8(v), 7));
  const Vec w = vandq_u8(top, vld1q_u8(weights));
  return static_cast<Mask>(vaddv_u8(vget_low_u8(w))) |
         (static_cast<Mask>(vaddv_u8(vget_high_u8(w))) << 8);
}

template <int W>
PATLINK_VEC Lanes zero_lanes(Vec v) {
  return W == 1   ? vceqzq_u8(v)
         : W == 2 ? vreinterpretq_u8_u16(vceqzq_u16(vreinterpretq_u16_u8(v)))
                  : vreinterpretq_u8_u32(vceqzq_u32(vreinterpretq_u32_u8(v)));
}

// Zero bytes and bytes from 0x80 up: everything but a one-byte character
// other than the terminator. Only the top bit of each byte counts.
PATLINK_VEC Lanes zero_or_high_bytes(Vec v) { return vorrq_u8(vceqzq_u8(v), v); }

// Zero units and surrogates (D800-DFFF), in big- or little-endian units
// (the vector's 16-bit lanes are little-endian).
template <bool BigEndian>
PATLINK_VEC Lanes zero_or_surrogate_units(Vec v) {
  const uint16x8_t u = vreinterpretq_u16_u8(v);
  const uint16x8_t top = vdupq_n_u16(BigEndian ? 0x00F8 : 0xF800);
  const uint16x8_t sur = vdupq_n_u16(BigEndian ? 0x00D8 : 0xD800);
  return vorrq_u8(zero_lanes<2>(v), vreinterpretq_u8_u16(vceqq_u16(vandq_u16(u, top), sur)));
}

template <int W>
PATLINK_VEC size_t first(Mask m) {
  return static_cast<size_t>(__builtin_ctz(m));
}

PATLINK_VEC Mask drop_below(Mask m, size_t offset) { return m & (~0u << offset); }

PATLINK_VEC bool block_has_zero_byte(Vec a, Vec b, Vec c, Vec d) {
  return vminvq_u8(vminq_u8(vminq_u8(a, b), vminq_u8(c, d))) == 0;
}
PATLINK_VEC bool block_has_zero_or_high(Vec a, Vec b, Vec c, Vec d) {
  const Vec o = vorrq_u8(vorrq_u8(a, b), vorrq_u8(c, d));
  return block_has_zero_byte(a, b, c, d) || vmaxvq_u8(o) >= 0x80;
}
// Little-endian units plus A800, taken as signed: surrogates become the
// lowest values (-32768 to -30721), E000-FFFF the next ones, and a zero
// unit -22528 right after them (as on SSE2).
PATLINK_VEC bool block_has_zero_or_surrogate_le(Vec a, Vec b, Vec c, Vec d) {
  const int16x8_t k = vdupq_n_s16(static_cast<int16_t>(0xA800));
  const int16x8_t m =
      vminq_s16(vminq_s16(vaddq_s16(vreinterpretq_s16_u8(a), k), vaddq_s16(vreinterpretq_s16_u8(b), k)),
                vminq_s16(vaddq_s16(vreinterpretq_s16_u8(c), k), vaddq_s16(vreinterpretq_s16_u8(d), k)));
  return vminvq_s16(m) < -22527;
}

PATLINK_VEC Vec in_range(Vec v, uchar lo, uchar hi) {
  return vcleq_u8(vsubq_u8(v, vdupq_n_u8(lo)), vdupq_n_u8(static_cast<uchar>(hi - lo)));
}
PATLINK_VEC Mask in_ranges(Vec v, const legacy::Ranges& r) {
  return bits(vorrq_u8(in_range(v, r.lo1, r.hi1), in_range(v, r.lo2, r.hi2)));
}

// The first vector of a string that does not start at a vector
// boundary, with the `before` bytes that precede the string made spaces.
PATLINK_VEC Vec spaced_before(Vec v, size_t before) {
  static const uchar ramp[32] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  return vbslq_u8(load(ramp + 16 - before), v, vdupq_n_u8(0x20));
}

PATLINK_VEC Vec zero_vector() { return vdupq_n_u8(0); }
PATLINK_VEC bool has_zero_or_high(Vec v) { return block_has_zero_or_high(v, v, v, v); }
PATLINK_VEC bool has_high(Vec v) { return vmaxvq_u8(v) >= 0x80; }

// As on the SSE2 path; vextq_u8 takes the leads of the vector before along.
PATLINK_VEC Mask utf8_wrong(Vec v, Vec& leads) {
  const Vec alone = vcgeq_u8(v, vdupq_n_u8(0xF5));
  const Vec w = vbicq_u8(v, alone);
  const Vec up1 = vextq_u8(leads, w, 15);
  const Vec up2 = vextq_u8(leads, w, 14);
  const Vec up3 = vextq_u8(leads, w, 13);
  const Vec due = vorrq_u8(vorrq_u8(vqsubq_u8(up1, vdupq_n_u8(0xBF)), vqsubq_u8(up2, vdupq_n_u8(0xDF))),
                           vqsubq_u8(up3, vdupq_n_u8(0xEF)));
  const Vec tail = vcltq_s8(vreinterpretq_s8_u8(v), vdupq_n_s8(-64));
  leads = w;
  return ~bits(veorq_u8(tail, vceqzq_u8(due))) & 0xFFFFu;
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
}  // namespace neon

const Path neon_path = {
    "neon",
    {neon::end_of<1>, neon::end_of<2>, neon::end_of<4>},
    {neon::scan_utf8, neon::scan_utf16<false>, neon::scan_utf16<true>,
     neon::scan_legacy<legacy::EucJp>, neon::scan_legacy<legacy::EucKr>,
     neon::scan_legacy<legacy::EucTw>, neon::scan_legacy<legacy::Sjis>,
     neon::scan_legacy<legacy::Big5>, neon::scan_legacy<legacy::Gb18030>},
};

}  // namespace scan
}  // namespace patlink

#endif
