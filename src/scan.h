// Measuring and checking the encoded strings that hosts hand us.
//
// Hosts pass no lengths, so every pattern and subject is measured here, and
// subjects in encodings whose characters vary in width are checked before
// the engine sees them: the engine walks out of a malformed subject.
#ifndef PATLINK_SCAN_H
#define PATLINK_SCAN_H

#include <stddef.h>
#include <stdint.h>

#include <atomic>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#include <emmintrin.h>
#endif

#include <oniguruma.h>

#include "encodings.h"
#include "scan/path.h"

namespace patlink {

// Bytes before the first code unit of `width` bytes (1, 2 or 4) that is all
// zero, looked for at unit alignment from `s`. Reads whole aligned blocks,
// but never past the aligned block that holds the terminator, so never into
// a page the string does not reach.
size_t measure(const OnigUChar* s, int width);

// A varying-width encoding without a scanner of its own: found by unit,
// checked by the engine. Not reached with the library's own encodings.
Scan scan_other(OnigEncoding enc, const OnigUChar* s);

namespace scan {

inline int width_index(int width) { return width == 4 ? 2 : width == 2 ? 1 : 0; }

typedef Scan (*CheckFn)(const uchar* s);

// What every search finds its scan through: the chosen path, and its check
// (and search, where it has one) for each encoding of the rows whose
// characters vary in width, in a slot found from the encoding's address.
// Looking the family up by comparing the address with each row's in turn
// cost half a nanosecond a row, 5 ns for GB18030, the last, on a search
// that may take 25. The addresses are known only once the library is
// loaded, so the shift that puts each such encoding in a slot of its own
// is found when the path is chosen; were there none, the slots would stay
// empty and every lookup take the rows.
// Made once, by the first search; threads racing to make it store the same
// values, and publish it with a release store.
struct Dispatch {
  static constexpr unsigned kSlots = 64;
  struct Slot {
    std::atomic<OnigEncoding> enc;
    std::atomic<CheckFn> check;
#if PATLINK_SCAN_SEARCHES
    std::atomic<SearchFn> search;
#endif
  };
  std::atomic<const Path*> path;
  std::atomic<unsigned> shift;
  // Whether the path is a vector one on x86, so that first_plain() may read
  // as it does: whole aligned blocks (not the exact path's way, which
  // valgrind's memcheck gets), with SSE2.
  std::atomic<bool> plain_sse2;
  Slot slot[kSlots];
};

inline unsigned slot_of(OnigEncoding enc, unsigned shift) {
  return static_cast<unsigned>(reinterpret_cast<uintptr_t>(enc) >> shift) & (Dispatch::kSlots - 1);
}

// Null until the first search has made it.
extern std::atomic<const Dispatch*> dispatch;
const Dispatch& make_dispatch();

inline const Dispatch& dispatcher() {
  const Dispatch* d = dispatch.load(std::memory_order_acquire);
  return d != nullptr ? *d : make_dispatch();
}

// The check the dispatch holds for `enc`, or null.
inline CheckFn dispatched(const Dispatch& d, OnigEncoding enc) {
  const Dispatch::Slot& slot = d.slot[slot_of(enc, d.shift.load(std::memory_order_relaxed))];
  return slot.enc.load(std::memory_order_relaxed) == enc ? slot.check.load(std::memory_order_relaxed)
                                                         : nullptr;
}

#if PATLINK_SCAN_SEARCHES
// The search the dispatch holds for `enc`, or null.
inline SearchFn dispatched_search(const Dispatch& d, OnigEncoding enc) {
  const Dispatch::Slot& slot = d.slot[slot_of(enc, d.shift.load(std::memory_order_relaxed))];
  return slot.enc.load(std::memory_order_relaxed) == enc ? slot.search.load(std::memory_order_relaxed)
                                                         : nullptr;
}
#endif

// A varying-width encoding the slots do not hold: by the rows, or by the
// engine for encodings without a family.
Scan scan_unslotted(OnigEncoding enc, const uchar* s);

// Most subjects are short, and most short ones ASCII, or in UTF-16 of
// the characters below the surrogates. Where SSE2 is there without asking
// (x86-64), such a string is measured and checked in the search itself,
// before any call: 16-byte vectors from the aligned one that holds the
// start, each next one read only when the one before held no zero unit
// and no flagged one, five at most. The terminator, when no flagged unit
// comes before it (units before the string left out), or null; flagged
// are the bytes from 0x80 up in the encodings of one-byte units, the
// surrogates in UTF-16, nothing in UTF-32. Units of two and four bytes
// are taken at unit alignment only. Read this way, the bytes outside the
// string are the sanitizers' concern (see PATLINK_READS_BLOCKS), so their
// builds call it instead.
// The i386 builds, made for processors that may lack SSE2, carry it
// compiled for SSE2, and take it where the chosen path is a vector one.
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define PATLINK_FIRST_ASCII 1
#if defined(__SSE2__)
#define PATLINK_FIRST_ASCII_SSE2_BASELINE 1
#else
#define PATLINK_FIRST_ASCII_SSE2_BASELINE 0
#endif
#define PATLINK_SSE2 __attribute__((target("sse2")))
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PATLINK_FIRST_ASCII_INLINE inline __attribute__((noinline))
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer) || __has_feature(hwaddress_sanitizer)
#define PATLINK_FIRST_ASCII_INLINE inline __attribute__((noinline))
#endif
#endif
#if !defined(PATLINK_FIRST_ASCII_INLINE)
#define PATLINK_FIRST_ASCII_INLINE PATLINK_ALWAYS_INLINE
#endif
#define PATLINK_SSE2_INLINE PATLINK_ALWAYS_INLINE PATLINK_SSE2

enum Plain { kAsciiBytes, kUtf16LeBmp, kUtf16BeBmp, kUnits4 };

template <Plain P>
PATLINK_SSE2_INLINE unsigned plain_zeros(__m128i v) {
  const __m128i z = _mm_setzero_si128();
  return static_cast<unsigned>(_mm_movemask_epi8(
      P == kAsciiBytes ? _mm_cmpeq_epi8(v, z) : P == kUnits4 ? _mm_cmpeq_epi32(v, z) : _mm_cmpeq_epi16(v, z)));
}
template <Plain P>
PATLINK_SSE2_INLINE unsigned plain_flags(__m128i v) {
  if (P == kAsciiBytes) return static_cast<unsigned>(_mm_movemask_epi8(v));
  if (P == kUnits4) return 0;
  // D800-DFFF, the 16-bit lanes being little-endian.
  const __m128i top = _mm_set1_epi16(static_cast<short>(P == kUtf16LeBmp ? 0xF800 : 0x00F8));
  const __m128i sur = _mm_set1_epi16(static_cast<short>(P == kUtf16LeBmp ? 0xD800 : 0x00D8));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, top), sur)));
}

// The vectors from the aligned one that holds `s`, while they hold no zero
// unit and no flagged one, five at most: where that stopped.
struct PlainStop {
  uintptr_t a;     // the vector's address
  __m128i v;       // its bytes
  unsigned zeros;  // its zero units, and
  unsigned flags;  // its flagged ones (units before the string left out)
  int i;           // the vectors before it
};
template <Plain P>
PATLINK_READS_BLOCKS PATLINK_SSE2_INLINE PlainStop plain_stop(const uchar* s) {
  PlainStop r;
  r.a = reinterpret_cast<uintptr_t>(s) & ~uintptr_t(15);
  const unsigned lanes = ~0u << (reinterpret_cast<uintptr_t>(s) - r.a);
  r.v = _mm_load_si128(reinterpret_cast<const __m128i*>(r.a));
  r.zeros = plain_zeros<P>(r.v) & lanes;
  r.flags = plain_flags<P>(r.v) & lanes;
  for (r.i = 0; r.i < 4 && (r.zeros | r.flags) == 0; ++r.i) {
    r.a += 16;
    r.v = _mm_load_si128(reinterpret_cast<const __m128i*>(r.a));
    r.zeros = plain_zeros<P>(r.v);
    r.flags = plain_flags<P>(r.v);
  }
  return r;
}

template <Plain P>
PATLINK_READS_BLOCKS PATLINK_FIRST_ASCII_INLINE PATLINK_SSE2 const uchar* first_plain(const uchar* s) {
  const PlainStop r = plain_stop<P>(s);
  // The units up to the first zero one, that one included.
  if (r.zeros == 0 || (r.flags & (r.zeros ^ (r.zeros - 1))) != 0) return nullptr;
  return reinterpret_cast<const uchar*>(r.a) + __builtin_ctz(r.zeros);
}

// 16 zero bytes, then 16 of all ones: from kKeepFrom + 16 - k, a mask that
// keeps a vector's bytes from the k-th on.
alignas(16) inline constexpr unsigned char kKeepFrom[32] = {
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The vector paths' utf8_unsure() (scan/vectors.inc) on 16-byte SSE2
// vectors: nonzero where a tail is due and missing or found and not due,
// and at bytes F5-FF, which first_utf8() leaves to the full check. `back1`
// to `back3` are the bytes one, two and three before each byte of `v`.
PATLINK_SSE2_INLINE unsigned utf8_unsure16(__m128i v, __m128i back1, __m128i back2, __m128i back3) {
  const __m128i due = _mm_or_si128(_mm_or_si128(_mm_subs_epu8(back1, _mm_set1_epi8(0x40)),
                                                _mm_subs_epu8(back2, _mm_set1_epi8(0x60))),
                                   _mm_subs_epu8(back3, _mm_set1_epi8(0x70)));
  // Signed, 80-BF are the bytes below -64.
  const __m128i tail = _mm_cmpgt_epi8(_mm_set1_epi8(-64), v);
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_or_si128(_mm_xor_si128(tail, due), _mm_subs_epu8(v, _mm_set1_epi8(0x75)))));
}

// The same for UTF-8 of characters of every length: the terminator when
// the string ends within the five vectors and is well formed up to it, as
// the engine's check defines it (the vector paths' check_utf8() in
// scan/blocks.inc, whose rule this is on 16-byte SSE2 vectors), or null,
// for the full check to answer. Vectors of ASCII are passed as in
// first_plain(); from the first one with a byte from 0x80 up, a tail
// (80-BF) must stand exactly where a lead among the three bytes before it
// says one is due. Anything else, and bytes F5-FF, which stand alone, are
// left to the full check. Inline, this costs a short subject less than the
// chosen path's check out of line, calls included.
PATLINK_READS_BLOCKS PATLINK_FIRST_ASCII_INLINE PATLINK_SSE2 const uchar* first_utf8(const uchar* s) {
  const PlainStop r = plain_stop<kAsciiBytes>(s);
  if (r.flags == 0 || (r.zeros != 0 && (r.flags & (r.zeros ^ (r.zeros - 1))) == 0))
    return r.zeros != 0 ? reinterpret_cast<const uchar*>(r.a) + __builtin_ctz(r.zeros) : nullptr;
  uintptr_t a = r.a;
  __m128i v = r.v;
  unsigned zeros = r.zeros;
  int i = r.i;
  // Everything before this vector is ASCII: no tail is due at its start.
  // Bytes before the string are taken as spaces.
  const uintptr_t before = reinterpret_cast<uintptr_t>(s) - a;
  if (before < 16 && before != 0) {
    const __m128i keep = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kKeepFrom + 16 - before));
    v = _mm_or_si128(_mm_and_si128(keep, v), _mm_andnot_si128(keep, _mm_set1_epi8(' ')));
  }
  // The bytes one, two and three before each byte of a vector: moved in
  // from the vector before (none at first: everything before is ASCII or
  // spaces) while those bytes may not all be the string's own, which is
  // for the first vector and, where the string starts in the last three
  // bytes of its first vector, the next; then read again from where they
  // are, which costs less.
  __m128i prev = _mm_setzero_si128();
  int moved = ((reinterpret_cast<uintptr_t>(s) + 3) & ~uintptr_t(15)) > a ? 2 : 1;
  for (;;) {
    const unsigned unsure =
        moved > 0 ? utf8_unsure16(v, _mm_or_si128(_mm_slli_si128(v, 1), _mm_srli_si128(prev, 15)),
                                  _mm_or_si128(_mm_slli_si128(v, 2), _mm_srli_si128(prev, 14)),
                                  _mm_or_si128(_mm_slli_si128(v, 3), _mm_srli_si128(prev, 13)))
                  : utf8_unsure16(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(a - 1)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(a - 2)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(a - 3)));
    if (zeros != 0) {
      // Up to the terminator, which is no tail, so a character it cuts
      // short shows.
      if ((unsure & (zeros ^ (zeros - 1))) != 0) return nullptr;
      return reinterpret_cast<const uchar*>(a) + __builtin_ctz(zeros);
    }
    if (unsure != 0 || ++i > 4) return nullptr;
    prev = v;
    --moved;
    a += 16;
    v = _mm_load_si128(reinterpret_cast<const __m128i*>(a));
    zeros = plain_zeros<kAsciiBytes>(v);
  }
}

#else
#define PATLINK_FIRST_ASCII 0
#endif

}  // namespace scan

// Measures a subject in `enc` and, where the encoding's characters vary in
// width, checks that it is well formed, as the engine's own
// onigenc_is_valid_mbc_string() defines it, by the chosen path. Inline,
// with the choice of path: on a 16-byte subject the calls around the scan
// cost as much as the scan.
inline Scan scan_dispatched(const scan::Dispatch& d, OnigEncoding enc, const OnigUChar* s) {
  const int width = ONIGENC_MBC_MINLEN(enc);
  if (width != ONIGENC_MBC_MAXLEN(enc)) {
    const scan::CheckFn check = scan::dispatched(d, enc);
    return check != nullptr ? check(s) : scan::scan_unslotted(enc, s);
  }
  const scan::Path& path = *d.path.load(std::memory_order_relaxed);
  return scan::scanned(s, path.end[scan::width_index(width)](s), true);
}

// The same, a short ASCII string of one-byte units first, where SSE2 is
// there without asking.
inline Scan scan_subject(OnigEncoding enc, const OnigUChar* s) {
  const scan::Dispatch& d = scan::dispatcher();
#if PATLINK_FIRST_ASCII && PATLINK_FIRST_ASCII_SSE2_BASELINE
  // ASCII is a character of one byte in every encoding of one-byte units.
  if (ONIGENC_MBC_MINLEN(enc) == 1 && d.plain_sse2.load(std::memory_order_relaxed)) {
    if (const scan::uchar* end = scan::first_plain<scan::kAsciiBytes>(s)) return scan::scanned(s, end, true);
  }
#endif
  return scan_dispatched(d, enc, s);
}

// Whether byte offset `start` (0 < start < length) begins a character of
// the well-formed string `s`.
bool is_inner_char_start(OnigEncoding enc, const OnigUChar* s, size_t start);

// Whether byte offset `start` (at most `length`) begins a character of the
// well-formed string `s` of `length` bytes.
inline bool is_char_start(OnigEncoding enc, const OnigUChar* s, size_t length,
                          size_t start) {
  return start == 0 || start == length || is_inner_char_start(enc, s, start);
}

}  // namespace patlink

#endif
