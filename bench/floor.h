// The floor of every terminator scan: sixteen bytes a step (SSE2 on x86,
// where the platform's memchr may be a byte loop, as msvcrt's is), looking
// for a byte that none of the benchmarks' subjects holds (their own zero
// bytes would stop a scan for zero early in UTF-16 and UTF-32). Figures in
// floor passes are times over one such pass over the same bytes. `s` is
// 16-byte aligned; whole vectors are read, up to 15 bytes past `n`.
#ifndef PATLINK_BENCH_FLOOR_H
#define PATLINK_BENCH_FLOOR_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#if defined(__i386__) || defined(__x86_64__)
#include <emmintrin.h>

__attribute__((target("sse2"), noinline)) inline size_t floor_scan(const uint8_t* s, size_t n) {
  const __m128i ff = _mm_set1_epi8(static_cast<char>(0xFF));
  for (size_t i = 0; i < n; i += 16)
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(s + i)), ff)) != 0)
      return i;
  return n;
}
#else
__attribute__((noinline)) inline size_t floor_scan(const uint8_t* s, size_t n) {
  const void* p = memchr(s, 0xFF, n);
  return p != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(p) - s) : n;
}
#endif

#endif
