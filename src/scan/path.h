// The scan's paths: one table of functions per way of reading a string,
// and the choice among them, made once per process on first use.
#ifndef PATLINK_SCAN_PATH_H
#define PATLINK_SCAN_PATH_H

#include <limits.h>
#include <stddef.h>
#include <stdint.h>

#include <atomic>

#include <oniguruma.h>

#if defined(__i386__) || defined(__x86_64__) || defined(_M_IX86) || defined(_M_X64)
#define PATLINK_SCAN_X86 1
#else
#define PATLINK_SCAN_X86 0
#endif

// NEON, which every AArch64 processor has; its lanes are taken as
// little-endian.
#if defined(__aarch64__) && defined(__ARM_NEON) && !defined(__ARM_BIG_ENDIAN) && \
    (defined(__GNUC__) || defined(__clang__))
#define PATLINK_SCAN_NEON 1
#else
#define PATLINK_SCAN_NEON 0
#endif

// The block paths read whole aligned blocks, and so the bytes of the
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
#define PATLINK_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define PATLINK_ALWAYS_INLINE inline
#endif

namespace patlink {

struct Scan {
  size_t length;     // bytes before the terminator
  bool well_formed;  // every character complete and valid in the encoding
};

namespace scan {

typedef OnigUChar uchar;

// The encodings whose characters vary in width, each checked by a scanner
// of its own. EUC-KR and EUC-CN share the engine's definition.
enum Family {
  kUtf8,
  kUtf16Le,
  kUtf16Be,
  kEucJp,
  kEucKr,
  kEucTw,
  kSjis,
  kBig5,
  kGb18030,
  kFamilies
};

// On i386 under the System V ABI a call passes its arguments on the stack
// and a Scan comes back through memory, and a short subject in a legacy
// encoding took two calls before the engine's: to the check, and to the
// function that hands the subject on. There the vector paths also carry,
// for each legacy family, the check and the hand-off in one function
// (`search[f]`), as x86-64 has the hand-off inline in the search. 32-bit
// Windows returns a Scan in registers, and there a first form of this
// measured no better. Elsewhere the slots stay empty.
#if defined(__i386__) && !defined(_WIN32) && (defined(__GNUC__) || defined(__clang__)) && !defined(__SSE2__)
#define PATLINK_SCAN_SEARCHES 1
#else
#define PATLINK_SCAN_SEARCHES 0
#endif

// A subject checked from its start `s`, and when it is well formed and its
// length an int, searched whole from its start by the engine, into
// `region` (null, or with room for every group): the engine's answer.
// Otherwise what `rest` answers given the check's answer. On i386 its
// first two arguments come in registers, which leaves one for its address,
// so that the search can jump to it rather than call it and wait.
#if PATLINK_SCAN_SEARCHES
#define PATLINK_SEARCH_CALL __attribute__((regparm(2)))
#else
#define PATLINK_SEARCH_CALL
#endif
typedef int (*RestFn)(OnigRegex reg, const uchar* s, OnigRegion* region, Scan scan);
typedef PATLINK_SEARCH_CALL int (*SearchFn)(OnigRegex reg, const uchar* s, OnigRegion* region, RestFn rest);

// Every function takes a string's start. `end[i]` finds the terminator of
// units of 1 << i bytes; `check[f]` finds it and checks the string as the
// engine does for family f; `search[f]`, where there is one, checks and
// searches as above.
struct Path {
  const char* name;
  const uchar* (*end[3])(const uchar* s);
  Scan (*check[kFamilies])(const uchar* s);
  SearchFn search[kFamilies];
};

// In the order of preference bar the first: `exact` reads no byte past the
// terminator nor before the string, and is taken only under valgrind,
// whose memcheck would see the other paths' block reads.
enum PathId { kExact, kWord, kSse2, kAvx2, kNeon, kPaths };

extern const Path exact_path;
extern const Path word_path;
#if PATLINK_SCAN_X86
extern const Path sse2_path;
extern const Path avx2_path;
#endif
#if PATLINK_SCAN_NEON
extern const Path neon_path;
#endif

// The constants of the vector paths' cheaper test of UTF-8 vectors
// (utf8_unsure() in vectors.inc), in the order it takes them. The AVX2
// path reads them from memory (kUtf8Unsure, each byte 32 times), where its
// instructions take them as operands: compilers build the constants they
// know in registers instead, three instructions each for every vector
// where registers run short (i386 under MinGW). Defined with the choice of
// path, so that no path's compiler knows them.
constexpr size_t kUtf8UnsureRows = 6;
constexpr unsigned char kUtf8UnsureBytes[kUtf8UnsureRows] = {0x40, 0x60, 0x70, 0xC0, 0x01, 0x74};
struct Utf8UnsureRows {
  alignas(32) unsigned char rows[kUtf8UnsureRows][32];
};
extern const Utf8UnsureRows kUtf8Unsure;

// The table for `id`, or null where this processor or build lacks it.
const Path* path(PathId id);

// The fastest path this processor runs (never kExact).
PathId best_path();

// Whether the process runs under valgrind.
bool under_valgrind();

// The path every scan takes once the choice is made, null before.
extern std::atomic<const Path*> chosen_path;

// Makes the choice: the best path, or the exact one under valgrind. Calls
// racing to make it make the same one.
const Path& choose();

// The path every scan takes, chosen on the first call. Inline, as a short
// subject's whole scan costs a few nanoseconds: relaxed loads suffice, the
// tables being constant data there from load time.
inline const Path& chosen() {
  const Path* p = chosen_path.load(std::memory_order_relaxed);
  return p != nullptr ? *p : choose();
}

inline Scan scanned(const uchar* s, const uchar* end, bool well_formed) {
  Scan r;
  r.length = static_cast<size_t>(end - s);
  r.well_formed = well_formed;
  return r;
}

}  // namespace scan
}  // namespace patlink

#endif
