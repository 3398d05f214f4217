// The subject scan, seen from a host: the length patlink_search() measures
// and its -400 verdict, compared with a plain unit-by-unit scan and with
// the engine's own onigenc_is_valid_mbc_string() over that length. The
// strings sit at every offset from a 64-byte boundary, with bytes before
// and after them that must not count, so that every way a string can meet
// the block path's aligned blocks is taken: heads, block ends, terminators
// in every lane, characters across block boundaries.
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "faults.h"
#include "host.h"

namespace {

typedef std::vector<uint8_t> Bytes;
typedef std::mt19937 Rng;

struct Encoding {
  const char* name;  // the engine's object, for the reference
  int32_t code;
  int width;
};

const Encoding kUtf8 = {"OnigEncodingUTF8", 17, 1};
const Encoding kUtf16Be = {"OnigEncodingUTF16_BE", 18, 2};
const Encoding kUtf16Le = {"OnigEncodingUTF16_LE", 19, 2};
const Encoding kUtf32Be = {"OnigEncodingUTF32_BE", 20, 4};
const Encoding kUtf32Le = {"OnigEncodingUTF32_LE", 21, 4};
const Encoding kEucJp = {"OnigEncodingEUC_JP", 22, 1};
const Encoding kSjis = {"OnigEncodingSJIS", 26, 1};
const Encoding kBig5 = {"OnigEncodingBIG5", 30, 1};
const Encoding kGb18030 = {"OnigEncodingGB18030", 31, 1};
const Encoding kLatin1 = {"OnigEncodingISO_8859_1", 1, 1};

int uniform(Rng& rng, int lo, int hi) {
  return std::uniform_int_distribution<int>(lo, hi)(rng);
}
bool chance(Rng& rng, int one_in) { return uniform(rng, 1, one_in) == 1; }

// `text` (ASCII) encoded in units of `width` bytes, terminator included.
Bytes encode_ascii(const char* text, int width, bool big_endian) {
  Bytes out;
  for (const char* c = text;; ++c) {
    for (int i = 0; i < width; ++i)
      out.push_back((big_endian ? i == width - 1 : i == 0) ? static_cast<uint8_t>(*c) : 0);
    if (*c == 0) break;
  }
  return out;
}

// ---------------------------------------------------------------------------
// Generators. Each makes the string's bytes without a terminator; the
// caller appends one. Zero units may still occur inside, which only ends
// the string earlier.

enum Mode {
  kAscii,      // 01-7F only (units below 0x80 in UTF-16)
  kOneUnit,    // characters of one unit, whatever their bytes
  kSparse,     // ASCII with a rare longer character
  kDense,      // mostly longer characters
  kFaulty,     // well-formed pieces with the odd malformed one
  kNoise,      // random nonzero bytes or units
  kCutShort,   // well formed, but the last character lacks its end
  kModes
};

void put16(Bytes& out, unsigned unit, bool big_endian) {
  if (big_endian) {
    out.push_back(static_cast<uint8_t>(unit >> 8));
    out.push_back(static_cast<uint8_t>(unit));
  } else {
    out.push_back(static_cast<uint8_t>(unit));
    out.push_back(static_cast<uint8_t>(unit >> 8));
  }
}

uint8_t utf8_tail(Rng& rng) { return static_cast<uint8_t>(uniform(rng, 0x80, 0xBF)); }

// One UTF-8 character of `n` bytes as the engine counts them (C0 and C1
// lead two-byte characters; F5-FF stand alone).
void utf8_char(Rng& rng, Bytes& out, int n) {
  static const int lo[] = {0, 0x01, 0xC0, 0xE0, 0xF0};
  static const int hi[] = {0, 0x7F, 0xDF, 0xEF, 0xF4};
  out.push_back(static_cast<uint8_t>(uniform(rng, lo[n], hi[n])));
  for (int i = 1; i < n; ++i) out.push_back(utf8_tail(rng));
}

void utf8_malformed(Rng& rng, Bytes& out) {
  switch (uniform(rng, 0, 2)) {
    case 0:  // a tail where a character should start
      out.push_back(utf8_tail(rng));
      break;
    case 1: {  // a lead with too few tails, then a character start
      const int n = uniform(rng, 2, 4);
      utf8_char(rng, out, n);
      out.resize(out.size() - static_cast<size_t>(uniform(rng, 1, n - 1)));
      utf8_char(rng, out, uniform(rng, 1, 4));
      break;
    }
    default:  // a lead followed by a lead
      utf8_char(rng, out, 3);
      out[out.size() - 1] = static_cast<uint8_t>(uniform(rng, 0xC0, 0xFF));
      break;
  }
}

Bytes make_utf8(Rng& rng, Mode mode, size_t target) {
  Bytes out;
  while (out.size() < target) {
    switch (mode) {
      case kAscii: utf8_char(rng, out, 1); break;
      case kOneUnit:
        if (chance(rng, 4)) out.push_back(static_cast<uint8_t>(uniform(rng, 0xF5, 0xFF)));
        else utf8_char(rng, out, 1);
        break;
      case kSparse: utf8_char(rng, out, chance(rng, 40) ? uniform(rng, 2, 4) : 1); break;
      case kDense: utf8_char(rng, out, chance(rng, 8) ? uniform(rng, 1, 4) : 3); break;
      case kFaulty:
        if (chance(rng, 60)) utf8_malformed(rng, out);
        else utf8_char(rng, out, uniform(rng, 1, 4));
        break;
      case kNoise: out.push_back(static_cast<uint8_t>(uniform(rng, 1, 255))); break;
      default:
        utf8_char(rng, out, uniform(rng, 1, 4));
        break;
    }
  }
  if (mode == kCutShort) {
    const int n = uniform(rng, 2, 4);
    utf8_char(rng, out, n);
    out.resize(out.size() - static_cast<size_t>(uniform(rng, 1, n - 1)));
  }
  return out;
}

// A unit of one-unit range other than 0000, often with a zero byte.
unsigned bmp_unit(Rng& rng) {
  switch (uniform(rng, 0, 3)) {
    case 0: return static_cast<unsigned>(uniform(rng, 1, 0xFF));           // 00xx
    case 1: {                                                              // xx00
      unsigned high = static_cast<unsigned>(uniform(rng, 1, 0xF7));
      if (high >= 0xD8) high += 8;
      return high << 8;
    }
    case 2: return static_cast<unsigned>(uniform(rng, 0xE000, 0xFFFF));
    default: return static_cast<unsigned>(uniform(rng, 0x0100, 0xD7FF));
  }
}
unsigned high_surrogate(Rng& rng) { return static_cast<unsigned>(uniform(rng, 0xD800, 0xDBFF)); }
unsigned low_surrogate(Rng& rng) { return static_cast<unsigned>(uniform(rng, 0xDC00, 0xDFFF)); }

Bytes make_utf16(Rng& rng, Mode mode, size_t target, bool be) {
  Bytes out;
  while (out.size() < target) {
    switch (mode) {
      case kAscii: put16(out, static_cast<unsigned>(uniform(rng, 1, 0x7F)), be); break;
      case kOneUnit: put16(out, bmp_unit(rng), be); break;
      case kSparse:
      case kDense:
        if (chance(rng, mode == kSparse ? 40 : 2)) {
          put16(out, high_surrogate(rng), be);
          put16(out, low_surrogate(rng), be);
        } else {
          put16(out, mode == kSparse ? static_cast<unsigned>(uniform(rng, 1, 0x7F)) : bmp_unit(rng), be);
        }
        break;
      case kFaulty:
        switch (uniform(rng, 0, 40)) {
          case 0: put16(out, high_surrogate(rng), be); break;  // lone or before a high one
          case 1: put16(out, low_surrogate(rng), be); break;
          case 2:
            put16(out, low_surrogate(rng), be);
            put16(out, high_surrogate(rng), be);
            break;
          default:
            if (chance(rng, 4)) {
              put16(out, high_surrogate(rng), be);
              put16(out, low_surrogate(rng), be);
            } else {
              put16(out, bmp_unit(rng), be);
            }
        }
        break;
      case kNoise: {
        // Random units, and now and then a stray byte that shifts the rest.
        unsigned u = static_cast<unsigned>(uniform(rng, 1, 0xFFFF));
        if (chance(rng, 3)) u = 0xD800 | (u & 0x7FF);
        put16(out, u, be);
        if (chance(rng, 50)) out.push_back(static_cast<uint8_t>(uniform(rng, 0, 255)));
        break;
      }
      default:
        if (chance(rng, 6)) {
          put16(out, high_surrogate(rng), be);
          put16(out, low_surrogate(rng), be);
        } else {
          put16(out, bmp_unit(rng), be);
        }
    }
  }
  if (out.size() % 2 != 0) out.pop_back();
  if (mode == kCutShort) put16(out, high_surrogate(rng), be);
  return out;
}

// The legacy multibyte encodings: the engine is the reference, so rough
// mixtures of ASCII, lead-like and trail-like bytes do.
Bytes make_legacy(Rng& rng, Mode mode, size_t target) {
  Bytes out;
  while (out.size() < target) {
    int high = mode == kAscii ? 0 : mode == kSparse ? 40 : mode == kDense ? 1 : 3;
    if (high != 0 && chance(rng, high)) {
      out.push_back(static_cast<uint8_t>(uniform(rng, 0x81, 0xFE)));
      if (mode == kDense && chance(rng, 3)) {  // a GB18030-like four-byte character
        out.push_back(static_cast<uint8_t>(uniform(rng, 0x30, 0x39)));
        out.push_back(static_cast<uint8_t>(uniform(rng, 0x81, 0xFE)));
        out.push_back(static_cast<uint8_t>(uniform(rng, 0x30, 0x39)));
      } else if (mode != kNoise) {
        out.push_back(static_cast<uint8_t>(uniform(rng, 0x40, 0xFE)));
      }
    } else {
      out.push_back(static_cast<uint8_t>(uniform(rng, 1, mode == kNoise ? 0xFF : 0x7F)));
    }
  }
  if (mode == kCutShort) out.push_back(static_cast<uint8_t>(uniform(rng, 0xA1, 0xFE)));
  return out;
}

Bytes make_fixed(Rng& rng, size_t target, int width) {
  Bytes out;
  while (out.size() < target) {
    const int i = static_cast<int>(out.size()) % width;
    // Zero bytes inside units, never a zero unit before the end.
    out.push_back(static_cast<uint8_t>(i == 0 ? uniform(rng, 1, 255) : uniform(rng, 0, 1) * 0x41));
  }
  out.resize(out.size() / static_cast<size_t>(width) * static_cast<size_t>(width));
  return out;
}

Bytes make(const Encoding& enc, Rng& rng, Mode mode, size_t target) {
  if (enc.code == kUtf8.code) return make_utf8(rng, mode, target);
  if (enc.code == kUtf16Le.code) return make_utf16(rng, mode, target, false);
  if (enc.code == kUtf16Be.code) return make_utf16(rng, mode, target, true);
  if (enc.width == 1 && enc.code != kLatin1.code) return make_legacy(rng, mode, target);
  return make_fixed(rng, target, enc.width);
}

// ---------------------------------------------------------------------------
// The reference and the comparison.

size_t unit_scan(const uint8_t* s, int width) {
  size_t n = 0;
  for (;; n += static_cast<size_t>(width)) {
    bool zero = true;
    for (int i = 0; i < width; ++i) zero = zero && s[n + static_cast<size_t>(i)] == 0;
    if (zero) return n;
  }
}

std::string hex(const uint8_t* s, size_t n) {
  std::string out;
  char b[4];
  for (size_t i = 0; i < n && i < 400; ++i) {
    snprintf(b, sizeof b, "%02x ", s[i]);
    out += b;
  }
  return out;
}

// A `\z` pattern for one encoding, and the engine's encoding object.
class Scanner {
 public:
  explicit Scanner(const Encoding& enc)
      : enc_(enc), engine_(Api::encoding(enc.name)), region_(api().patlink_region_new()) {
    const bool be = enc.code == kUtf16Be.code || enc.code == kUtf32Be.code;
    const Bytes z = encode_ascii("\\z", enc.width, be);
    char error[PATLINK_ERROR_BUFFER_SIZE];
    pattern_ = api().patlink_new(reinterpret_cast<const char*>(z.data()), 0, enc.code, 9, error);
    EXPECT_NE(pattern_, nullptr) << enc.name << ": " << error;
  }
  ~Scanner() {
    api().patlink_free(pattern_);
    api().patlink_region_free(region_, 1);
  }

  // What is wrong with the library's view of the string at `s`, or "".
  // The length shows as the offset where `\z` matches, and as the largest
  // start that is not refused with -1; the verdict as -400 or not.
  std::string check(const uint8_t* s) {
    const Api& a = api();
    const size_t length = unit_scan(s, enc_.width);
    const bool valid = a.onigenc_is_valid_mbc_string(engine_, s, s + length) != 0;
    const int expect = valid ? static_cast<int>(length) : PATLINK_INVALID_STRING;
    const char* subject = reinterpret_cast<const char*>(s);
    const int n = static_cast<int>(length);
    std::string fault;
    int r = a.patlink_search(pattern_, subject, 0, region_);
    if (r != expect)
      fault += " from 0: " + std::to_string(r);
    else if (valid && (region_->num_regs < 1 || region_->beg[0] != n))
      fault += " region";
    if ((r = a.patlink_search(pattern_, subject, n, region_)) != expect)
      fault += " from the length: " + std::to_string(r);
    if ((r = a.patlink_search(pattern_, subject, n + 1, nullptr)) != PATLINK_MISMATCH)
      fault += " from past the length: " + std::to_string(r);
    if (fault.empty()) return fault;
    return std::string(enc_.name) + ": expected length " + std::to_string(length) +
           (valid ? ", well formed;" : ", malformed;") + fault + "\n  at offset " +
           std::to_string(reinterpret_cast<uintptr_t>(s) % 64) + ": " +
           hex(s, length + static_cast<size_t>(enc_.width));
  }

 private:
  Encoding enc_;
  OnigEncoding engine_;
  patlink_region* region_;
  patlink_pattern* pattern_;
};

// A 64-byte-aligned stretch of memory for placing strings with surroundings.
class Arena {
 public:
  explicit Arena(size_t size) : raw_(size + 64) {}
  uint8_t* base() {
    return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(raw_.data()) + 63) & ~uintptr_t(63));
  }

 private:
  Bytes raw_;
};

// Places `body` and a terminator at `offset` from a 64-byte boundary, with
// 64 bytes of noise (zeros included) before and after, and returns the
// string's start.
const uint8_t* place(Arena& arena, Rng& rng, const Bytes& body, int width, size_t offset) {
  uint8_t* base = arena.base();
  uint8_t* s = base + 64 + offset;
  for (uint8_t* p = base; p < s; ++p) *p = static_cast<uint8_t>(chance(rng, 3) ? 0 : uniform(rng, 0, 255));
  if (!body.empty()) memcpy(s, body.data(), body.size());
  uint8_t* end = s + body.size();
  memset(end, 0, static_cast<size_t>(width));
  // After the terminator: bytes that would count as characters, or spoil
  // a well-formed string, if they were taken for part of it.
  for (uint8_t* p = end + width; p < end + width + 64; ++p)
    *p = static_cast<uint8_t>(chance(rng, 2) ? 0xD8 : uniform(rng, 0x80, 0xFF));
  return s;
}

const Encoding kVarying[] = {kUtf8, kUtf16Le, kUtf16Be};
const Encoding kOthers[] = {kEucJp, kSjis, kBig5, kGb18030, kUtf32Le, kUtf32Be, kLatin1};

// Every length up to 300 bytes at every offset from a 64-byte boundary
// (every alignment to 16 and beyond), in every mode.
TEST(Scan, EveryLengthAtEveryAlignment) {
  Arena arena(512);
  for (const Encoding& enc : kVarying) {
    Scanner scanner(enc);
    Faults faults;
    for (int mode = 0; mode < kModes; ++mode) {
      for (size_t length = 0; length <= 300; ++length) {
        for (size_t offset = 0; offset < 16; ++offset) {
          Rng rng(static_cast<uint32_t>(((enc.code * 8 + mode) * 512 + length) * 16 + offset));
          const Bytes body = make(enc, rng, static_cast<Mode>(mode), length);
          faults.add(scanner.check(place(arena, rng, body, enc.width, offset + 16 * (length % 3))));
        }
      }
    }
  }
}

TEST(Scan, OtherEncodingsAtEveryAlignment) {
  Arena arena(512);
  for (const Encoding& enc : kOthers) {
    Scanner scanner(enc);
    Faults faults;
    for (int mode : {kAscii, kSparse, kDense, kNoise, kCutShort}) {
      for (size_t length = 0; length <= 200; ++length) {
        for (size_t offset = 0; offset < 16; ++offset) {
          Rng rng(static_cast<uint32_t>(((enc.code * 8 + mode) * 512 + length) * 16 + offset));
          const Bytes body = make(enc, rng, static_cast<Mode>(mode), length);
          faults.add(scanner.check(place(arena, rng, body, enc.width, offset)));
        }
      }
    }
  }
}

// Longer strings, where the scan crosses many blocks and changes between
// the block path and the character path many times.
TEST(Scan, LongRandomStrings) {
  Arena arena(8192 + 128);
  for (const Encoding& enc : kVarying) {
    Scanner scanner(enc);
    Faults faults;
    Rng rng(static_cast<uint32_t>(enc.code));
    for (int i = 0; i < 600; ++i) {
      const Mode mode = static_cast<Mode>(uniform(rng, 0, kModes - 1));
      Bytes body;
      // Runs of different modes, as real text changes script.
      while (body.size() < 4000) {
        const Bytes run = make(enc, rng, chance(rng, 2) ? mode : kAscii,
                               static_cast<size_t>(uniform(rng, 1, 700)));
        body.insert(body.end(), run.begin(), run.end());
        if (enc.width == 2 && body.size() % 2 != 0) body.pop_back();
      }
      faults.add(scanner.check(place(arena, rng, body, enc.width, static_cast<size_t>(uniform(rng, 0, 63)))));
    }
  }
}

// Strings in heap blocks of exactly their size, as hosts often pass them:
// in a sanitizer build, any read the scan makes past the terminator outside
// its block path shows here.
TEST(Scan, ExactlySizedHeapStrings) {
  for (const Encoding& enc : {kUtf8, kUtf16Le, kUtf16Be, kUtf32Le, kSjis, kLatin1}) {
    Scanner scanner(enc);
    Faults faults;
    for (int mode : {kAscii, kDense, kFaulty, kCutShort}) {
      for (size_t length = 0; length <= 70; ++length) {
        Rng rng(static_cast<uint32_t>((enc.code * 8 + mode) * 128 + length));
        const Bytes body = make(enc, rng, static_cast<Mode>(mode), length);
        std::vector<uint8_t> exact(body);
        exact.resize(body.size() + static_cast<size_t>(enc.width), 0);
        exact.shrink_to_fit();
        faults.add(scanner.check(exact.data()));
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Strings that end where readable memory ends: the terminator's last byte
// (or, when the string's start is not at unit alignment, the last byte of
// its block that the string can reach) is the last readable byte, so any
// read into the next block faults.

class GuardedPage {
 public:
  GuardedPage() {
#if defined(_WIN32)
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    page_ = info.dwPageSize;
    base_ = static_cast<uint8_t*>(VirtualAlloc(nullptr, 2 * page_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD old;
    if (base_ != nullptr) VirtualProtect(base_ + page_, page_, PAGE_NOACCESS, &old);
#else
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* m = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base_ = m == MAP_FAILED ? nullptr : static_cast<uint8_t*>(m);
    if (base_ != nullptr) mprotect(base_ + page_, page_, PROT_NONE);
#endif
  }
  ~GuardedPage() {
#if defined(_WIN32)
    if (base_ != nullptr) VirtualFree(base_, 0, MEM_RELEASE);
#else
    if (base_ != nullptr) munmap(base_, 2 * page_);
#endif
  }
  uint8_t* begin() const { return base_; }
  uint8_t* end() const { return base_ + page_; }

 private:
  uint8_t* base_ = nullptr;
  size_t page_ = 0;
};

// The string `body` plus terminator, put as late in the page as its
// `skew` (its start's distance from unit alignment) allows.
const uint8_t* place_at_end(const GuardedPage& page, Rng& rng, const Bytes& body, int width, size_t skew) {
  const size_t total = body.size() + static_cast<size_t>(width);
  uint8_t* s = page.end() - total - (skew == 0 ? 0 : static_cast<size_t>(width) - skew);
  for (uint8_t* p = page.begin(); p < page.end(); ++p) *p = static_cast<uint8_t>(uniform(rng, 0, 255));
  if (!body.empty()) memcpy(s, body.data(), body.size());
  memset(s + body.size(), 0, static_cast<size_t>(width));
  return s;
}

TEST(Scan, TerminatorAtTheEndOfReadableMemory) {
  GuardedPage page;
  ASSERT_NE(page.begin(), nullptr);
  const Encoding all[] = {kUtf8, kUtf16Le, kUtf16Be, kUtf32Le, kUtf32Be, kEucJp, kGb18030, kLatin1};
  for (const Encoding& enc : all) {
    Scanner scanner(enc);
    Faults faults;
    for (size_t skew = 0; skew < static_cast<size_t>(enc.width); ++skew) {
      for (int mode : {kAscii, kOneUnit, kSparse, kDense, kFaulty, kCutShort}) {
        // Up to five blocks, so that the start meets every lane of a block.
        for (size_t length = 0; length <= 80; ++length) {
          Rng rng(static_cast<uint32_t>((enc.code * 8 + mode) * 4096 + length * 4 + skew));
          Bytes body = make(enc, rng, static_cast<Mode>(mode), length);
          body.resize(length / static_cast<size_t>(enc.width) * static_cast<size_t>(enc.width));
          // A body cut to length may end inside a character: all the better.
          faults.add(scanner.check(place_at_end(page, rng, body, enc.width, skew)));
        }
      }
    }
  }
}

// Patterns are measured by the same scan.
TEST(Scan, PatternEndingAtTheEndOfReadableMemory) {
  GuardedPage page;
  ASSERT_NE(page.begin(), nullptr);
  const Api& a = api();
  Rng rng(7);
  for (const Encoding& enc : {kUtf8, kUtf16Le, kUtf32Be}) {
    const bool be = enc.code == kUtf32Be.code;
    for (size_t skew = 0; skew < static_cast<size_t>(enc.width); ++skew) {
      for (const char* text : {"", "a", "ab+c", "(?<n>[a-z]+)\\d{2,}x"}) {
        Bytes body = encode_ascii(text, enc.width, be);
        body.resize(body.size() - static_cast<size_t>(enc.width));
        const uint8_t* s = place_at_end(page, rng, body, enc.width, skew);
        char error[PATLINK_ERROR_BUFFER_SIZE];
        patlink_pattern* p = a.patlink_new(reinterpret_cast<const char*>(s), 0, enc.code, 9, error);
        ASSERT_NE(p, nullptr) << enc.name << " '" << text << "' skew " << skew << ": " << error;
        a.patlink_free(p);
      }
    }
  }
}

}  // namespace
