// The SSE2 path: sixteen bytes a vector. Compiled for SSE2 function by
// function, so that the i386 builds, made for processors that may lack it,
// carry it too and take it where the processor has it. Only the
// primitives are here (see vectors.inc); the algorithms are written once.
#include "path.h"

#if PATLINK_SCAN_X86

#include <emmintrin.h>

#include "families.h"

namespace patlink {
namespace scan {
namespace sse2 {
namespace {

#define PATLINK_TARGET __attribute__((target("sse2")))
#define PATLINK_VEC inline __attribute__((always_inline, target("sse2")))

constexpr size_t kVec = 16;
typedef __m128i Vec;
typedef unsigned Mask;
// Constants built in registers: SSE instructions take memory operands
// only at addresses known to be aligned, and GCC for MinGW takes no
// table's to be.
constexpr bool kStoredConstants = false;

#define PATLINK_X86(op) _mm_##op
#define PATLINK_X86_SI(op) _mm_##op##_si128
#include "x86.inc"

template <int N>
PATLINK_VEC Vec shift_in(Vec prev, Vec v) {
  return _mm_or_si128(_mm_slli_si128(v, N), _mm_srli_si128(prev, 16 - N));
}

#include "vectors.inc"
#include "blocks.inc"
#include "table.inc"

}  // namespace
}  // namespace sse2

const Path sse2_path = sse2::table("sse2");

}  // namespace scan
}  // namespace patlink

#endif
