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

#include <string>
#include <vector>

#if (defined(__i386__) || defined(__x86_64__)) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#endif

#include "encodings.h"
#include "faults.h"
#include "scan.h"
#include "guarded.h"
#include "scan/path.h"
#include "scan_oracle.h"

#if defined(__has_include) && !defined(_WIN32)
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#define HAVE_VALGRIND_H 1
#endif
#endif

namespace {

using patlink::scan::Path;
using patlink::scan::PathId;
using namespace scan_oracle;

// Fewer of them for four-byte strings: enough for every four-byte form.
const uint8_t kFewClassBytes[] = {0x01, 0x30, 0x40, 0x7F, 0x80, 0x81, 0x8E, 0xA1, 0xB1, 0xFE, 0xFF};

// Every string of up to three class bytes (in UTF-16, of up to two units
// made of them), at offsets from a 32-byte boundary that put them at every
// place in a vector; the four-byte ones, over fewer classes, where they
// cross a vector's end.
TEST(ScanPaths, EveryShortString) {
  Arena arena(256);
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
              faults.add(check(path, f, arena.place(body, f.width, offset)));
          } else {
            for (size_t offset : {0u, 13u, 14u, 15u, 29u, 30u, 31u, 61u})
              faults.add(check(path, f, arena.place(body, f.width, offset)));
          }
        }
      }
    }
  }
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
        faults.add(check(path, f, arena.place(body, f.width, static_cast<size_t>(uniform(rng, 0, 63)))));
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

#if (defined(__i386__) || defined(__x86_64__)) && (defined(__GNUC__) || defined(__clang__))
// Whether the upper halves of the vector registers are in use (the AVX bit
// of XINUSE), or -1 where the processor cannot tell.
int upper_halves_in_use() {
  unsigned a, b, c, d;
  if (__get_cpuid_max(0, nullptr) < 0xD) return -1;
  __cpuid(1, a, b, c, d);
  if ((c & bit_OSXSAVE) == 0) return -1;
  __cpuid_count(0xD, 1, a, b, c, d);
  if ((a & 4) == 0) return -1;  // no XGETBV of XINUSE
  unsigned lo, hi;
  __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(lo), "=d"(hi) : "c"(1));  // xgetbv
  return (lo & 4) != 0;
}

// Code compiled for SSE, as hosts and the engine are, runs slowly after an
// AVX function that leaves the upper halves of the registers in use (a few
// hundred cycles a call here, on the engine's search after the scan), so
// every function of the AVX2 path must clear them on its way out, on every
// way out: short and long strings, each script, faults.
TEST(ScanPaths, Avx2LeavesUpperHalvesClear) {
  const Path* path = ps::path(ps::kAvx2);
  bool valgrind = false;
#if defined(HAVE_VALGRIND_H)
  valgrind = RUNNING_ON_VALGRIND != 0;
#endif
  if (path == nullptr || valgrind || upper_halves_in_use() < 0)
    GTEST_SKIP() << "no AVX2, or no way to see the registers' state";
  Arena arena(4096 + 256);
  for (const FamilyInfo& f : kFamilies) {
    Rng rng(static_cast<uint32_t>(f.family + 99));
    std::vector<Bytes> texts;
    Bytes ascii;
    put_ascii(f, ascii, "short and plain");
    texts.push_back(ascii);
    for (int sh = 0; sh < kShapes; ++sh)
      for (size_t size : {16u, 64u, 1000u})
        texts.push_back(shaped_text(f, static_cast<Shape>(sh), size));
    for (size_t size : {10u, 100u, 3000u})
      for (bool faulty : {false, true}) texts.push_back(make_text(rng, f, size, faulty));
    for (Bytes& body : texts) {
      body.resize(body.size() / f.width * f.width);
      const uint8_t* s = arena.place(body, f.width, body.size() % 7);
      const patlink::Scan r = path->check[f.family](s);
      const int after_check = upper_halves_in_use();
      const uint8_t* end = path->end[f.width == 2 ? 1 : 0](s);
      const int after_end = upper_halves_in_use();
      EXPECT_EQ(after_check, 0) << f.engine->name << " check, " << body.size() << " bytes, "
                                << (r.well_formed ? "well formed" : "malformed");
      EXPECT_EQ(after_end, 0) << f.engine->name << " end, " << (end - s) << " bytes";
      // The search hands the subject on to the engine, or to the rest:
      // clear at either.
      if (path->search[f.family] == nullptr) continue;
      static int at_rest;
      at_rest = -1;
      OnigRegion* region = onig_region_new();
      path->search[f.family](last_char_pattern(f), s, region,
                             [](OnigRegex, const OnigUChar*, OnigRegion*, patlink::Scan) {
                               at_rest = upper_halves_in_use();
                               return ONIG_MISMATCH;
                             });
      const int after_search = upper_halves_in_use();
      onig_region_free(region, 1);
      EXPECT_EQ(after_search, 0) << f.engine->name << " search, " << body.size() << " bytes";
      EXPECT_NE(at_rest, 1) << f.engine->name << " search's rest, " << body.size() << " bytes";
    }
  }
}
#endif

// UTF-8 strings that begin with a character and then `next` (a stray tail,
// a tail or ASCII), then `japanese` repeated `repeat` times, each after
// three copies of `lead`, at every start in a 64-byte span: a scan that
// took the bytes before a string for leads would accept the stray tail
// at the next vector's start, or refuse the ASCII byte there.
template <class Check>
void utf8_after_leads(Arena& arena, int repeat, Check check) {
  const Bytes japanese = {0xE6, 0x97, 0xA5, 0xE6, 0x9C, 0xAC, 0xE8, 0xAA, 0x9E, 0xE3, 0x81, 0xAE};
  for (uint8_t next : {0x80, 0xBF, 0x61}) {
    for (const Bytes& first : {Bytes{0xC3, 0xA9}, Bytes{0xE3, 0x81, 0x82}, Bytes{0xF0, 0x9F, 0x98, 0x80}}) {
      Bytes body = first;
      body.push_back(next);
      for (int i = 0; i < repeat; ++i) body.insert(body.end(), japanese.begin(), japanese.end());
      for (uint8_t lead : {0xC3, 0xE3, 0xF0, 0xF4}) {
        for (size_t offset = 3; offset < 67; ++offset) {
          uint8_t* s = arena.place(body, 1, offset);
          s[-1] = s[-2] = s[-3] = lead;
          check(s);
        }
      }
    }
  }
}

#if PATLINK_FIRST_ASCII
// The scans patlink_search() makes inline of short subjects: of those
// without the forms that need the full check, and of UTF-8 (first_utf8()).
// Where one answers, it answers as the engine's check does; it answers
// every such string whose terminator lies within five 16-byte vectors of
// the aligned one that holds its start, and no other. Every short string
// of class bytes at every offset, random text with and without faults, and
// strings at the edges of readable memory.
struct Plainness {
  ps::Plain kind;
  int width;
  // Whether the string's units up to the terminator are all of the kind
  // the inline scan takes.
  bool (*plain)(const uint8_t* s, size_t length);
  bool utf8;  // first_utf8(), whatever `kind`
};

bool ascii_bytes(const uint8_t* s, size_t length) {
  for (size_t i = 0; i < length; ++i)
    if (s[i] >= 0x80) return false;
  return true;
}
bool no_surrogates_le(const uint8_t* s, size_t length) {
  for (size_t i = 0; i < length; i += 2)
    if ((s[i + 1] & 0xF8) == 0xD8) return false;
  return true;
}
bool no_surrogates_be(const uint8_t* s, size_t length) {
  for (size_t i = 0; i < length; i += 2)
    if ((s[i] & 0xF8) == 0xD8) return false;
  return true;
}
bool any_units(const uint8_t*, size_t) { return true; }
// Bytes F5-FF, which stand alone, are left to the full check.
bool well_formed_utf8(const uint8_t* s, size_t length) {
  for (size_t i = 0; i < length; ++i)
    if (s[i] >= 0xF5) return false;
  return onigenc_is_valid_mbc_string(ONIG_ENCODING_UTF8, s, s + length) != 0;
}

PATLINK_SSE2 const uint8_t* first_plain(const Plainness& p, const uint8_t* s) {
  if (p.utf8) return ps::first_utf8(s);
  switch (p.kind) {
    case ps::kAsciiBytes: return ps::first_plain<ps::kAsciiBytes>(s);
    case ps::kUtf16LeBmp: return ps::first_plain<ps::kUtf16LeBmp>(s);
    case ps::kUtf16BeBmp: return ps::first_plain<ps::kUtf16BeBmp>(s);
    default: return ps::first_plain<ps::kUnits4>(s);
  }
}

std::string check_plain(const Plainness& p, OnigEncoding engine, const uint8_t* s) {
  const size_t length = unit_scan(s, p.width);
  const bool plain = p.plain(s, length);
  const size_t offset = reinterpret_cast<uintptr_t>(s) % 16;
  const uint8_t* expect = plain && offset + length < 80 ? s + length : nullptr;
  const uint8_t* got = first_plain(p, s);
  if (got == expect && (got == nullptr || engine == nullptr ||
                        onigenc_is_valid_mbc_string(engine, s, s + length) != 0))
    return "";
  return std::string("inline scan ") + (p.utf8 ? "utf8" : std::to_string(p.kind)) + ": expected " +
         (expect != nullptr ? std::to_string(length) : std::string("no answer")) + ", got " +
         (got != nullptr ? std::to_string(got - s) : std::string("no answer")) + " at offset " +
         std::to_string(offset) + ": " + hex(s, length + 4, 200);
}

TEST(ScanPaths, ShortSubjectsInline) {
  bool valgrind = false;
#if defined(HAVE_VALGRIND_H)
  valgrind = RUNNING_ON_VALGRIND != 0;
#endif
  if (valgrind) GTEST_SKIP() << "valgrind gets the exact path";
#if defined(__i386__)
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("sse2")) GTEST_SKIP() << "no SSE2";
#endif
  struct Case {
    Plainness p;
    OnigEncoding engine;  // for the check of its answers; null: nothing to check
    FamilyInfo family;    // the text made for it
  };
  std::vector<Case> cases;
  for (const FamilyInfo& f : kFamilies) {
    const Plainness p = f.width == 1 ? Plainness{ps::kAsciiBytes, 1, ascii_bytes, false}
                        : f.big_endian ? Plainness{ps::kUtf16BeBmp, 2, no_surrogates_be, false}
                                       : Plainness{ps::kUtf16LeBmp, 2, no_surrogates_le, false};
    cases.push_back(Case{p, f.engine, f});
    if (f.engine == ONIG_ENCODING_UTF8)
      cases.push_back(Case{Plainness{ps::kAsciiBytes, 1, well_formed_utf8, true}, f.engine, f});
  }
  // UTF-32 and the encodings of one-byte units without a check: text of
  // UTF-16's units, read as such.
  cases.push_back(Case{Plainness{ps::kUnits4, 4, any_units, false}, nullptr, kFamilies[1]});
  cases.push_back(Case{Plainness{ps::kAsciiBytes, 1, ascii_bytes, false}, ONIG_ENCODING_ISO_8859_1, kFamilies[3]});

  Arena arena(256);
  GuardedPages pages;
  for (const Case& c : cases) {
    Faults faults;
    const int w = c.p.width;
    // Every string of up to three class bytes (two units of them in
    // UTF-16), at every unit-aligned offset in two vectors.
    for (size_t n = 0; n <= 3; ++n) {
      size_t count = 1;
      for (size_t i = 0; i < n; ++i) count *= kClasses;
      for (size_t k = 0; k < count; ++k) {
        Bytes body(n);
        size_t rest = k;
        for (size_t i = 0; i < n; ++i, rest /= kClasses) body[i] = kClassBytes[rest % kClasses];
        body.resize(body.size() / static_cast<size_t>(w) * static_cast<size_t>(w));
        for (size_t offset = 0; offset < 32; offset += static_cast<size_t>(w))
          faults.add(check_plain(c.p, c.engine, arena.place(body, w, offset)));
      }
    }
    // Text of every length up to past five vectors, with and without
    // faults, in noise, and where readable memory ends or starts.
    Rng rng(static_cast<uint32_t>(c.p.kind * 31 + w + (c.p.utf8 ? 7 : 0)));
    for (size_t length = 0; length <= 100; ++length) {
      for (bool faulty : {false, true}) {
        Bytes body = make_text(rng, c.family, length, faulty);
        body.resize(length / static_cast<size_t>(w) * static_cast<size_t>(w));
        if (chance(rng, 2))  // often ASCII only, which the scan answers
          for (uint8_t& b : body) b = static_cast<uint8_t>(b & 0x7F);
        // No zero unit inside: the string is to end at its terminator.
        for (size_t i = 0; i < body.size(); i += static_cast<size_t>(w)) {
          bool zero = true;
          for (int u = 0; u < w; ++u) zero = zero && body[i + static_cast<size_t>(u)] == 0;
          if (zero) body[i] = 'z';
        }
        for (size_t offset = 0; offset < 16; offset += static_cast<size_t>(w))
          faults.add(check_plain(c.p, c.engine, arena.place_in_noise(rng, body, w, offset)));
        std::string bytes(body.begin(), body.end());
        bytes.append(static_cast<size_t>(w), '\0');
        faults.add(check_plain(c.p, c.engine, reinterpret_cast<const uint8_t*>(pages.at_end(bytes))));
        faults.add(check_plain(c.p, c.engine, reinterpret_cast<const uint8_t*>(pages.at_start(bytes))));
      }
    }
    if (c.p.utf8)
      utf8_after_leads(arena, 3, [&](const uint8_t* s) { faults.add(check_plain(c.p, c.engine, s)); });
  }
}
#endif

// Runs of lead bytes of every length, after a few ASCII bytes and before
// each class byte, at offsets that put the run's start and end at every
// place in a vector and across vectors: the vector paths take a run's
// parity for the characters' starts in it, and carry it from vector to
// vector. The terminator comes after one more byte, or right after the
// class byte, or right after the run: the short strings' pass over a
// word of bytes answers from the run's parity where the terminator
// falls, up to a word's end and just past it.
TEST(ScanPaths, LeadRunsOfEveryLength) {
  Arena arena(256);
  for (PathId id : paths()) {
    const Path& path = *patlink::scan::path(id);
    for (const FamilyInfo& f : kFamilies) {
      if (f.width != 1 || f.family == patlink::scan::kUtf8) continue;
      Faults faults;
      for (uint8_t lead : {0x81, 0x8E, 0xA1, 0xE0, 0xFE}) {
        for (size_t n = 0; n <= 70; ++n) {
          for (size_t prefix = 0; prefix <= 2; ++prefix) {
            // Each class byte with 'x' after it, then without; then none.
            for (size_t k = 0; k <= 2 * kClasses; ++k) {
              Bytes body(prefix, 'a');
              body.insert(body.end(), n, lead);
              if (k < 2 * kClasses) body.push_back(kClassBytes[k % kClasses]);
              if (k < kClasses) body.push_back('x');
              for (size_t offset : {0u, 1u, 14u, 15u, 16u, 31u, 32u, 63u})
                faults.add(check(path, f, arena.place(body, 1, offset)));
            }
          }
        }
      }
    }
  }
}

// Where a UTF-8 string's first vector holds only its first bytes, the
// bytes before the string count for nothing.
TEST(ScanPaths, Utf8LeadsBeforeTheStringCountForNothing) {
  Arena arena(256);
  const FamilyInfo* utf8 = nullptr;
  for (const FamilyInfo& f : kFamilies)
    if (f.family == patlink::scan::kUtf8) utf8 = &f;
  ASSERT_NE(utf8, nullptr);
  for (PathId id : paths()) {
    const Path& path = *patlink::scan::path(id);
    Faults faults;
    utf8_after_leads(arena, 6, [&](const uint8_t* s) { faults.add(check(path, *utf8, s)); });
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
            const uint8_t* s = arena.place(body, width, offset + skew);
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

// The library's encoding table: a family exactly where characters vary in
// width, and the family the differential tests hold that encoding's engine
// check to; the search path's lookup and the index by code agree with it.
TEST(ScanPaths, EncodingRowsAndFamilies) {
  namespace ps = patlink::scan;
  for (const patlink::EncodingRow& row : patlink::kRows) {
    ps::Family expect = ps::kFamilies;
    for (const FamilyInfo& f : kFamilies)
      if (f.engine == row.engine) expect = f.family;
    EXPECT_EQ(row.family, expect) << "code " << row.code;
    if (row.engine == nullptr) continue;
    EXPECT_EQ(row.family != ps::kFamilies, ONIGENC_MBC_MINLEN(row.engine) != ONIGENC_MBC_MAXLEN(row.engine))
        << row.engine->name;
    EXPECT_EQ(ps::family(row.engine), row.family) << row.engine->name;
    EXPECT_EQ(ps::family_of_code(row.code), row.family) << row.engine->name;
    EXPECT_EQ(patlink::encoding_of(row.code), row.engine);
  }
  // Every search finds its check through the dispatch's slots: each
  // encoding with a family has one of its own there, holding the chosen
  // path's check for the family, and no other encoding finds one.
  const ps::Dispatch& d = ps::dispatcher();
  EXPECT_EQ(d.path.load(), &ps::chosen());
  for (const patlink::EncodingRow& row : patlink::kRows) {
    if (row.engine == nullptr) continue;
    EXPECT_EQ(ps::dispatched(d, row.engine), row.family != ps::kFamilies ? ps::chosen().check[row.family] : nullptr)
        << row.engine->name;
  }
  EXPECT_EQ(patlink::encoding_of(-1), nullptr);
  EXPECT_EQ(patlink::encoding_of(static_cast<int32_t>(patlink::kEncodingCount)), nullptr);
  EXPECT_EQ(ps::family_of_code(-1), ps::kFamilies);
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
