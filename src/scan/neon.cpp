// The NEON path: sixteen bytes a vector, as on SSE2. Every AArch64
// processor has NEON, so there is nothing to find out at run time. Only the
// primitives are here (see vectors.inc); the algorithms are written once.
#include "path.h"

#if PATLINK_SCAN_NEON

#include <arm_neon.h>

#include "families.h"

namespace patlink {
namespace scan {
namespace neon {
namespace {

#define PATLINK_TARGET
#define PATLINK_VEC PATLINK_ALWAYS_INLINE

constexpr size_t kVec = 16;
typedef uint8x16_t Vec;
typedef unsigned Mask;
constexpr bool kStoredConstants = false;

PATLINK_VEC Vec load(const uchar* a) { return vld1q_u8(a); }
PATLINK_VEC Vec stored(const uchar* a) { return vld1q_u8(a); }

PATLINK_VEC Vec zero() { return vdupq_n_u8(0); }
PATLINK_VEC Vec splat8(uchar b) { return vdupq_n_u8(b); }
PATLINK_VEC Vec splat16(uint16_t u) { return vreinterpretq_u8_u16(vdupq_n_u16(u)); }

PATLINK_VEC Vec either(Vec a, Vec b) { return vorrq_u8(a, b); }
PATLINK_VEC Vec both(Vec a, Vec b) { return vandq_u8(a, b); }
PATLINK_VEC Vec but_not(Vec a, Vec b) { return vbicq_u8(b, a); }
PATLINK_VEC Vec differ(Vec a, Vec b) { return veorq_u8(a, b); }

PATLINK_VEC uint16x8_t u16(Vec v) { return vreinterpretq_u16_u8(v); }
PATLINK_VEC int16x8_t s16(Vec v) { return vreinterpretq_s16_u8(v); }

PATLINK_VEC Vec eq8(Vec a, Vec b) { return vceqq_u8(a, b); }
PATLINK_VEC Vec eq16(Vec a, Vec b) { return vreinterpretq_u8_u16(vceqq_u16(u16(a), u16(b))); }
PATLINK_VEC Vec eq32(Vec a, Vec b) {
  return vreinterpretq_u8_u32(vceqq_u32(vreinterpretq_u32_u8(a), vreinterpretq_u32_u8(b)));
}
PATLINK_VEC Vec min_u8(Vec a, Vec b) { return vminq_u8(a, b); }
PATLINK_VEC Vec le_u8(Vec a, Vec b) { return vcleq_u8(a, b); }
constexpr bool kSignedCompares = false;
PATLINK_VEC Vec lt_s8(Vec a, Vec b) {
  return vcltq_s8(vreinterpretq_s8_u8(a), vreinterpretq_s8_u8(b));
}
PATLINK_VEC Vec gt_s16(Vec a, Vec b) { return vreinterpretq_u8_u16(vcgtq_s16(s16(a), s16(b))); }
PATLINK_VEC Vec min_s16(Vec a, Vec b) { return vreinterpretq_u8_s16(vminq_s16(s16(a), s16(b))); }
PATLINK_VEC Vec sub8(Vec a, Vec b) { return vsubq_u8(a, b); }
PATLINK_VEC Vec add16(Vec a, Vec b) { return vreinterpretq_u8_u16(vaddq_u16(u16(a), u16(b))); }
PATLINK_VEC Vec subs_u8(Vec a, Vec b) { return vqsubq_u8(a, b); }

template <int N>
PATLINK_VEC Vec shift_in(Vec prev, Vec v) { return vextq_u8(prev, v, 16 - N); }

// NEON has no byte-mask instruction: bits() adds up one weighted bit per
// byte, and the tests of a whole vector, where a string's bytes mostly
// pass, use the across-vector maximum and minimum instead.
PATLINK_VEC Mask bits(Vec v) {
  static const uint8_t weights[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  const Vec top = vreinterpretq_u8_s8(vshrq_n_s8(vreinterpretq_s8_u8(v), 7));
  const Vec w = vandq_u8(top, vld1q_u8(weights));
  return static_cast<Mask>(vaddv_u8(vget_low_u8(w))) |
         (static_cast<Mask>(vaddv_u8(vget_high_u8(w))) << 8);
}
PATLINK_VEC bool any_high(Vec v) { return vmaxvq_u8(v) >= 0x80; }
PATLINK_VEC bool any_zero(Vec v) { return vminvq_u8(v) == 0; }

#include "vectors.inc"
#include "blocks.inc"
#include "table.inc"

}  // namespace
}  // namespace neon

const Path neon_path = neon::table("neon");

}  // namespace scan
}  // namespace patlink

#endif
