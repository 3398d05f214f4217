// The scan's test oracle, shared by the differential scan tests
// (scan_test through the library, scan_paths_test on every path), the scan
// fuzzer and scan_bench: the plain unit-by-unit scan, the room strings are
// placed in, the generators of text, and, where the scan is compiled in
// (scan/path.h included before this), the families and a path's check
// against the engine's own onigenc_is_valid_mbc_string(), and its searches
// against the engine's onig_search().
#ifndef PATLINK_TESTS_SCAN_ORACLE_H
#define PATLINK_TESTS_SCAN_ORACLE_H

#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

namespace scan_oracle {

typedef std::vector<uint8_t> Bytes;
typedef std::mt19937 Rng;

inline int uniform(Rng& rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
inline bool chance(Rng& rng, int one_in) { return uniform(rng, 1, one_in) == 1; }

// Bytes before the first zero unit of `width` bytes.
inline size_t unit_scan(const uint8_t* s, int width) {
  for (size_t n = 0;; n += static_cast<size_t>(width)) {
    bool zero = true;
    for (int i = 0; i < width; ++i) zero = zero && s[n + static_cast<size_t>(i)] == 0;
    if (zero) return n;
  }
}

// Up to `most` of the `n` bytes at `s`, in hex.
inline std::string hex(const uint8_t* s, size_t n, size_t most) {
  std::string out;
  char b[4];
  for (size_t i = 0; i < n && i < most; ++i) {
    snprintf(b, sizeof b, "%02x ", s[i]);
    out += b;
  }
  return out;
}

// 64-byte-aligned room for a string, 64 bytes after the room's start and
// at least 128 before its end, among bytes that would pass for trails, or
// spoil a well-formed string, if they were taken for part of it. They are
// set once; what earlier strings leave behind does as well.
class Arena {
 public:
  explicit Arena(size_t size) : raw_(size + 256) {
    Rng rng(static_cast<uint32_t>(size));
    for (uint8_t& b : raw_)
      b = static_cast<uint8_t>(uniform(rng, 0, 3) == 0 ? 0xA1 : uniform(rng, 0x30, 0xFF));
  }
  uint8_t* base() {
    return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(raw_.data()) + 63) & ~uintptr_t(63));
  }
  void fill(uint8_t b) { memset(raw_.data(), b, raw_.size()); }

  // `body` and a terminator of `width` zero bytes at `offset` from the
  // room's first 64-byte boundary.
  uint8_t* place(const Bytes& body, int width, size_t offset) {
    uint8_t* s = base() + 64 + offset;
    if (!body.empty()) memcpy(s, body.data(), body.size());
    memset(s + body.size(), 0, static_cast<size_t>(width));
    return s;
  }

  // The same, with fresh noise before the string (zeros included) and, for
  // 64 bytes after the terminator, bytes that would count as characters, or
  // spoil a well-formed string, if they were taken for part of it.
  uint8_t* place_in_noise(Rng& rng, const Bytes& body, int width, size_t offset) {
    uint8_t* s = place(body, width, offset);
    for (uint8_t* p = base(); p < s; ++p) *p = static_cast<uint8_t>(chance(rng, 3) ? 0 : uniform(rng, 0, 255));
    uint8_t* end = s + body.size() + width;
    for (uint8_t* p = end; p < end + 64; ++p)
      *p = static_cast<uint8_t>(chance(rng, 2) ? 0xD8 : uniform(rng, 0x80, 0xFF));
    return s;
  }

 private:
  Bytes raw_;
};

inline void put16(Bytes& out, unsigned unit, bool big_endian) {
  out.push_back(static_cast<uint8_t>(big_endian ? unit >> 8 : unit));
  out.push_back(static_cast<uint8_t>(big_endian ? unit : unit >> 8));
}

// `text` (ASCII) encoded in units of `width` bytes, terminator included.
inline Bytes encode_ascii(const char* text, int width, bool big_endian) {
  Bytes out;
  for (const char* c = text;; ++c) {
    for (int i = 0; i < width; ++i)
      out.push_back((big_endian ? i == width - 1 : i == 0) ? static_cast<uint8_t>(*c) : 0);
    if (*c == 0) break;
  }
  return out;
}

// ---------------------------------------------------------------------------
// Text by mode. Each generator makes the string's bytes without a
// terminator; the caller appends one. Zero units may still occur inside,
// which only ends the string earlier.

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

inline uint8_t utf8_tail(Rng& rng) { return static_cast<uint8_t>(uniform(rng, 0x80, 0xBF)); }

// One UTF-8 character of `n` bytes as the engine counts them (C0 and C1
// lead two-byte characters; F5-FF stand alone).
inline void utf8_char(Rng& rng, Bytes& out, int n) {
  static const int lo[] = {0, 0x01, 0xC0, 0xE0, 0xF0};
  static const int hi[] = {0, 0x7F, 0xDF, 0xEF, 0xF4};
  out.push_back(static_cast<uint8_t>(uniform(rng, lo[n], hi[n])));
  for (int i = 1; i < n; ++i) out.push_back(utf8_tail(rng));
}

inline void utf8_malformed(Rng& rng, Bytes& out) {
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

inline Bytes make_utf8(Rng& rng, Mode mode, size_t target) {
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
inline unsigned bmp_unit(Rng& rng) {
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
inline unsigned high_surrogate(Rng& rng) { return static_cast<unsigned>(uniform(rng, 0xD800, 0xDBFF)); }
inline unsigned low_surrogate(Rng& rng) { return static_cast<unsigned>(uniform(rng, 0xDC00, 0xDFFF)); }

inline Bytes make_utf16(Rng& rng, Mode mode, size_t target, bool be) {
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
inline Bytes make_legacy(Rng& rng, Mode mode, size_t target) {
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

inline Bytes make_fixed(Rng& rng, size_t target, int width) {
  Bytes out;
  while (out.size() < target) {
    const int i = static_cast<int>(out.size()) % width;
    // Zero bytes inside units, never a zero unit before the end.
    out.push_back(static_cast<uint8_t>(i == 0 ? uniform(rng, 1, 255) : uniform(rng, 0, 1) * 0x41));
  }
  out.resize(out.size() / static_cast<size_t>(width) * static_cast<size_t>(width));
  return out;
}

}  // namespace scan_oracle

// ---------------------------------------------------------------------------
// With the scan compiled in.
#if defined(PATLINK_SCAN_PATH_H)

namespace scan_oracle {

namespace ps = patlink::scan;

struct FamilyInfo {
  ps::Family family;
  OnigEncoding engine;
  int width;
  bool big_endian;
};

// In this order for good: the scan fuzzer's first byte picks a row.
const FamilyInfo kFamilies[] = {
    {ps::kUtf8, ONIG_ENCODING_UTF8, 1, false},
    {ps::kUtf16Le, ONIG_ENCODING_UTF16_LE, 2, false},
    {ps::kUtf16Be, ONIG_ENCODING_UTF16_BE, 2, true},
    {ps::kEucJp, ONIG_ENCODING_EUC_JP, 1, false},
    {ps::kEucKr, ONIG_ENCODING_EUC_KR, 1, false},
    {ps::kEucKr, ONIG_ENCODING_EUC_CN, 1, false},
    {ps::kEucTw, ONIG_ENCODING_EUC_TW, 1, false},
    {ps::kSjis, ONIG_ENCODING_SJIS, 1, false},
    {ps::kBig5, ONIG_ENCODING_BIG5, 1, false},
    {ps::kGb18030, ONIG_ENCODING_GB18030, 1, false},
};
const size_t kFamilyRows = sizeof kFamilies / sizeof kFamilies[0];

// The paths this processor runs, the exact one included.
inline std::vector<ps::PathId> paths() {
  std::vector<ps::PathId> out;
  for (int id = 0; id < ps::kPaths; ++id)
    if (ps::path(static_cast<ps::PathId>(id)) != nullptr) out.push_back(static_cast<ps::PathId>(id));
  return out;
}

// The pattern a path's searches are checked with, for `f` (a legacy
// family, whose encodings all take ASCII): the subject's last character,
// captured, so that the engine's answer shows where it was told the
// subject ends. Compiled on first use, kept for the process.
inline OnigRegex last_char_pattern(const FamilyInfo& f) {
  static OnigRegex patterns[kFamilyRows] = {};
  size_t row = 0;
  while (kFamilies[row].engine != f.engine) ++row;
  if (patterns[row] == nullptr) {
    static const char kPattern[] = "(.)\\z";
    const OnigUChar* p = reinterpret_cast<const OnigUChar*>(kPattern);
    OnigErrorInfo info;
    OnigEncoding enc = f.engine;
    onig_initialize(&enc, 1);
    if (onig_new(&patterns[row], p, p + strlen(kPattern), ONIG_OPTION_NONE, f.engine, ONIG_SYNTAX_RUBY,
                 &info) != ONIG_NORMAL) {
      fprintf(stderr, "scan_oracle: %s: the search's pattern does not compile\n", f.engine->name);
      abort();
    }
  }
  return patterns[row];
}

// What a path's search is checked to answer where it leaves the subject
// to the rest: no code the engine gives.
constexpr int kUnsearched = INT_MIN;

// What is wrong with `path`'s search of the string at `s` in `f`, where it
// has one, or "": a well-formed subject searched whole by the engine, as
// the engine searches it given the end, a malformed one left unsearched
// with the check's answer.
inline std::string check_search(const ps::Path& path, const FamilyInfo& f, const uint8_t* s, size_t length,
                                bool valid) {
  const ps::SearchFn search = path.search[f.family];
  if (search == nullptr) return "";
  OnigRegex reg = last_char_pattern(f);
  OnigRegion* got = onig_region_new();
  OnigRegion* want = onig_region_new();
  // What the search leaves comes back through the rest, as a code of its own.
  static patlink::Scan scan;
  scan = patlink::Scan{0, true};
  const int r = search(reg, s, got, [](OnigRegex, const OnigUChar*, OnigRegion*, patlink::Scan left) {
    scan = left;
    return kUnsearched;
  });
  const int expected =
      valid ? onig_search(reg, s, s + length, s, s + length, want, ONIG_OPTION_NONE) : kUnsearched;
  bool same = r == expected;
  if (same && valid) {
    same = got->num_regs == want->num_regs;
    for (int i = 0; same && i < want->num_regs; ++i)
      same = got->beg[i] == want->beg[i] && got->end[i] == want->end[i];
  } else if (same) {
    same = scan.length == length && !scan.well_formed;
  }
  const auto answer = [](int a) { return a == kUnsearched ? std::string("unsearched") : std::to_string(a); };
  std::string fault;
  if (!same)
    fault = std::string(path.name) + " " + f.engine->name + " search: expected " + answer(expected) +
            (valid ? " (the engine's)" : " with " + std::to_string(length) + " malformed") + ", got " +
            answer(r) +
            (r == kUnsearched ? " with " + std::to_string(scan.length) +
                                        (scan.well_formed ? " well formed" : " malformed")
                                  : "") +
            " at offset " + std::to_string(reinterpret_cast<uintptr_t>(s) % 64) + ": " +
            hex(s, length + static_cast<size_t>(f.width), 200);
  onig_region_free(got, 1);
  onig_region_free(want, 1);
  return fault;
}

// What is wrong with `path`'s view of the string at `s` in `f`, or "": its
// check, its measure and, where it has one, its search.
inline std::string check(const ps::Path& path, const FamilyInfo& f, const uint8_t* s) {
  const size_t length = unit_scan(s, f.width);
  const bool valid = onigenc_is_valid_mbc_string(f.engine, s, s + length) != 0;
  const patlink::Scan r = path.check[f.family](s);
  const size_t measured = static_cast<size_t>(path.end[f.width == 2 ? 1 : 0](s) - s);
  if (r.length == length && r.well_formed == valid && measured == length)
    return check_search(path, f, s, length, valid);
  return std::string(path.name) + " " + f.engine->name + ": expected " + std::to_string(length) +
         (valid ? " well formed" : " malformed") + ", got " + std::to_string(r.length) +
         (r.well_formed ? " well formed" : " malformed") + " (measured " +
         std::to_string(measured) + ") at offset " +
         std::to_string(reinterpret_cast<uintptr_t>(s) % 64) + ": " +
         hex(s, length + static_cast<size_t>(f.width), 200);  // the terminator is the last byte readable
}

// Bytes at the edges of every class that some encoding's check tells
// apart: ASCII, digits, trail ranges, leads, the single-shift leads, the
// half-width katakana, and the bytes no encoding takes.
const uint8_t kClassBytes[] = {0x01, 0x30, 0x39, 0x3F, 0x40, 0x7E, 0x7F, 0x80, 0x81, 0x8E, 0x8F,
                               0x9F, 0xA0, 0xA1, 0xB0, 0xB1, 0xBF, 0xC0, 0xDF, 0xE0, 0xEF, 0xF0,
                               0xF4, 0xF5, 0xFC, 0xFD, 0xFE, 0xFF};
const size_t kClasses = sizeof kClassBytes;

// A character of `f` (valid or not, as `valid` says), appended to `out`.
inline void put_char(Rng& rng, const FamilyInfo& f, Bytes& out, bool valid) {
  auto b = [&](int lo, int hi) { out.push_back(static_cast<uint8_t>(uniform(rng, lo, hi))); };
  if (!valid) {
    // A class byte, which may or may not fit where it lands.
    out.push_back(kClassBytes[uniform(rng, 0, static_cast<int>(kClasses) - 1)]);
    if (f.width == 2) out.push_back(kClassBytes[uniform(rng, 0, static_cast<int>(kClasses) - 1)]);
    return;
  }
  const int kind = uniform(rng, 0, 9);
  if (kind < 3) {  // ASCII
    if (f.width == 2) put16(out, static_cast<unsigned>(uniform(rng, 1, 0x7F)), f.big_endian);
    else b(1, 0x7F);
    return;
  }
  switch (f.family) {
    case ps::kUtf8: {
      const int n = uniform(rng, 2, 4);
      if (n == 2) b(0xC0, 0xDF); else if (n == 3) b(0xE0, 0xEF); else b(0xF0, 0xF4);
      for (int i = 1; i < n; ++i) b(0x80, 0xBF);
      break;
    }
    case ps::kUtf16Le:
    case ps::kUtf16Be: {
      unsigned units[2] = {static_cast<unsigned>(uniform(rng, 0x100, 0xD7FF)), 0};
      int count = 1;
      if (uniform(rng, 0, 3) == 0) {
        units[0] = static_cast<unsigned>(uniform(rng, 0xD800, 0xDBFF));
        units[1] = static_cast<unsigned>(uniform(rng, 0xDC00, 0xDFFF));
        count = 2;
      }
      for (int i = 0; i < count; ++i) put16(out, units[i], f.big_endian);
      break;
    }
    case ps::kEucJp:
      if (kind == 3) { b(0x8E, 0x8E); b(0xA1, 0xDF); }
      else if (kind == 4) { b(0x8F, 0x8F); b(0xA1, 0xFE); b(0xA1, 0xFE); }
      else { b(0xA1, 0xFE); b(0xA1, 0xFE); }
      break;
    case ps::kEucKr: b(0xA1, 0xFE); b(0xA1, 0xFE); break;
    case ps::kEucTw:
      if (kind == 3) { b(0x8E, 0x8E); b(0xA1, 0xB0); b(0xA1, 0xFE); b(0xA1, 0xFE); }
      else { b(0xA1, 0xFE); b(0xA1, 0xFE); }
      break;
    case ps::kSjis:
      if (kind == 3) b(0xA1, 0xDF);
      else {
        if (uniform(rng, 0, 1)) b(0x81, 0x9F); else b(0xE0, 0xFC);
        if (uniform(rng, 0, 1)) b(0x40, 0x7E); else b(0x80, 0xFC);
      }
      break;
    case ps::kBig5:
      b(0xA1, 0xFE);
      if (uniform(rng, 0, 1)) b(0x40, 0x7E); else b(0xA1, 0xFE);
      break;
    case ps::kGb18030:
      b(0x81, 0xFE);
      if (kind == 3) { b(0x30, 0x39); b(0x81, 0xFE); b(0x30, 0x39); }
      else if (uniform(rng, 0, 1)) b(0x40, 0x7E);
      else b(0x80, 0xFE);
      break;
    default: break;
  }
}

// Text of `f`: runs of ASCII and of longer characters, as text changes
// script, with the odd malformed character if `faulty`.
inline Bytes make_text(Rng& rng, const FamilyInfo& f, size_t target, bool faulty) {
  Bytes out;
  while (out.size() < target) {
    const bool ascii_run = uniform(rng, 0, 2) == 0;
    const int run = uniform(rng, 1, 80);
    for (int i = 0; i < run; ++i) {
      if (ascii_run) {
        for (int u = 0; u < f.width; ++u)
          out.push_back(static_cast<uint8_t>((f.big_endian ? u == 1 : u == 0) ? uniform(rng, 1, 0x7F) : 0));
      } else {
        put_char(rng, f, out, !(faulty && uniform(rng, 0, 300) == 0));
      }
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// Text shapes for the benchmarks: the text users have, and the worst the
// scan meets, in every family.

enum Shape {
  kNoAscii,      // two-byte (UTF-8: three-byte) characters only
  kSpaceEvery2,  // a space after every character
  kSpaceEvery4,  // a space every 4 bytes or so, and so on
  kSpaceEvery12,
  kSpaceEvery60,
  kSpaceEvery200,
  kProse,        // sentences with stops, digits, Latin words and line ends
  kMarkup,       // tags and attributes with runs of characters between them
  kSpecial,      // the family's rarer forms only: the path's worst case
  kShapes
};

inline const char* shape_name(Shape shape) {
  static const char* const names[] = {"no ASCII", "a space every 2", "a space every 4",
                                      "a space every 12", "a space every 60",
                                      "a space every 200", "prose", "markup", "rarer forms"};
  return names[shape];
}

inline size_t shape_spacing(Shape shape) {
  static const size_t spacing[] = {0, 2, 4, 12, 60, 200, 0, 0, 0};
  return spacing[shape];
}

// ASCII text in the family's units.
inline void put_ascii(const FamilyInfo& f, Bytes& out, const char* text) {
  for (const char* c = text; *c != 0; ++c) {
    if (f.width == 2) put16(out, static_cast<uint8_t>(*c), f.big_endian);
    else out.push_back(static_cast<uint8_t>(*c));
  }
}

// A common character of the family's script (Japanese, Chinese or Korean),
// or its stop where `stop`.
inline void put_common(Rng& rng, const FamilyInfo& f, Bytes& out, bool stop) {
  auto two = [&](unsigned a, unsigned b) {
    out.push_back(static_cast<uint8_t>(a));
    out.push_back(static_cast<uint8_t>(b));
  };
  auto r = [&](unsigned lo, unsigned hi) { return static_cast<unsigned>(uniform(rng, static_cast<int>(lo), static_cast<int>(hi))); };
  switch (f.family) {
    case ps::kUtf8:
    case ps::kUtf16Le:
    case ps::kUtf16Be: {
      unsigned c = stop ? 0x3002 : uniform(rng, 0, 2) == 0 ? r(0x4E00, 0x9FFF) : r(0x3041, 0x3093);
      if (f.width == 2) {
        if ((c & 0xFF) == 0xFF) c -= 1;  // no FF byte: the floor looks for one
        put16(out, c, f.big_endian);
      } else {
        out.push_back(static_cast<uint8_t>(0xE0 | c >> 12));
        out.push_back(static_cast<uint8_t>(0x80 | (c >> 6 & 0x3F)));
        out.push_back(static_cast<uint8_t>(0x80 | (c & 0x3F)));
      }
      break;
    }
    case ps::kEucJp:
      if (stop) two(0xA1, 0xA3);
      else if (uniform(rng, 0, 2) == 0) two(r(0xB0, 0xCF), r(0xA1, 0xFE));
      else two(0xA4, r(0xA1, 0xF3));
      break;
    case ps::kEucKr:
      if (stop) two(0xA1, 0xA3);
      else two(r(0xB0, 0xC8), r(0xA1, 0xFE));
      break;
    case ps::kEucTw:
      if (stop) two(0xA1, 0xA3);
      else two(r(0xC4, 0xFD), r(0xA1, 0xFE));
      break;
    case ps::kSjis:
      if (stop) two(0x81, 0x42);
      else if (uniform(rng, 0, 2) == 0) two(r(0x89, 0x9F), uniform(rng, 0, 1) ? r(0x40, 0x7E) : r(0x80, 0xFC));
      else if (uniform(rng, 0, 1)) two(0x82, r(0x9F, 0xF1));
      else two(0x83, r(0x40, 0x7E));
      break;
    case ps::kBig5:
      if (stop) two(0xA1, 0x43);
      else two(r(0xA4, 0xF9), uniform(rng, 0, 1) ? r(0x40, 0x7E) : r(0xA1, 0xFE));
      break;
    case ps::kGb18030:
      if (stop) two(0xA1, 0xA3);
      else two(r(0xB0, 0xF7), r(0xA1, 0xFE));
      break;
    default: break;
  }
}

// A character of the family's rarer forms, which the vector paths leave
// to a character-by-character walk or handle apart: EUC-JP's single
// shifts, EUC-TW's four-byte characters, GB18030's four-byte ones, UTF-8's
// four-byte ones, UTF-16's surrogate pairs, Shift_JIS's half-width
// katakana with trails in the ASCII range, Big5's trails in the ASCII
// range; EUC-KR has no other form, and gets a space after every character.
inline void put_special(Rng& rng, const FamilyInfo& f, Bytes& out) {
  auto b = [&](int lo, int hi) { out.push_back(static_cast<uint8_t>(uniform(rng, lo, hi))); };
  switch (f.family) {
    case ps::kUtf8: b(0xF0, 0xF0); b(0x9F, 0x9F); b(0x80, 0xBF); b(0x80, 0xBF); break;
    case ps::kUtf16Le:
    case ps::kUtf16Be:
      put16(out, static_cast<unsigned>(uniform(rng, 0xD800, 0xDBFF)) & ~1u, f.big_endian);
      put16(out, static_cast<unsigned>(uniform(rng, 0xDC00, 0xDFFF)) & ~1u, f.big_endian);
      break;
    case ps::kEucJp:
      if (uniform(rng, 0, 1)) { b(0x8E, 0x8E); b(0xA1, 0xDF); }
      else { b(0x8F, 0x8F); b(0xA1, 0xFE); b(0xA1, 0xFE); }
      break;
    case ps::kEucKr: b(0xB0, 0xC8); b(0xA1, 0xFE); b(0x20, 0x20); break;
    case ps::kEucTw: b(0x8E, 0x8E); b(0xA1, 0xB0); b(0xA1, 0xFE); b(0xA1, 0xFE); break;
    case ps::kSjis:
      if (uniform(rng, 0, 1)) b(0xA1, 0xDF);
      else { b(0x81, 0x9F); b(0x40, 0x7E); }
      break;
    case ps::kBig5: b(0xA1, 0xFE); b(0x40, 0x7E); break;
    case ps::kGb18030: b(0x81, 0x84); b(0x30, 0x39); b(0x81, 0xFE); b(0x30, 0x39); break;
    default: break;
  }
}

// About `size` bytes of `shape` in `f` (never a zero unit, never a byte
// FF, which the benchmarks' floor looks for; no terminator), cut to whole
// characters.
inline Bytes shaped_text(const FamilyInfo& f, Shape shape, size_t size) {
  Rng rng(static_cast<uint32_t>(shape * 64 + f.family + 1));
  Bytes out;
  static const char* const words[] = {"CPU", "2026", "OK", "API", "v3.0", "100", "Web", "x86"};
  static const char* const tags[] = {"<p class=\"note\">", "</p>\n", "<a href=\"/docs/ja/\">",
                                     "</a>", "<br>", "<li>", "</li>\n", "<span id=\"t1\">"};
  const size_t spacing = shape_spacing(shape);
  size_t since = 0;  // bytes since the last ASCII byte
  size_t whole = 0;  // the bytes of whole characters, at most `size`
  while (out.size() < size) {
    if (out.size() <= size) whole = out.size();
    const size_t before = out.size();
    switch (shape) {
      case kProse: {
        const int k = uniform(rng, 0, 99);
        if (k < 4) put_common(rng, f, out, true);
        else if (k < 5) put_ascii(f, out, "\n");
        else if (k < 7) { put_ascii(f, out, " "); put_ascii(f, out, words[uniform(rng, 0, 7)]); put_ascii(f, out, " "); }
        else put_common(rng, f, out, false);
        break;
      }
      case kMarkup:
        if (uniform(rng, 0, 15) == 0) put_ascii(f, out, tags[uniform(rng, 0, 7)]);
        else put_common(rng, f, out, uniform(rng, 0, 30) == 0);
        break;
      case kSpecial: put_special(rng, f, out); break;
      default:
        if (spacing != 0 && since + 1 >= spacing) {
          put_ascii(f, out, " ");
          since = 0;
        } else {
          put_common(rng, f, out, false);
          since += out.size() - before;
        }
        break;
    }
  }
  if (out.size() <= size) whole = out.size();
  out.resize(whole);
  return out;
}

}  // namespace scan_oracle

#endif

#endif
