// The AVX2 path: 32 bytes a vector, 128 a block. Compiled for AVX2
// function by function, and taken only where the processor and the
// operating system have it. Only the primitives are here (see
// vectors.inc); the algorithms are written once.
#include "path.h"

#if PATLINK_SCAN_X86

#include <immintrin.h>

#include "families.h"

namespace patlink {
namespace scan {
namespace avx2 {
namespace {

#define PATLINK_TARGET __attribute__((target("avx2")))
#define PATLINK_VEC inline __attribute__((always_inline, target("avx2")))

constexpr size_t kVec = 32;
typedef __m256i Vec;
typedef unsigned Mask;
// VEX instructions take a constant in memory as an operand.
constexpr bool kStoredConstants = true;

#define PATLINK_X86(op) _mm256_##op
#define PATLINK_X86_SI(op) _mm256_##op##_si256
#include "x86.inc"

// Across the vector's two halves: alignr works within each, so the half
// that lies below each of v's halves comes from a permute first.
template <int N>
PATLINK_VEC Vec shift_in(Vec prev, Vec v) {
  return _mm256_alignr_epi8(v, _mm256_permute2x128_si256(prev, v, 0x21), 16 - N);
}

#include "vectors.inc"
#include "blocks.inc"
#include "table.inc"

}  // namespace
}  // namespace avx2

const Path avx2_path = avx2::table("avx2");

}  // namespace scan
}  // namespace patlink

#endif
