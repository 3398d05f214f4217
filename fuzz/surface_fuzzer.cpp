// Drives the library's whole public surface with one input: codes, options,
// a pattern and a subject. The library is loaded by its file name and bound
// by name, as a host does (tests/host.h).
//
// Every string is copied into a heap block that ends exactly at its
// terminator, so AddressSanitizer reports any read past it, in the library
// or in the engine behind it. Besides sanitizer faults, the checks below
// trap on results that the public header rules out.
//
// Input layout (missing bytes read as zero):
//   0      flags (see Flag)
//   1      encoding code 0..32, unless FlagRawEncoding
//   2      syntax code 0..11, unless FlagRawSyntax
//   3-4    option bits 0-15; 5-6 bits 16-31 with FlagHighOptions
//   then   the raw 32-bit encoding code with FlagRawEncoding,
//          the raw 32-bit syntax code with FlagRawSyntax
//   then   start selector, unused argument of the name table (bit 6 also
//          puts both strings at the end of a page before an inaccessible one)
//   then   pattern length (16 bits), pattern bytes, subject bytes
#include <limits.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "host.h"
#include "ptrreg.h"

namespace {

enum Flag : uint8_t {
  // Both strings end at their first zero unit, as a host that holds
  // zero-terminated strings passes them; otherwise zero units may lie
  // inside and the block ends after the last byte of the input.
  FlagCut = 0x01,
  FlagRawEncoding = 0x02,
  FlagRawSyntax = 0x04,
  FlagHighOptions = 0x08,
  // Strings start 1-3 bytes past an aligned address.
  FlagMisalign = 0x10,
  // Release the pattern before reading the name table.
  FlagFreeBeforeNames = 0x20,
  // Restart the handle count before registering, and put three handles
  // into one registry chain.
  FlagResetIds = 0x40,
  // Compile under another engine-wide case-fold default (selector bits 6-7),
  // as a host may set it with onig_set_default_case_fold_flag().
  FlagCaseFold = 0x80,
};

const OnigCaseFoldType kCaseFolds[4] = {
    0, ONIGENC_CASE_FOLD_ASCII_ONLY, ONIGENC_CASE_FOLD_TURKISH_AZERI,
    INTERNAL_ONIGENC_CASE_FOLD_MULTI_CHAR | ONIGENC_CASE_FOLD_TURKISH_AZERI};

// Engine limits low enough that a pathological pattern ends in well under a
// second; hosts see the same codes (-17, -15, ...) with their own limits.
const unsigned long kRetryLimitInMatch = 20000;
const unsigned long kRetryLimitInSearch = 200000;
const unsigned int kMatchStackLimit = 200000;
const unsigned long kSubexpCallLimitInSearch = 2000;

struct Reader {
  const uint8_t* p;
  size_t n;
  uint8_t byte() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
  uint16_t u16() { uint16_t lo = byte(); return static_cast<uint16_t>(lo | byte() << 8); }
  uint32_t u32() { uint32_t lo = u16(); return lo | static_cast<uint32_t>(u16()) << 16; }
};

// Traps with a line number the crash report shows.
#define CHECK(cond)                 \
  do {                              \
    if (!(cond)) __builtin_trap();  \
  } while (0)

bool zero_unit(const uint8_t* p, size_t width) {
  for (size_t i = 0; i < width; ++i)
    if (p[i] != 0) return false;
  return true;
}

// Bytes before the first all-zero unit at unit alignment.
size_t unit_length(const uint8_t* p, size_t n, size_t width) {
  size_t at = 0;
  while (at + width <= n && !zero_unit(p + at, width)) at += width;
  return at;
}

// A host string: the bytes (whole units only), then one zero unit, in a
// block that ends right after it: a heap block (AddressSanitizer reports
// any read past it) or, guarded, the end of a page before an inaccessible
// one (any read past it faults, also one that whole-word scanning keeps
// out of AddressSanitizer's sight).
class HostString {
 public:
  HostString(const uint8_t* bytes, size_t n, size_t width, bool cut, size_t misalign,
             bool guarded) {
    n -= n % width;
    if (cut) n = unit_length(bytes, n, width);
    const size_t size = misalign + n + width;
#if defined(_WIN32)
    guarded = false;
#endif
    if (guarded) {
#if !defined(_WIN32)
      const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
      map_size_ = (size + page - 1) / page * page + page;
      void* map = mmap(nullptr, map_size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                       -1, 0);
      CHECK(map != MAP_FAILED);
      map_ = static_cast<uint8_t*>(map);
      CHECK(mprotect(map_ + map_size_ - page, page, PROT_NONE) == 0);
      block_ = map_ + map_size_ - page - size;
#endif
    } else {
      block_ = static_cast<uint8_t*>(malloc(size));
      CHECK(block_ != nullptr);
    }
    memset(block_, 0xEE, misalign);
    data_ = block_ + misalign;
    if (n != 0) memcpy(data_, bytes, n);
    memset(data_ + n, 0, width);
    length_ = unit_length(data_, n + width, width);
  }
  ~HostString() {
#if !defined(_WIN32)
    if (map_ != nullptr) {
      munmap(map_, map_size_);
      return;
    }
#endif
    free(block_);
  }
  HostString(const HostString&) = delete;
  HostString& operator=(const HostString&) = delete;

  const char* c_str() const { return reinterpret_cast<const char*>(data_); }
  const uint8_t* bytes() const { return data_; }
  size_t length() const { return length_; }  // up to the first terminator

 private:
  uint8_t* block_;
  uint8_t* data_;
  size_t length_;
  uint8_t* map_ = nullptr;
  size_t map_size_ = 0;
};

struct Fuzz {
  const Api& a = api();
  decltype(&onig_set_retry_limit_in_match) set_retry_limit_in_match =
      host::bind<decltype(onig_set_retry_limit_in_match)>("onig_set_retry_limit_in_match");
  decltype(&onig_set_retry_limit_in_search) set_retry_limit_in_search =
      host::bind<decltype(onig_set_retry_limit_in_search)>("onig_set_retry_limit_in_search");
  decltype(&onig_set_match_stack_limit_size) set_match_stack_limit_size =
      host::bind<decltype(onig_set_match_stack_limit_size)>("onig_set_match_stack_limit_size");
  decltype(&onig_set_subexp_call_limit_in_search) set_subexp_call_limit_in_search =
      host::bind<decltype(onig_set_subexp_call_limit_in_search)>(
          "onig_set_subexp_call_limit_in_search");
  decltype(&onig_get_default_case_fold_flag) get_default_case_fold_flag =
      host::bind<decltype(onig_get_default_case_fold_flag)>("onig_get_default_case_fold_flag");
  decltype(&onig_set_default_case_fold_flag) set_default_case_fold_flag =
      host::bind<decltype(onig_set_default_case_fold_flag)>("onig_set_default_case_fold_flag");
  std::string missing_encoding = a.message(ONIGERR_DEFAULT_ENCODING_IS_NOT_SET);
  // Sizes a shared region record before and after each input's pattern.
  patlink_pattern* one_group = nullptr;
  // \z in every encoding: its match is where the library ends a subject.
  patlink_pattern* end_of_subject[32] = {};
  std::string invalid_argument = a.message(ONIGERR_INVALID_ARGUMENT);

  Fuzz() {
    set_retry_limit_in_match(kRetryLimitInMatch);
    set_retry_limit_in_search(kRetryLimitInSearch);
    set_match_stack_limit_size(kMatchStackLimit);
    set_subexp_call_limit_in_search(kSubexpCallLimitInSearch);
    char error[PATLINK_ERROR_BUFFER_SIZE];
    one_group = a.patlink_new("(a)", 0, 0, 9, error);
    CHECK(one_group != nullptr);
    for (int32_t code = 0; code < 32; ++code) {
      const int width = a.patlink_enc_mbc_minlen(code);
      if (width == 0) continue;
      // Big-endian for UTF-16BE and UTF-32BE.
      const size_t low = code == 18 || code == 20 ? static_cast<size_t>(width) - 1 : 0;
      std::string text(static_cast<size_t>(width) * 3, '\0');
      text[low] = '\\';
      text[static_cast<size_t>(width) + low] = 'z';
      end_of_subject[code] = a.patlink_new(text.data(), 0, code, 9, error);
      CHECK(end_of_subject[code] != nullptr);
    }
  }
};

Fuzz* fuzz = nullptr;

bool varying_width(OnigEncoding enc) { return enc->min_enc_len != enc->max_enc_len; }

// Where characters start in a string the engine calls well formed: a walk
// by the engine's own character lengths.
std::vector<bool> char_starts(OnigEncoding enc, const HostString& s) {
  std::vector<bool> starts(s.length() + 1, false);
  size_t at = 0;
  while (at < s.length()) {
    starts[at] = true;
    const int len = enc->mbc_enc_len(s.bytes() + at);
    CHECK(len >= 1);
    at += static_cast<size_t>(len);
  }
  CHECK(at == s.length());
  starts[at] = true;
  return starts;
}

void check_region(const patlink_region* region, int captures, size_t length) {
  CHECK(region->num_regs == captures + 1);
  CHECK(region->allocated >= region->num_regs);
  const int len = static_cast<int>(length);
  for (int i = 0; i < region->num_regs; ++i) {
    const int b = region->beg[i], e = region->end[i];
    CHECK((b == -1) == (e == -1));
    if (b == -1) continue;
    CHECK(b >= 0 && b <= len);
    CHECK(e >= 0 && e <= len);
  }
}

// What a search that matched nothing, or was refused, leaves in the region.
void check_cleared(const patlink_region* region, int captures) {
  CHECK(region->num_regs == captures + 1);
  for (int i = 0; i < region->num_regs; ++i)
    CHECK(region->beg[i] == -1 && region->end[i] == -1);
}

// One record for patterns of different sizes, as a host may keep it: sized
// by a one-group pattern, then grown (or not) for this pattern, then used
// by the small one again.
void reuse_region(patlink_pattern* p, const HostString& subject, int start, int r,
                  int captures, size_t length) {
  const Api& a = fuzz->a;
  patlink_region* shared = a.patlink_region_new();
  CHECK(shared != nullptr);
  CHECK(a.patlink_search(fuzz->one_group, "a", 0, shared) == 0);
  CHECK(a.patlink_search(p, subject.c_str(), start, shared) == r);
  if (r >= 0)
    check_region(shared, captures, length);
  else if (r == ONIG_MISMATCH || r == ONIGERR_INVALID_WIDE_CHAR_VALUE ||
           r == ONIGERR_INVALID_ARGUMENT)
    check_cleared(shared, captures);
  CHECK(a.patlink_search(fuzz->one_group, "a", 0, shared) == 0);
  CHECK(shared->num_regs == 2 && shared->beg[1] == 0 && shared->end[1] == 1);
  a.patlink_region_free(shared, 1);
}

void search(patlink_pattern* p, int32_t encoding_code, const HostString& subject,
            uint8_t selector) {
  const Api& a = fuzz->a;
  OnigEncoding enc = a.onig_get_encoding(re(p));
  const size_t length = subject.length();
  const int captures = a.patlink_number_of_captures(p);
  CHECK(captures >= 0);

  // The engine's verdict, the reference for what the library must refuse.
  const bool checked = varying_width(enc);
  const bool well_formed =
      !checked || a.onigenc_is_valid_mbc_string(enc, subject.bytes(),
                                                subject.bytes() + length) != 0;
  // The library's own idea of the subject's end and form.
  const int end = a.patlink_search(fuzz->end_of_subject[encoding_code], subject.c_str(), 0,
                                   nullptr);
  if (well_formed)
    CHECK(end == static_cast<int>(length));
  else
    CHECK(end == ONIGERR_INVALID_WIDE_CHAR_VALUE);

  std::vector<bool> starts;
  if (well_formed) {
    if (checked) {
      starts = char_starts(enc, subject);
    } else {
      starts.assign(length + 1, false);
      for (size_t at = 0; at <= length; at += static_cast<size_t>(enc->min_enc_len))
        starts[at] = true;
    }
  }

  // Inside the subject: every offset of a short one, a few of a long one;
  // then at and beyond either end.
  std::vector<long long> offsets;
  if (length <= 40) {
    for (size_t at = 0; at <= length; ++at) offsets.push_back(static_cast<long long>(at));
  } else {
    const long long pick = static_cast<long long>(length * selector / 255);
    for (long long at : {0LL, pick - 1, pick, pick + 1, pick + 2, pick + 3,
                         static_cast<long long>(length) - 1, static_cast<long long>(length)})
      if (at >= 0 && at <= static_cast<long long>(length)) offsets.push_back(at);
  }
  for (long long at : {-1LL, static_cast<long long>(length) + 1,
                       static_cast<long long>(length) + 4, static_cast<long long>(INT_MIN),
                       static_cast<long long>(INT_MAX)})
    if (at >= INT_MIN && at <= INT_MAX) offsets.push_back(at);

  patlink_region* region = a.patlink_region_new();
  CHECK(region != nullptr);
  // The same bytes as a subject object, measured or with their length
  // given: every search of it must answer as patlink_search() does, with
  // the same region.
  patlink_subject* object = a.patlink_subject_new(
      subject.c_str(), (selector & 2) != 0 ? static_cast<int32_t>(length) : -1, encoding_code);
  CHECK(object != nullptr);
  CHECK(a.patlink_subject_length(object) == static_cast<int32_t>(length));
  CHECK(a.patlink_subject_encoding(object) == encoding_code);
  patlink_region* object_region = a.patlink_region_new();
  CHECK(object_region != nullptr);
  bool first = true, reuse = true;
  for (long long at : offsets) {
    const int start = static_cast<int>(at);
    const int r = a.patlink_search(p, subject.c_str(), start, region);
    CHECK(a.patlink_subject_search(p, object, start, object_region) == r);
    CHECK(object_region->num_regs == region->num_regs);
    for (int i = 0; i < region->num_regs; ++i)
      CHECK(object_region->beg[i] == region->beg[i] && object_region->end[i] == region->end[i]);
    if (at < 0 || at > static_cast<long long>(length)) {
      CHECK(r == ONIG_MISMATCH);
      continue;
    }
    if (reuse) {
      reuse = false;
      reuse_region(p, subject, start, r, captures, length);
    }
    if (!well_formed) {
      CHECK(r == ONIGERR_INVALID_WIDE_CHAR_VALUE ||
            (r == ONIGERR_INVALID_ARGUMENT && start != 0 &&
             static_cast<size_t>(start) != length));
      check_cleared(region, captures);
      continue;
    }
    if (!starts[static_cast<size_t>(start)]) {
      CHECK(r == ONIGERR_INVALID_ARGUMENT);
      check_cleared(region, captures);
      continue;
    }
    CHECK(r != ONIGERR_INVALID_ARGUMENT && r != ONIGERR_INVALID_WIDE_CHAR_VALUE);
    if (r >= 0) {
      CHECK(r >= start && static_cast<size_t>(r) <= length);
      check_region(region, captures, length);
      // Group 0 starts where the match does, or later after \K.
      CHECK(region->beg[0] >= r && region->end[0] >= region->beg[0]);
    } else if (r == ONIG_MISMATCH) {
      check_cleared(region, captures);
    }
    if (first) {
      // Without a region the engine reports the same position.
      first = false;
      CHECK(a.patlink_search(p, subject.c_str(), start, nullptr) == r);
    }
    // Offsets arrays released, record kept empty: the next search refills it.
    if (selector & 1) {
      a.patlink_region_free(region, 0);
      CHECK(region->num_regs == 0 && region->beg == nullptr && region->end == nullptr);
    }
  }
  a.patlink_region_free(object_region, 1);
  a.patlink_subject_free(object);
  a.patlink_region_free(region, 1);
}

void read_names(const patlink_name* names, int count, int captures, size_t width) {
  for (int i = 0; i < count; ++i) {
    const patlink_name& n = names[i];
    CHECK(n.count >= 1 && n.count <= captures);
    for (int j = 0; j < n.count; ++j) {
      CHECK(n.numbers[j] >= 1 && n.numbers[j] <= captures);
      if (j > 0) CHECK(n.numbers[j] > n.numbers[j - 1]);
    }
    // A non-empty encoded string; the walk to its terminator stays inside
    // the block or ASan says so.
    const uint8_t* s = reinterpret_cast<const uint8_t*>(n.name);
    size_t at = 0;
    while (!zero_unit(s + at, width)) at += width;
    CHECK(at > 0);
  }
}

// Three handles in one registry chain (keys a bucket count apart), removed
// in the order the selector picks: head, middle and last unlinking.
void share_bucket(patlink_pattern* p, uint8_t selector) {
  const Api& a = fuzz->a;
  const uint32_t saved = *a.entry_key;
  uint32_t keys[3];
  for (uint32_t& key : keys) {
    key = a.patlink_register(p);
    *a.entry_key = key + PTRREG_BUCKETS - 1;
  }
  *a.entry_key = saved;
  static const int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2},
                                   {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  const int* order = orders[selector % 6];
  bool gone[3] = {false, false, false};
  for (int step = 0; step < 3; ++step) {
    for (int i = 0; i < 3; ++i)
      CHECK(a.ptrreg_get(keys[i]) == (gone[i] ? nullptr : p));
    CHECK(a.patlink_unregister(keys[order[step]]) == p);
    gone[order[step]] = true;
  }
  for (uint32_t key : keys) CHECK(a.ptrreg_get(key) == nullptr);
}

// Compiled: queries, searches, names, handles; releases the pattern.
void exercise(patlink_pattern* p, int32_t encoding_code, const HostString& subject,
              size_t width, uint8_t flags, uint8_t selector, int unused) {
  const Api& a = fuzz->a;
  const int names = a.patlink_number_of_names(p);
  const int captures = a.patlink_number_of_captures(p);
  CHECK(names >= 0 && names <= captures);

  search(p, encoding_code, subject, selector);

  if (flags & FlagResetIds) a.patlink_reset_id();
  const uint32_t handle = a.patlink_register(p);
  CHECK(handle != 0);
  CHECK(a.ptrreg_get(handle) == p);
  CHECK(a.patlink_unregister(handle) == p);
  CHECK(a.patlink_unregister(handle) == nullptr);
  const uint32_t none = a.patlink_register(nullptr);
  CHECK(none != 0 && a.ptrreg_get(none) == nullptr);
  a.patlink_release(none);
  if (flags & FlagResetIds) share_bucket(p, selector);

  patlink_name* table = nullptr;
  if (flags & FlagFreeBeforeNames) {
    table = a.patlink_named_group_numbers(p, unused);
    a.patlink_release(a.patlink_register(p));
    p = nullptr;
  } else {
    table = a.patlink_named_group_numbers(p, unused);
  }
  CHECK((table == nullptr) == (names == 0));
  read_names(table, names, captures, width);
  a.patlink_named_group_number_free(table);
  if (p != nullptr) {
    const uint32_t again = a.patlink_register(p);
    CHECK(a.ptrreg_get(again) == p);
    a.patlink_release(again);
    CHECK(a.ptrreg_get(again) == nullptr);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  (void)argc;
  (void)argv;
  // Loading here, before the first input, lets libFuzzer see the library's
  // (and an instrumented engine's) coverage from the start.
  fuzz = new Fuzz;
  // Nothing in an input reaches these.
  CHECK(fuzz->a.patlink_version() == host::version());
  CHECK(fuzz->a.oniguruma_version() != nullptr);
  CHECK(fuzz->a.patlink_id_limit() == 0xFFFFFFFFu);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (fuzz == nullptr) LLVMFuzzerInitialize(nullptr, nullptr);
  const Api& a = fuzz->a;
  Reader in{data, size};

  const uint8_t flags = in.byte();
  int32_t encoding_code = in.byte() % 33;
  int32_t syntax_code = in.byte() % 12;
  uint32_t options = in.u16();
  if (flags & FlagHighOptions) options |= static_cast<uint32_t>(in.u16()) << 16;
  if (flags & FlagRawEncoding) encoding_code = static_cast<int32_t>(in.u32());
  if (flags & FlagRawSyntax) syntax_code = static_cast<int32_t>(in.u32());
  const uint8_t selector = in.byte();
  const int unused = static_cast<int8_t>(in.byte());
  size_t pattern_size = in.u16();
  if (pattern_size > in.n) pattern_size = in.n;

  const int minlen = a.patlink_enc_mbc_minlen(encoding_code);
  CHECK(minlen == 0 || minlen == 1 || minlen == 2 || minlen == 4);
  const size_t width = minlen == 0 ? 1 : static_cast<size_t>(minlen);
  const bool cut = (flags & FlagCut) != 0;
  const size_t misalign = (flags & FlagMisalign) ? 1 + selector % 3 : 0;
  // The name table's argument is ignored by the library; one of its bits
  // also places both strings at a page end.
  const bool guarded = (unused & 0x40) != 0;
  HostString pattern(in.p, pattern_size, width, cut, misalign, guarded);
  HostString subject(in.p + pattern_size, in.n - pattern_size, width, cut, misalign, guarded);

  // Exactly 90 bytes: ASan reports a write past them.
  char* error = static_cast<char*>(malloc(PATLINK_ERROR_BUFFER_SIZE));
  CHECK(error != nullptr);
  memset(error, 0xA5, PATLINK_ERROR_BUFFER_SIZE);
  const OnigCaseFoldType case_fold = fuzz->get_default_case_fold_flag();
  if (flags & FlagCaseFold) fuzz->set_default_case_fold_flag(kCaseFolds[selector >> 6]);
  patlink_pattern* p =
      a.patlink_new(pattern.c_str(), options, encoding_code, syntax_code, error);
  fuzz->set_default_case_fold_flag(case_fold);
  if (p == nullptr) {
    CHECK(memchr(error, 0, PATLINK_ERROR_BUFFER_SIZE) != nullptr);
    if (minlen == 0) CHECK(fuzz->missing_encoding == error);
    else if (options & ONIG_OPTION_POSIX_REGION) CHECK(fuzz->invalid_argument == error);
  } else {
    CHECK(minlen != 0 && (options & ONIG_OPTION_POSIX_REGION) == 0);
    CHECK(error[0] == 0);
    for (size_t i = 1; i < PATLINK_ERROR_BUFFER_SIZE; ++i)
      CHECK(static_cast<unsigned char>(error[i]) == 0xA5);
    CHECK(a.onig_get_encoding(re(p))->min_enc_len == minlen);
    exercise(p, encoding_code, subject, width, flags, selector, unused);
  }
  free(error);
  return 0;
}
