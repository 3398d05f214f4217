// The host-call interface: the codes hosts use, compiling, searching, the
// pattern queries, the named-group table and pattern handles.
#include "patlink.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <oniguruma.h>

#include "ptrreg.h"
#include "scan.h"

#if defined(PATLINK_ENGINE_RECORD)
#include "engine_record.h"
#endif

#include <stddef.h>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <pthread.h>
#endif

// The engine's, exported but left out of its public header: `func` runs
// inside onig_end(), which then drops the registration.
extern "C" void onig_add_end_call(void (*func)(void));

// The host reads the region record through patlink_region; it must be the
// engine's record exactly.
static_assert(sizeof(patlink_region) == sizeof(OnigRegion), "region size");
static_assert(offsetof(patlink_region, allocated) == offsetof(OnigRegion, allocated), "allocated");
static_assert(offsetof(patlink_region, num_regs) == offsetof(OnigRegion, num_regs), "num_regs");
static_assert(offsetof(patlink_region, beg) == offsetof(OnigRegion, beg), "beg");
static_assert(offsetof(patlink_region, end) == offsetof(OnigRegion, end), "end");
static_assert(offsetof(patlink_region, history_root) == offsetof(OnigRegion, history_root),
              "history_root");
#if defined(__i386__) || defined(_M_IX86)
// What 32-bit x86 hosts are told in the header.
static_assert(sizeof(patlink_region) == 20, "region record on 32-bit x86");
static_assert(sizeof(patlink_name) == 12 && offsetof(patlink_name, numbers) == 4 &&
                  offsetof(patlink_name, name) == 8,
              "name record on 32-bit x86");
#elif defined(__x86_64__) || defined(_M_X64)
static_assert(sizeof(patlink_region) == 32, "region record on x86-64");
static_assert(sizeof(patlink_name) == 24 && offsetof(patlink_name, numbers) == 8 &&
                  offsetof(patlink_name, name) == 16,
              "name record on x86-64");
#elif defined(__aarch64__) || defined(_M_ARM64)
static_assert(sizeof(patlink_region) == 32, "region record on arm64");
static_assert(sizeof(patlink_name) == 24 && offsetof(patlink_name, numbers) == 8 &&
                  offsetof(patlink_name, name) == 16,
              "name record on arm64");
#elif defined(__s390x__)
// Big-endian, but the same natural layout as the other 64-bit targets.
static_assert(sizeof(patlink_region) == 32, "region record on s390x");
static_assert(sizeof(patlink_name) == 24 && offsetof(patlink_name, numbers) == 8 &&
                  offsetof(patlink_name, name) == 16,
              "name record on s390x");
#elif defined(__arm__)
// 32-bit Arm (armhf): the same layout as 32-bit x86.
static_assert(sizeof(patlink_region) == 20, "region record on 32-bit Arm");
static_assert(sizeof(patlink_name) == 12 && offsetof(patlink_name, numbers) == 4 &&
                  offsetof(patlink_name, name) == 8,
              "name record on 32-bit Arm");
#endif

namespace {

inline OnigRegex engine(patlink_pattern* p) { return reinterpret_cast<OnigRegex>(p); }
inline OnigRegion* engine(patlink_region* r) { return reinterpret_cast<OnigRegion*>(r); }

// A pattern's encoding and capture count, which every search needs. The
// engine built into the library has its pattern record's layout known
// here, so they are read from it: on a short subject the two calls for
// them are a good part of what the library adds to the search. A system
// engine's record is its own business, and is asked.
#if defined(PATLINK_ENGINE_RECORD)
inline const patlink_pattern_head* head(OnigRegex reg) {
  return reinterpret_cast<const patlink_pattern_head*>(reg);
}
inline OnigEncoding pattern_encoding(OnigRegex reg) { return head(reg)->enc; }
inline int pattern_captures(OnigRegex reg) { return head(reg)->num_mem; }
#else
inline OnigEncoding pattern_encoding(OnigRegex reg) { return onig_get_encoding(reg); }
inline int pattern_captures(OnigRegex reg) { return onig_number_of_captures(reg); }
#endif

// The engine's encodings, indexed by the encoding code taken as unsigned
// (src/encodings.h); null where a code has none.
struct EncodingColumn {
  OnigEncoding operator[](unsigned index) const { return patlink::kRows[index].engine; }
};
constexpr EncodingColumn encodings{};
constexpr unsigned encoding_count = patlink::kEncodingCount;

// Indexed by the syntax code taken as unsigned; codes past the end select
// the engine's default syntax as it stands at the moment of the call.
OnigSyntaxType* const syntaxes[10] = {
    &OnigSyntaxASIS, &OnigSyntaxPosixBasic, &OnigSyntaxPosixExtended,
    &OnigSyntaxEmacs, &OnigSyntaxGrep, &OnigSyntaxGnuRegex,
    &OnigSyntaxJava, &OnigSyntaxPerl, &OnigSyntaxPerl_NG,
    &OnigSyntaxRuby,
};
const unsigned syntax_count = sizeof syntaxes / sizeof syntaxes[0];

OnigEncoding int2encoding(int32_t code) { return patlink::encoding_of(code); }

OnigSyntaxType* int2syntax(int32_t code) {
  const uint32_t index = static_cast<uint32_t>(code);
  return index < syntax_count ? syntaxes[index] : OnigDefaultSyntax;
}

// The engine's one-time set-up. The engine would set itself up on the first
// compilation, but only for that compilation's encoding (the others would
// miss their built-in callouts, (*FAIL) and friends in UTF-16), and without
// any guard: its flag, its table of set-up encodings and its callout-name
// table are plain globals, and two threads making first compilations at
// once corrupt the heap. So the first compilation sets up every encoding
// offered here, under a lock that later compilations never take: they see
// the flag set (an acquire load, paired with the release below). Nothing
// happens at load time.
//
// The flag drops back when the engine's own onig_end() undoes its set-up
// (through the end call registered below), and stays down when a set-up
// fails for want of memory: the next compilation then sets up again.
#if defined(_WIN32)
SRWLOCK set_up_lock = SRWLOCK_INIT;
void lock_set_up() { AcquireSRWLockExclusive(&set_up_lock); }
void unlock_set_up() { ReleaseSRWLockExclusive(&set_up_lock); }
#else
pthread_mutex_t set_up_lock = PTHREAD_MUTEX_INITIALIZER;
void lock_set_up() { pthread_mutex_lock(&set_up_lock); }
void unlock_set_up() { pthread_mutex_unlock(&set_up_lock); }
#endif
int engine_ready = 0;

void engine_ended() { __atomic_store_n(&engine_ready, 0, __ATOMIC_RELEASE); }

int set_up_engine_locked() {
  OnigEncoding offered[encoding_count];
  int n = 0;
  for (unsigned i = 0; i < encoding_count; ++i)
    if (encodings[i] != nullptr) offered[n++] = encodings[i];
  // onig_initialize() does nothing once the engine is set up, which a host
  // may have done itself with fewer encodings (or an earlier attempt here
  // that ran out of memory half-way); each encoding's own set-up is skipped
  // by the engine when it has been made.
  int r = onig_initialize(offered, n);
  for (int i = 0; r == ONIG_NORMAL && i < n; ++i) r = onig_initialize_encoding(offered[i]);
  if (r != ONIG_NORMAL) return r;
  onig_add_end_call(engine_ended);
  __atomic_store_n(&engine_ready, 1, __ATOMIC_RELEASE);
  return ONIG_NORMAL;
}

int set_up_engine() {
  if (__atomic_load_n(&engine_ready, __ATOMIC_ACQUIRE)) return ONIG_NORMAL;
  lock_set_up();
  const int r = __atomic_load_n(&engine_ready, __ATOMIC_ACQUIRE) ? ONIG_NORMAL
                                                                 : set_up_engine_locked();
  unlock_set_up();
  return r;
}

// Writes the engine's message for `code` over all 90 bytes of the host's
// buffer. The local buffer starts zeroed so that the bytes after the
// message carry nothing of this stack.
// A system engine with longer messages would have this write past the end
// of every host's buffer.
static_assert(ONIG_MAX_ERROR_MESSAGE_LEN == PATLINK_ERROR_BUFFER_SIZE,
              "report() copies the engine's whole message buffer into the host's");
void report(char* error_buffer, int code, OnigErrorInfo* info) {
  if (error_buffer == nullptr) return;
  OnigUChar message[ONIG_MAX_ERROR_MESSAGE_LEN] = {0};
  if (info != nullptr)
    onig_error_code_to_str(message, code, info);
  else
    onig_error_code_to_str(message, code);
  memcpy(error_buffer, message, sizeof message);
}

// The engine grows a region with two allocations in a row and, when one of
// them fails, either loses the other (a fresh record) or leaves a null
// array under the capacity it still claims (a record that had room), which
// the next search with fewer groups writes through. Growing the record
// here, both arrays or neither, leaves the engine nothing to grow. Out of
// line: a host's loop of searches grows its record once.
#if defined(__GNUC__)
__attribute__((noinline, cold))
#endif
int grow(OnigRegion* region, int n) {
  int* beg = static_cast<int*>(malloc(sizeof(int) * static_cast<size_t>(n)));
  int* end = static_cast<int*>(malloc(sizeof(int) * static_cast<size_t>(n)));
  if (beg == nullptr || end == nullptr) {
    free(beg);
    free(end);
    return ONIGERR_MEMORY;
  }
  // With nothing allocated the old pointers may be stale: the engine's
  // release keeps them.
  if (region->allocated > 0) {
    free(region->beg);
    free(region->end);
  }
  region->beg = beg;
  region->end = end;
  region->allocated = n;
  return ONIG_NORMAL;
}

inline int room_for(int groups) { return groups < ONIG_NREGION ? ONIG_NREGION : groups; }
inline bool has_room(const OnigRegion* region, int groups) {
  return region->allocated >= room_for(groups);
}

// Whether the engine may take `region` as it stands: none, or one with room
// for every group of `reg`.
inline bool takes_region(OnigRegex reg, patlink_region* region) {
  return region == nullptr || has_room(engine(region), pattern_captures(reg) + 1);
}

inline int reserve(OnigRegion* region, int groups) {
  return has_room(region, groups) ? ONIG_NORMAL : grow(region, room_for(groups));
}

// A search answered here rather than by the engine leaves the region as the
// engine leaves it after a mismatch: captures + 1 entries, all -1, so that
// no offsets of an earlier search survive. Without a pattern there are no
// captures: group 0 only. Out of line, away from the searches that reach
// the engine.
#if defined(__GNUC__)
__attribute__((noinline, cold))
#endif
int refuse(OnigRegex reg, patlink_region* region, int code) {
  if (region == nullptr) return code;
  OnigRegion* r = engine(region);
  const int groups = reg != nullptr ? pattern_captures(reg) + 1 : 1;
  // With the room reserved, the engine's resize only sets the count.
  if (reserve(r, groups) != ONIG_NORMAL || onig_region_resize(r, groups) != ONIG_NORMAL)
    return ONIGERR_MEMORY;
  onig_region_clear(r);
  return code;
}

// What patlink_search() and patlink_subject_search() share once the subject
// is measured and checked: the start rules, the region rules, the codes.
// `is_start` tells whether an offset inside the subject begins a character.
template <class IsStart>
PATLINK_ALWAYS_INLINE int search_checked(OnigRegex reg, const OnigUChar* str, size_t length,
                                         bool well_formed, int start, patlink_region* region,
                                         IsStart is_start) {
  // Compare before forming any pointer from the offset.
  if (start < 0 || static_cast<size_t>(start) > length)
    return refuse(reg, region, ONIG_MISMATCH);
  if (!well_formed) return refuse(reg, region, ONIGERR_INVALID_WIDE_CHAR_VALUE);
  const size_t at = static_cast<size_t>(start);
  if (at != 0 && at != length && !is_start(at)) return refuse(reg, region, ONIGERR_INVALID_ARGUMENT);
  const OnigUChar* end = str + length;
  if (region != nullptr) {
    const int r = reserve(engine(region), pattern_captures(reg) + 1);
    if (r != ONIG_NORMAL) return r;
  }
  // The engine adds the pattern's stored options to those of every search
  // by itself. The only bits it reads from the argument alone are
  // ONIG_OPTION_POSIX_REGION, which patlink_new() refuses, and
  // ONIG_OPTION_CHECK_VALIDITY_OF_STRING, whose check the scan has already
  // made in every encoding (in UTF-32 it is one of length, and lengths are
  // whole units). So nothing is passed, and no call is spent fetching them.
  return onig_search(reg, str, end, str + at, end, engine(region), ONIG_OPTION_NONE);
}

// patlink_search() once the pattern and the subject are there: the scan
// by the chosen path (search_scanned()), and then the rules
// (search_after_scan()). Out of line, so that the searches patlink_search()
// answers itself keep their frames small.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
int search_after_scan(OnigRegex reg, const OnigUChar* str, patlink::Scan scan, int start,
                      patlink_region* region) {
  // The engine's offsets are ints: past INT_MAX bytes it would answer with
  // wrapped offsets, or none at all on 32-bit targets.
  if (scan.length > static_cast<size_t>(INT_MAX))
    return refuse(reg, region, ONIGERR_INVALID_ARGUMENT);
  OnigEncoding enc = pattern_encoding(reg);
  return search_checked(reg, str, scan.length, scan.well_formed, start, region,
                        [&](size_t at) { return patlink::is_inner_char_start(enc, str, at); });
}

// A subject checked by `check`, then handed on from here when it is well
// formed and searched from its start, which begins a character in every
// encoding. Inline in search_plain() on x86-64, which keeps the registers
// it needs already: as a function of its own, with its frame and saves,
// it cost a short subject in a legacy encoding 1-2 ns more. On i386, where
// it saved 1.5-4.5 ns there too, inline it cost short ASCII subjects up to
// 2.5 ns (their function's frame grows with it), and those are the most.
#if defined(__GNUC__) && !(PATLINK_FIRST_ASCII && PATLINK_FIRST_ASCII_SSE2_BASELINE)
__attribute__((noinline))
#else
PATLINK_ALWAYS_INLINE
#endif
int search_checked_by(patlink::scan::CheckFn check, OnigRegex reg, const OnigUChar* str, int start,
                      patlink_region* region) {
  const patlink::Scan scan = check(str);
  if (scan.well_formed && start == 0 && scan.length <= static_cast<size_t>(INT_MAX) &&
      takes_region(reg, region)) {
    const OnigUChar* end = str + scan.length;
    return onig_search(reg, str, end, str, end, engine(region), ONIG_OPTION_NONE);
  }
  return search_after_scan(reg, str, scan, start, region);
}

#if PATLINK_SCAN_SEARCHES
// What a path's search leaves: a subject from its start that is malformed
// or too long for the engine.
int search_rest(OnigRegex reg, const OnigUChar* str, OnigRegion* region, patlink::Scan scan) {
  return search_after_scan(reg, str, scan, 0, reinterpret_cast<patlink_region*>(region));
}
#endif

#if defined(__GNUC__)
__attribute__((noinline))
#endif
int search_scanned(OnigRegex reg, const OnigUChar* str, int start, patlink_region* region) {
  const patlink::Scan scan = patlink::scan_dispatched(patlink::scan::dispatcher(), pattern_encoding(reg), str);
  return search_after_scan(reg, str, scan, start, region);
}

#if PATLINK_FIRST_ASCII
// The search hosts make most: a short subject that is well-formed UTF-8,
// or ASCII in another encoding of one-byte units, or without surrogates in
// UTF-16, or in UTF-32, at unit alignment, from a start inside it at a
// character boundary, into a region with room or none. Every unit boundary
// of such a subject begins a character (in UTF-8 every byte but a tail),
// so it is measured, checked and handed to the engine here,
// with no call before the engine's, and so with none of the caller's
// registers to keep: on a 16-byte subject those saves cost as much as the
// scan. Every other search, and any the first one is refused, is
// search_scanned()'s. Inline in patlink_search() where SSE2 needs no
// asking; the i386 builds call it compiled for SSE2.
PATLINK_ALWAYS_INLINE PATLINK_SSE2 int search_plain(const patlink::scan::Dispatch& d, OnigRegex reg,
                                                    const OnigUChar* str, int start, patlink_region* region) {
  namespace ps = patlink::scan;
  const OnigEncoding enc = pattern_encoding(reg);
  const int width = ONIGENC_MBC_MINLEN(enc);
  const OnigUChar* end = nullptr;
  // Whether a start inside the subject must be tested for a tail.
  const bool utf8 = enc == ONIG_ENCODING_UTF8;
  if (utf8)
    end = ps::first_utf8(str);
  else if (width == 1)
    end = ps::first_plain<ps::kAsciiBytes>(str);
  else if ((reinterpret_cast<uintptr_t>(str) & static_cast<unsigned>(width - 1)) != 0)
    end = nullptr;
  else if (enc == ONIG_ENCODING_UTF16_LE)
    end = ps::first_plain<ps::kUtf16LeBmp>(str);
  else if (enc == ONIG_ENCODING_UTF16_BE)
    end = ps::first_plain<ps::kUtf16BeBmp>(str);
  else if (width == 4 && ONIGENC_MBC_MAXLEN(enc) == 4)
    end = ps::first_plain<ps::kUnits4>(str);
  if (end != nullptr) {
    // At most 80 bytes.
    const size_t length = static_cast<size_t>(end - str);
    // Most searches start at the start, which needs no test.
    if ((start == 0 || (start > 0 && static_cast<size_t>(start) <= length &&
                        (static_cast<unsigned>(start) & static_cast<unsigned>(width - 1)) == 0 &&
                        (!utf8 || static_cast<size_t>(start) == length || (str[start] & 0xC0) != 0x80))) &&
        takes_region(reg, region))
      return onig_search(reg, str, end, str + start, end, engine(region), ONIG_OPTION_NONE);
  }
  // Any other subject in an encoding with a check of its own goes to that
  // check, found here already; on i386 one from the start with room for
  // its groups, in a legacy encoding, to the path's search, which checks
  // it and hands it to the engine in one call.
  if (width != ONIGENC_MBC_MAXLEN(enc)) {
#if PATLINK_SCAN_SEARCHES
    if (start == 0 && takes_region(reg, region)) {
      if (const ps::SearchFn search = ps::dispatched_search(d, enc))
        return search(reg, str, engine(region), search_rest);
    }
#endif
    if (const ps::CheckFn check = ps::dispatched(d, enc)) return search_checked_by(check, reg, str, start, region);
  }
  return search_scanned(reg, str, start, region);
}

#if !PATLINK_FIRST_ASCII_SSE2_BASELINE
__attribute__((noinline)) PATLINK_SSE2 int search_plain_sse2(const patlink::scan::Dispatch& d,
                                                             OnigRegex reg, const OnigUChar* str,
                                                             int start, patlink_region* region) {
  return search_plain(d, reg, str, start, region);
}
#endif
#endif

}  // namespace

// A subject checked once: the host's bytes copied into the object's own
// allocation, so that nothing the host does to its buffer later reaches
// the engine, with what the start checks of every later search need.
struct patlink_subject {
  OnigEncoding enc;
  int32_t code;        // the encoding code it was made with
  int32_t length;      // bytes, terminator excluded
  bool well_formed;
  // How a character start is told: by the unit width (the fixed-width
  // encodings), from the bytes (UTF-8, UTF-16), or from `starts`, built on
  // demand (the legacy multibyte encodings).
  unsigned char starts_by;
  // Mapped subjects only: 0 until a search first needs the map, 1 while one
  // search builds it, 2 once it is there (stored with release).
  int starts_state;
  unsigned char* starts;  // one bit per byte: whether a character begins there
  OnigUChar* bytes;       // aligned to kSubjectAlign; zero units after `length`
};

namespace {

enum StartsBy : unsigned char { kByUnit1, kByUnit2, kByUnit4, kByUtf8, kByUtf16Le, kByUtf16Be, kByMap };

// The scan reads whole aligned blocks of at most this many bytes (see
// patlink.h). The copy starts on such a block and is zero-filled to the end
// of the block that holds its terminator, so that every block a scan of it
// reads, from its start or from any offset inside it, lies in the object's
// allocation and is initialised.
const size_t kSubjectAlign = 128;

size_t round_up(size_t n, size_t to) { return (n + to - 1) / to * to; }

// Whether the `length` bytes at `s`, followed by zero units, are well formed
// in the varying-width `enc`. No all-zero unit occurs inside a well-formed
// character in any of the library's encodings, so each zero unit inside is
// a character of its own, and the scan checks the segments between them.
bool check_segments(OnigEncoding enc, const OnigUChar* s, size_t length) {
  const size_t width = static_cast<size_t>(ONIGENC_MBC_MINLEN(enc));
  size_t at = 0;
  for (;;) {
    const patlink::Scan scan = patlink::scan_subject(enc, s + at);
    if (!scan.well_formed) return false;
    at += scan.length;
    if (at >= length) return at == length;
    // Runs of zero units (binary data) are stepped over without a call
    // each. Units here are of one byte or two (UTF-16).
    do at += width;
    while (at < length && s[at] == 0 && s[at + width - 1] == 0);
    if (at >= length) return at == length;
  }
}

// The legacy multibyte encodings: a character start cannot be told from the
// bytes around it, so one walk over the well-formed copy marks them all.
void map_starts(const patlink_subject* subject, unsigned char* starts) {
  const OnigUChar* s = subject->bytes;
  const size_t length = static_cast<size_t>(subject->length);
  memset(starts, 0, length / 8 + 1);
  size_t at = 0;
  while (at < length) {
    // Bytes below 0x80 at a character start are characters of one byte in
    // all of them: eight such bytes at once when they are aligned.
    if (at % 8 == 0 && at + 8 <= length) {
      uint64_t word;
      memcpy(&word, s + at, 8);
      if ((word & 0x8080808080808080ull) == 0) {
        starts[at / 8] = 0xFF;
        at += 8;
        continue;
      }
    }
    starts[at / 8] = static_cast<unsigned char>(starts[at / 8] | (1u << (at % 8)));
    at += static_cast<size_t>(ONIGENC_MBC_ENC_LEN(subject->enc, s + at));
  }
}

// Whether `at` (0 < at < length) begins a character of the well-formed
// subject.
// The legacy multibyte encodings: the map, built by the first search that
// needs it.
bool mapped_char_start(const patlink_subject* subject, size_t at) {
  patlink_subject* shared = const_cast<patlink_subject*>(subject);
  int state = __atomic_load_n(&shared->starts_state, __ATOMIC_ACQUIRE);
  if (state == 0) {
    int expected = 0;
    if (__atomic_compare_exchange_n(&shared->starts_state, &expected, 1, false, __ATOMIC_ACQUIRE,
                                    __ATOMIC_ACQUIRE)) {
      map_starts(subject, shared->starts);
      __atomic_store_n(&shared->starts_state, 2, __ATOMIC_RELEASE);
      state = 2;
    } else {
      state = expected;
    }
  }
  // While another thread builds the map, walk as patlink_search() does
  // rather than wait for it.
  if (state != 2) return patlink::is_inner_char_start(subject->enc, subject->bytes, at);
  return (subject->starts[at / 8] >> (at % 8) & 1) != 0;
}

// Whether `at` (0 < at < length) begins a character of the well-formed
// subject. The rules of patlink::is_inner_char_start(), taken inline: a
// loop over matches makes this check on every search.
PATLINK_ALWAYS_INLINE bool subject_char_start(const patlink_subject* subject, size_t at) {
  const OnigUChar* s = subject->bytes;
  switch (subject->starts_by) {
    case kByUnit1: return true;
    case kByUnit2: return at % 2 == 0;
    case kByUnit4: return at % 4 == 0;
    case kByUtf8: return (s[at] & 0xC0) != 0x80;
    case kByUtf16Le: return at % 2 == 0 && (s[at + 1] & 0xFC) != 0xDC;
    case kByUtf16Be: return at % 2 == 0 && (s[at] & 0xFC) != 0xDC;
    default: return mapped_char_start(subject, at);
  }
}

// The named-group table is one allocation: the records, then every record's
// group numbers, then the name copies, each name aligned to its encoding's
// unit. One free() releases all of it.
struct Layout {
  size_t records;  // names seen
  size_t numbers;  // group numbers, over all names
  size_t bytes;    // name copies with terminators and alignment padding
};

struct Fill {
  int filled;           // records written so far
  int unused;           // the host's second argument, kept and ignored
  patlink_name* array;  // the records
  int32_t* numbers;     // next free group-number slot
  char* names;          // next free name byte
  size_t width;         // the encoding's minimum width
};

size_t name_room(size_t length, size_t width) {
  return (length + width + width - 1) / width * width;
}

int name_size_callback(const OnigUChar* name, const OnigUChar* name_end,
                       int count, int* numbers, OnigRegex reg, void* arg) {
  (void)numbers;
  Layout* layout = static_cast<Layout*>(arg);
  const size_t width = static_cast<size_t>(ONIGENC_MBC_MINLEN(onig_get_encoding(reg)));
  layout->records += 1;
  layout->numbers += static_cast<size_t>(count);
  layout->bytes += name_room(static_cast<size_t>(name_end - name), width);
  return 0;
}

int name_callback(const OnigUChar* name, const OnigUChar* name_end, int count,
                  int* numbers, OnigRegex reg, void* arg) {
  (void)reg;
  Fill* fill = static_cast<Fill*>(arg);
  patlink_name* record = &fill->array[fill->filled];
  const size_t length = static_cast<size_t>(name_end - name);

  record->count = count;
  record->numbers = fill->numbers;
  for (int i = 0; i < count; ++i) record->numbers[i] = numbers[i];
  fill->numbers += count;

  record->name = fill->names;
  memcpy(record->name, name, length);
  const size_t room = name_room(length, fill->width);
  memset(record->name + length, 0, room - length);
  fill->names += room;

  fill->filled += 1;
  return 0;
}

}  // namespace

extern "C" {

PATLINK_API patlink_pattern* PATLINK_CALL
patlink_new(const char* pattern, uint32_t options, int32_t encoding_code,
            int32_t syntax_code, char* error_buffer) {
  if (pattern == nullptr) {
    report(error_buffer, ONIGERR_INVALID_ARGUMENT, nullptr);
    return nullptr;
  }
  OnigEncoding enc = int2encoding(encoding_code);
  OnigSyntaxType* syntax = int2syntax(syntax_code);
  // The engine's lazy set-up dereferences the encoding before checking it
  // when this is the process's first compilation, so a missing encoding
  // never reaches the compiler.
  if (enc == nullptr) {
    report(error_buffer, ONIGERR_DEFAULT_ENCODING_IS_NOT_SET, nullptr);
    return nullptr;
  }
  // The engine merges a pattern's options into every search; with this bit
  // it would then write offset pairs over the region record itself.
  if ((options & ONIG_OPTION_POSIX_REGION) != 0) {
    report(error_buffer, ONIGERR_INVALID_ARGUMENT, nullptr);
    return nullptr;
  }
  int r = set_up_engine();
  if (r != ONIG_NORMAL) {
    report(error_buffer, r, nullptr);
    return nullptr;
  }

  const OnigUChar* start = reinterpret_cast<const OnigUChar*>(pattern);
  const OnigUChar* end = start + patlink::measure(start, ONIGENC_MBC_MINLEN(enc));
  OnigRegex compiled = nullptr;
  OnigErrorInfo info;
  r = onig_new(&compiled, start, end, options, enc, syntax, &info);
  if (r != ONIG_NORMAL) {
    report(error_buffer, r, &info);
    return nullptr;
  }
  if (error_buffer != nullptr) error_buffer[0] = 0;
  return reinterpret_cast<patlink_pattern*>(compiled);
}

PATLINK_API int PATLINK_CALL
patlink_search(patlink_pattern* pattern, const char* subject, int start,
               patlink_region* region) {
  OnigRegex reg = engine(pattern);
  if (reg == nullptr || subject == nullptr) return refuse(reg, region, ONIGERR_INVALID_ARGUMENT);
  const OnigUChar* str = reinterpret_cast<const OnigUChar*>(subject);
#if PATLINK_FIRST_ASCII
  if (const patlink::scan::Dispatch* d = patlink::scan::dispatch.load(std::memory_order_acquire)) {
    if (d->plain_sse2.load(std::memory_order_relaxed)) {
#if PATLINK_FIRST_ASCII_SSE2_BASELINE
      return search_plain(*d, reg, str, start, region);
#else
      return search_plain_sse2(*d, reg, str, start, region);
#endif
    }
  }
#endif
  return search_scanned(reg, str, start, region);
}

PATLINK_API patlink_subject* PATLINK_CALL
patlink_subject_new(const char* bytes, int32_t length, int32_t encoding_code) {
  OnigEncoding enc = int2encoding(encoding_code);
  if (enc == nullptr || length < -1 || (bytes == nullptr && length != 0)) return nullptr;
  const OnigUChar* from = reinterpret_cast<const OnigUChar*>(bytes);
  const int width = ONIGENC_MBC_MINLEN(enc);
  const bool varying = width != ONIGENC_MBC_MAXLEN(enc);
  size_t n = static_cast<size_t>(length);
  bool well_formed = true;
  if (length == -1) {
    const patlink::Scan scan = patlink::scan_subject(enc, from);
    // As patlink_search() refuses them: the engine's offsets are ints.
    if (scan.length > static_cast<size_t>(INT_MAX)) return nullptr;
    n = scan.length;
    well_formed = scan.well_formed;
  }
  const StartsBy by = enc == ONIG_ENCODING_UTF8       ? kByUtf8
                     : enc == ONIG_ENCODING_UTF16_LE ? kByUtf16Le
                     : enc == ONIG_ENCODING_UTF16_BE ? kByUtf16Be
                     : varying                       ? kByMap
                     : width == 4                    ? kByUnit4
                     : width == 2                    ? kByUnit2
                                                     : kByUnit1;
  const bool mapped = by == kByMap;
  // The header, then the copy on a block of its own, then the map.
  const size_t header = round_up(sizeof(patlink_subject), alignof(patlink_subject));
  const size_t room = round_up(n + static_cast<size_t>(width), kSubjectAlign);
  const size_t map = mapped ? n / 8 + 1 : 0;
  char* block = static_cast<char*>(malloc(header + kSubjectAlign - 1 + room + map));
  if (block == nullptr) return nullptr;
  patlink_subject* subject = reinterpret_cast<patlink_subject*>(block);
  const uintptr_t after = reinterpret_cast<uintptr_t>(block + header);
  OnigUChar* copy = reinterpret_cast<OnigUChar*>(block + header +
                                                 (kSubjectAlign - after % kSubjectAlign) % kSubjectAlign);
  if (n > 0) memcpy(copy, from, n);
  memset(copy + n, 0, room - n);
  if (length != -1) {
    if (n % static_cast<size_t>(width) != 0)
      well_formed = false;  // a unit cut short
    else if (varying)
      well_formed = check_segments(enc, copy, n);
  }
  subject->enc = enc;
  subject->code = encoding_code;
  subject->length = static_cast<int32_t>(n);
  subject->well_formed = well_formed;
  subject->starts_by = by;
  subject->starts_state = 0;
  subject->starts = mapped ? copy + room : nullptr;
  subject->bytes = copy;
  return subject;
}

PATLINK_API int PATLINK_CALL
patlink_subject_search(patlink_pattern* pattern, const patlink_subject* subject, int start,
                       patlink_region* region) {
  OnigRegex reg = engine(pattern);
  if (reg == nullptr || subject == nullptr || pattern_encoding(reg) != subject->enc)
    return refuse(reg, region, ONIGERR_INVALID_ARGUMENT);
  return search_checked(reg, subject->bytes, static_cast<size_t>(subject->length),
                        subject->well_formed, start, region,
                        [subject](size_t at) { return subject_char_start(subject, at); });
}

PATLINK_API void PATLINK_CALL patlink_subject_free(patlink_subject* subject) { free(subject); }

PATLINK_API int32_t PATLINK_CALL patlink_subject_length(const patlink_subject* subject) {
  return subject != nullptr ? subject->length : -1;
}

PATLINK_API int32_t PATLINK_CALL patlink_subject_encoding(const patlink_subject* subject) {
  return subject != nullptr ? subject->code : -1;
}

PATLINK_API patlink_region* PATLINK_CALL patlink_region_new(void) {
  return reinterpret_cast<patlink_region*>(onig_region_new());
}

PATLINK_API void PATLINK_CALL patlink_region_free(patlink_region* region, int free_self) {
  if (region == nullptr) return;
  onig_region_free(engine(region), free_self);
  // The engine only drops the capacity; a record kept for reuse would still
  // point at the freed arrays and claim its entries.
  if (!free_self) {
    region->num_regs = 0;
    region->beg = nullptr;
    region->end = nullptr;
  }
}

PATLINK_API void PATLINK_CALL patlink_free(patlink_pattern* pattern) {
  if (pattern != nullptr) onig_free(engine(pattern));
}

PATLINK_API int PATLINK_CALL patlink_number_of_names(patlink_pattern* pattern) {
  return pattern != nullptr ? onig_number_of_names(engine(pattern)) : 0;
}

PATLINK_API int PATLINK_CALL patlink_number_of_captures(patlink_pattern* pattern) {
  return pattern != nullptr ? onig_number_of_captures(engine(pattern)) : 0;
}

PATLINK_API int PATLINK_CALL patlink_enc_mbc_minlen(int32_t encoding_code) {
  OnigEncoding enc = int2encoding(encoding_code);
  return enc != nullptr ? ONIGENC_MBC_MINLEN(enc) : 0;
}

#define PATLINK_STRING(x) #x
#define PATLINK_VERSION_STRING(major, minor, patch) \
  PATLINK_STRING(major) "." PATLINK_STRING(minor) "." PATLINK_STRING(patch)
PATLINK_API const char* PATLINK_CALL patlink_version(void) {
  return PATLINK_VERSION_STRING(PATLINK_VERSION_MAJOR, PATLINK_VERSION_MINOR,
                                PATLINK_VERSION_PATCH);
}

PATLINK_API const char* PATLINK_CALL oniguruma_version(void) { return onig_version(); }

PATLINK_API patlink_name* PATLINK_CALL
patlink_named_group_numbers(patlink_pattern* pattern, int unused) {
  if (pattern == nullptr) return nullptr;
  OnigRegex reg = engine(pattern);
  Layout layout = {0, 0, 0};
  onig_foreach_name(reg, name_size_callback, &layout);
  if (layout.records == 0) return nullptr;

  const size_t records = layout.records * sizeof(patlink_name);
  const size_t numbers = layout.numbers * sizeof(int32_t);
  char* block = static_cast<char*>(malloc(records + numbers + layout.bytes));
  if (block == nullptr) return nullptr;

  Fill fill;
  fill.filled = 0;
  fill.unused = unused;
  fill.array = reinterpret_cast<patlink_name*>(block);
  fill.numbers = reinterpret_cast<int32_t*>(block + records);
  fill.names = block + records + numbers;
  fill.width = static_cast<size_t>(ONIGENC_MBC_MINLEN(onig_get_encoding(reg)));
  onig_foreach_name(reg, name_callback, &fill);
  return fill.array;
}

PATLINK_API void PATLINK_CALL patlink_named_group_number_free(patlink_name* names) {
  free(names);
}

PATLINK_API uint32_t PATLINK_CALL patlink_register(patlink_pattern* pattern) {
  return ptrreg_set(pattern);
}

PATLINK_API patlink_pattern* PATLINK_CALL patlink_unregister(uint32_t handle) {
  return static_cast<patlink_pattern*>(ptrreg_remove(handle));
}

PATLINK_API void PATLINK_CALL patlink_release(uint32_t handle) {
  patlink_free(patlink_unregister(handle));
}

PATLINK_API uint32_t PATLINK_CALL patlink_id_limit(void) { return ptrreg_key_limit(); }

PATLINK_API void PATLINK_CALL patlink_reset_id(void) { ptrreg_reset_key(); }

}  // extern "C"
