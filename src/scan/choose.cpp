// The run-time choice of path: cpuid on the first scan, nothing at load
// time.
#include "path.h"

#include "encodings.h"
#include "scan.h"

#if PATLINK_SCAN_X86 && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#define PATLINK_HAVE_CPUID 1
#else
#define PATLINK_HAVE_CPUID 0
#endif

// valgrind's client request is a few instructions that do nothing on a
// real processor; only its header is needed, at build time.
#if defined(__has_include) && !defined(_WIN32)
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#define PATLINK_HAVE_VALGRIND_H 1
#endif
#endif

namespace patlink {
namespace scan {

namespace {

#if PATLINK_SCAN_X86
struct Features {
  bool sse2, avx2;
};

Features features() {
  Features f = {false, false};
#if PATLINK_HAVE_CPUID
  unsigned a, b, c, d;
  // On i386 this also finds out whether the processor has cpuid at all.
  const unsigned top = __get_cpuid_max(0, nullptr);
  if (top < 1) return f;
  __cpuid(1, a, b, c, d);
  f.sse2 = (d & bit_SSE2) != 0;
  // AVX2 needs the instructions and the operating system's saving of the
  // full vector registers (XCR0 bits 1 and 2).
  const bool os_saves_ymm = [c] {
    if ((c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0) return false;
    unsigned lo, hi;
    __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(lo), "=d"(hi) : "c"(0));  // xgetbv
    return (lo & 6) == 6;
  }();
  if (top >= 7 && os_saves_ymm) {
    __cpuid_count(7, 0, a, b, c, d);
    f.avx2 = (b & bit_AVX2) != 0;
  }
#endif
  return f;
}
#endif

}  // namespace

std::atomic<const Path*> chosen_path{nullptr};

constexpr Utf8UnsureRows utf8_unsure_rows() {
  Utf8UnsureRows t{};
  for (size_t i = 0; i < kUtf8UnsureRows; ++i)
    for (size_t j = 0; j < 32; ++j) t.rows[i][j] = kUtf8UnsureBytes[i];
  return t;
}
const Utf8UnsureRows kUtf8Unsure = utf8_unsure_rows();

const Path* path(PathId id) {
  switch (id) {
    case kExact: return &exact_path;
    case kWord: return &word_path;
#if PATLINK_SCAN_X86
    case kSse2: return features().sse2 ? &sse2_path : nullptr;
    case kAvx2: return features().avx2 ? &avx2_path : nullptr;
#endif
#if PATLINK_SCAN_NEON
    case kNeon: return &neon_path;
#endif
    default: return nullptr;
  }
}

PathId best_path() {
  for (int id = kPaths - 1; id > kWord; --id)
    if (path(static_cast<PathId>(id)) != nullptr) return static_cast<PathId>(id);
  return kWord;
}

bool under_valgrind() {
#if defined(PATLINK_HAVE_VALGRIND_H)
  return RUNNING_ON_VALGRIND != 0;
#else
  return false;
#endif
}

const Path& choose() {
  const Path* p = under_valgrind() ? &exact_path : path(best_path());
  chosen_path.store(p, std::memory_order_relaxed);
  return *p;
}

std::atomic<const Dispatch*> dispatch{nullptr};

namespace {
Dispatch the_dispatch;

// Whether `shift` puts every encoding of the rows with a family in a slot
// that no other such encoding shares.
bool slots_apart(unsigned shift) {
  OnigEncoding owner[Dispatch::kSlots] = {};
  for (const EncodingRow& row : kRows) {
    if (row.family == kFamilies) continue;
    OnigEncoding& o = owner[slot_of(row.engine, shift)];
    if (o != nullptr && o != row.engine) return false;
    o = row.engine;
  }
  return true;
}
}  // namespace

const Dispatch& make_dispatch() {
  const Path& p = chosen();
  Dispatch& d = the_dispatch;
  d.path.store(&p, std::memory_order_relaxed);
#if PATLINK_SCAN_X86
  d.plain_sse2.store(&p == &sse2_path || &p == &avx2_path, std::memory_order_relaxed);
#endif
  unsigned shift = 0;
  bool found = false;
  for (unsigned k = 0; k < 8 * sizeof(uintptr_t) - 6 && !found; ++k)
    if (slots_apart(k)) shift = k, found = true;
  d.shift.store(shift, std::memory_order_relaxed);
  if (found) {
    for (const EncodingRow& row : kRows) {
      if (row.family == kFamilies) continue;
      Dispatch::Slot& slot = d.slot[slot_of(row.engine, shift)];
      slot.check.store(p.check[row.family], std::memory_order_relaxed);
#if PATLINK_SCAN_SEARCHES
      slot.search.store(p.search[row.family], std::memory_order_relaxed);
#endif
      slot.enc.store(row.engine, std::memory_order_relaxed);
    }
  }
  dispatch.store(&d, std::memory_order_release);
  return d;
}

}  // namespace scan
}  // namespace patlink
