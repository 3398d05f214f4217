// Every path of the scan, called directly, against a plain unit-by-unit
// scan and the engine's own onigenc_is_valid_mbc_string(): every short
// string over the bytes that tell the encodings' classes apart, long
// random strings, every alignment, and strings that end (or start) where
// readable memory does. The scan's sources are compiled in and the engine
// linked, because the paths a processor does not choose are reachable no
// other way; the library as a host loads it is scan_test's subject.
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "faults.h"
#include "guarded.h"
#include "scan/path.h"

#if defined(__has_include) && !defined(_WIN32)
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#define HAVE_VALGRIND_H 1
#endif
#endif

namespace {

using patlink::Scan;
using patlink::scan::Family;
using patlink::scan::Path;
using patlink::scan::PathId;
namespace ps = patlink::scan;

typedef std::vector<uint8_t> Bytes;
typedef std::mt19937 Rng;

struct FamilyInfo {
  Family family;
  OnigEncoding engine;
  int width;
  bool big_endian;
};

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

const char* engine_name(const FamilyInfo& f) { return f.engine->name; }

// The paths this processor runs, the exact one included.
std::vector<PathId> paths() {
  std::vector<PathId> out;
  for (int id = 0; id < ps::kPaths; ++id)
    if (ps::path(static_cast<PathId>(id)) != nullptr) out.push_back(static_cast<PathId>(id));
  return out;
}

int uniform(Rng& rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

size_t unit_scan(const uint8_t* s, int width) {
  for (size_t n = 0;; n += static_cast<size_t>(width)) {
    bool zero = true;
    for (int i = 0; i < width; ++i) zero = zero && s[n + static_cast<size_t>(i)] == 0;
    if (zero) return n;
  }
}

std::string hex(const uint8_t* s, size_t n) {
  std::string out;
  char b[4];
  for (size_t i = 0; i < n && i < 200; ++i) {
    snprintf(b, sizeof b, "%02x ", s[i]);
    out += b;
  }
  return out;
}

// What is wrong with `path`'s view of the string at `s` in `f`, or "".
std::string check(const Path& path, const FamilyInfo& f, const uint8_t* s) {
  const size_t length = unit_scan(s, f.width);
  const bool valid = onigenc_is_valid_mbc_string(f.engine, s, s + length) != 0;
  const Scan r = path.check[f.family](s);
  const size_t measured = static_cast<size_t>(path.end[f.width == 2 ? 1 : 0](s) - s);
  if (r.length == length && r.well_formed == valid && measured == length) return "";
  return std::string(path.name) + " " + engine_name(f) + ": expected " + std::to_string(length) +
         (valid ? " well formed" : " malformed") + ", got " + std::to_string(r.length) +
         (r.well_formed ? " well formed" : " malformed") + " (measured " +
         std::to_string(measured) + ") at offset " +
         std::to_string(reinterpret_cast<uintptr_t>(s) % 64) + ": " + hex(s, length + 4);
}

// 64-byte-aligned room for a string, among bytes that would pass for
// trails, or spoil a well-formed string, if they were taken for part of
// it. They are set once; what earlier strings leave behind does as well.
class Arena {
 public:
  explicit Arena(size_t size) : raw_(size + 256) {
    Rng rng(static_cast<uint32_t>(size));
    for (uint8_t& b : raw_)
      b = static_cast<uint8_t>(uniform(rng, 0, 3) == 0 ? 0xA1 : uniform(rng, 0x30, 0xFF));
  }
  uint8_t* place(const Bytes& body, int width, size_t offset, Rng&) {
    uint8_t* base = reinterpret_cast<uint8_t*>(
        (reinterpret_cast<uintptr_t>(raw_.data()) + 63) & ~uintptr_t(63));
    uint8_t* s = base + 64 + offset;
    if (!body.empty()) memcpy(s, body.data(), body.size());
    memset(s + body.size(), 0, static_cast<size_t>(width));
    return s;
  }

 private:
  Bytes raw_;
};

// Bytes at the edges of every class that some encoding's check tells
// apart: ASCII, digits, trail ranges, leads, the single-shift leads, the
// half-width katakana, and the bytes no encoding takes.
const uint8_t kClassBytes[] = {0x01, 0x30, 0x39, 0x3F, 0x40, 0x7E, 0x7F, 0x80, 0x81, 0x8E, 0x8F,
                               0x9F, 0xA0, 0xA1, 0xB0, 0xB1, 0xBF, 0xC0, 0xDF, 0xE0, 0xEF, 0xF0,
                               0xF4, 0xF5, 0xFC, 0xFD, 0xFE, 0xFF};
const size_t kClasses = sizeof kClassBytes;

// Fewer of them for four-byte strings: enough for every four-byte form.
const uint8_t kFewClassBytes[] = {0x01, 0x30, 0x40, 0x7F, 0x80, 0x81, 0x8E, 0xA1, 0xB1, 0xFE, 0xFF};

// Every string of up to three class bytes (in UTF-16, of up to two units
// made of them), at offsets from a 32-byte boundary that put them at every
// place in a vector; the four-byte ones, over fewer classes, where they
// cross a vector's end.
TEST(ScanPaths, EveryShortString) {
  Arena arena(256);
  Rng rng(1);
  for (PathId id : paths()) {
    const Path& path = *ps::path(id);
    for (const FamilyInfo& f : kFamilies) {
      Faults faults;
      for (size_t n = 0; n <= 4; ++n) {
        const bool few = n == 4 || (f.width == 2 && n >= 3);
        const uint8_t* classes = few ? kFewClassBytes : kClassBytes;
        const size_t k_classes = few ? sizeof kFewClassBytes : kClasses;
        if (f.width == 2 && n % 2 != 0) continue;
        size_t count = 1;
        for (size_t i = 0; i < n; ++i) count *= k_classes;
        for (size_t k = 0; k < count; ++k) {
          Bytes body(n);
          size_t rest = k;
          for (size_t i = 0; i < n; ++i, rest /= k_classes) body[i] = classes[rest % k_classes];
          if (n <= 2) {
            for (size_t offset = 0; offset < 32; offset += static_cast<size_t>(f.width == 2 ? 1 : 1))
              faults.add(check(path, f, arena.place(body, f.width, offset, rng)));
          } else {
            for (size_t offset : {0u, 13u, 14u, 15u, 29u, 30u, 31u, 61u})
              faults.add(check(path, f, arena.place(body, f.width, offset, rng)));
          }
        }
      }
    }
  }
}

// A character of `f` (valid or not, as `valid` says), appended to `out`.
void put_char(Rng& rng, const FamilyInfo& f, Bytes& out, bool valid) {
  auto b = [&](int lo, int hi) { out.push_back(static_cast<uint8_t>(uniform(rng, lo, hi))); };
  if (!valid) {
    // A class byte, which may or may not fit where it lands.
    out.push_back(kClassBytes[uniform(rng, 0, static_cast<int>(kClasses) - 1)]);
    if (f.width == 2) out.push_back(kClassBytes[uniform(rng, 0, static_cast<int>(kClasses) - 1)]);
    return;
  }
  const int kind = uniform(rng, 0, 9);
  if (kind < 3) {  // ASCII
    if (f.width == 2) {
      const unsigned u = static_cast<unsigned>(uniform(rng, 1, 0x7F));
      out.push_back(static_cast<uint8_t>(f.big_endian ? 0 : u));
      out.push_back(static_cast<uint8_t>(f.big_endian ? u : 0));
    } else {
      b(1, 0x7F);
    }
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
      for (int i = 0; i < count; ++i) {
        out.push_back(static_cast<uint8_t>(f.big_endian ? units[i] >> 8 : units[i]));
        out.push_back(static_cast<uint8_t>(f.big_endian ? units[i] : units[i] >> 8));
      }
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
Bytes make_text(Rng& rng, const FamilyInfo& f, size_t target, bool faulty) {
  Bytes out;
  while (out.size() < target) {
    const bool ascii_run = uniform(rng, 0, 2) == 0;
    const int run = uniform(rng, 1, 80);
    for (int i = 0; i < run; ++i) {
      if (ascii_run) {
        for (int u = 0; u < f.width; ++u) out.push_back(static_cast<uint8_t>((f.big_endian ? u == 1 : u == 0) ? uniform(rng, 1, 0x7F) : 0));
      } else {
        put_char(rng, f, out, !(faulty && uniform(rng, 0, 300) == 0));
      }
    }
  }
  return out;
}

TEST(ScanPaths, LongRandomStrings) {
  Arena arena(4096 + 256);
  for (PathId id : paths()) {
    const Path& path = *ps::path(id);
    for (const FamilyInfo& f : kFamilies) {
      Faults faults;
      Rng rng(static_cast<uint32_t>(f.family * 16 + id));
      for (int i = 0; i < 400; ++i) {
        Bytes body = make_text(rng, f, static_cast<size_t>(uniform(rng, 1, 4000)), i % 2 == 1);
        if (body.size() > 4000) body.resize(4000 / f.width * f.width);
        faults.add(check(path, f, arena.place(body, f.width, static_cast<size_t>(uniform(rng, 0, 63)), rng)));
      }
    }
  }
}

// The terminator's last byte is the last readable one, or the string's
// first byte the first: any read into another page faults.
TEST(ScanPaths, StringsAtTheEdgesOfReadableMemory) {
  GuardedPages pages;
  for (PathId id : paths()) {
    const Path& path = *ps::path(id);
    for (const FamilyInfo& f : kFamilies) {
      Faults faults;
      Rng rng(static_cast<uint32_t>(f.family * 16 + id + 7));
      for (size_t length = 0; length <= 300; ++length) {
        for (bool faulty : {false, true}) {
          Bytes body = make_text(rng, f, length, faulty);
          body.resize(length / f.width * f.width);
          std::string bytes(body.begin(), body.end());
          bytes.append(static_cast<size_t>(f.width), '\0');
          for (size_t skew = 0; skew < static_cast<size_t>(f.width); ++skew) {
            // A string at an odd address ends a byte before the page does.
            std::string at_end = bytes;
            if (skew != 0) at_end.push_back('\x41');
            const uint8_t* s = reinterpret_cast<const uint8_t*>(pages.at_end(at_end));
            faults.add(check(path, f, s));
            const uint8_t* t = reinterpret_cast<const uint8_t*>(pages.at_start(std::string(skew, 'x') + bytes)) + skew;
            faults.add(check(path, f, t));
          }
        }
      }
    }
  }
}

// Fixed-width measuring: zero bytes inside units never end a string.
TEST(ScanPaths, MeasureEveryWidth) {
  Arena arena(1024);
  for (PathId id : paths()) {
    const Path& path = *ps::path(id);
    Faults faults;
    Rng rng(static_cast<uint32_t>(id));
    for (int wi = 0; wi < 3; ++wi) {
      const int width = 1 << wi;
      for (size_t units = 0; units <= 150; ++units) {
        Bytes body;
        for (size_t u = 0; u < units; ++u) {
          const int nonzero = uniform(rng, 0, width - 1);
          for (int i = 0; i < width; ++i)
            body.push_back(static_cast<uint8_t>(i == nonzero ? uniform(rng, 1, 255) : uniform(rng, 0, 1) * 0x41));
        }
        for (size_t offset = 0; offset < 64; offset += static_cast<size_t>(width)) {
          for (size_t skew : {size_t(0), size_t(1)}) {
            if (skew != 0 && width == 1) continue;
            const uint8_t* s = arena.place(body, width, offset + skew, rng);
            const size_t got = static_cast<size_t>(path.end[wi](s) - s);
            if (got != units * static_cast<size_t>(width))
              faults.add(std::string(path.name) + " width " + std::to_string(width) + ": " +
                         std::to_string(got) + " for " + std::to_string(units) + " units at " +
                         std::to_string(offset + skew));
          }
        }
      }
    }
  }
}

// The choice: the widest path the processor has, as the compiler's own
// view of the processor sees it; the exact one under valgrind.
TEST(ScanPaths, ChoosesTheBestAvailable) {
  PathId expect = ps::kWord;
#if defined(__i386__) || defined(__x86_64__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("sse2")) expect = ps::kSse2;
  if (__builtin_cpu_supports("avx2") && ps::path(ps::kAvx2) != nullptr) expect = ps::kAvx2;
#endif
#if defined(__aarch64__) && !defined(__ARM_BIG_ENDIAN)
  expect = ps::kNeon;
#endif
  EXPECT_EQ(ps::best_path(), expect);
  bool valgrind = false;
#if defined(HAVE_VALGRIND_H)
  valgrind = RUNNING_ON_VALGRIND != 0;
#endif
  EXPECT_EQ(ps::under_valgrind(), valgrind);
  EXPECT_EQ(&ps::chosen(), ps::path(valgrind ? ps::kExact : expect));
  printf("scan path: %s\n", ps::chosen().name);
}

}  // namespace
