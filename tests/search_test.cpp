// Searching: start offsets, the region record, subjects with zero bytes
// inside characters, options stored at compilation, and the subjects and
// starts the engine cannot be given safely (malformed subjects, starts
// inside a character).
#include <gtest/gtest.h>

#include <limits.h>

#include <memory>
#include <random>

#include "guarded.h"
#include "support.h"

using support::in;
using support::Pattern;
using support::Region;
using support::text;
using support::z;

namespace {

TEST(Search, StartOffsets) {
  Pattern p("a", 0, 0);
  ASSERT_TRUE(p);
  GuardedPages pages;
  const char* subject = pages.at_end(std::string("xaxa", 5));
  const struct {
    int start, expected;
  } cases[] = {{0, 1}, {1, 1}, {2, 3}, {3, 3}, {4, -1}, {5, -1}, {-1, -1},
               {INT_MAX, -1}, {INT_MIN, -1}};
  Region region;
  for (const auto& c : cases) {
    EXPECT_EQ(api().patlink_search(p.get(), subject, c.start, region.get()), c.expected)
        << "from " << c.start;
    EXPECT_EQ(api().patlink_search(p.get(), subject, c.start, nullptr), c.expected)
        << "from " << c.start << " without a region";
  }
}

TEST(Search, RegionAfterMatchAndMismatch) {
  Pattern p("(a)|(b)(c)?", 0, 17);
  ASSERT_TRUE(p);
  ASSERT_EQ(api().patlink_number_of_captures(p.get()), 3);
  Region region;
  ASSERT_EQ(api().patlink_search(p.get(), "xxb", 0, region.get()), 2);
  ASSERT_EQ(region->num_regs, 4);
  const int beg[] = {2, -1, 2, -1}, end[] = {3, -1, 3, -1};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(region->beg[i], beg[i]) << "group " << i;
    EXPECT_EQ(region->end[i], end[i]) << "group " << i;
  }

  ASSERT_EQ(api().patlink_search(p.get(), "xyz", 0, region.get()), -1);
  ASSERT_EQ(region->num_regs, 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(region->beg[i], -1) << "group " << i;
    EXPECT_EQ(region->end[i], -1) << "group " << i;
  }

  // The same record shrinks to another pattern's groups.
  Pattern plain("y", 0, 17);
  ASSERT_EQ(api().patlink_search(plain.get(), "xyz", 0, region.get()), 1);
  EXPECT_EQ(region->num_regs, 1);
  EXPECT_EQ(region->beg[0], 1);
  EXPECT_EQ(region->end[0], 2);
}

// Searches answered without the engine (a start outside the subject, a
// malformed subject, a start inside a character) leave the region as a
// mismatch does, never with the offsets of an earlier match.
TEST(Search, RegionAfterSearchesRefusedBeforeTheEngine) {
  Pattern p(text(17, "(a)(\xC3\xA9)?"), 0, 17);
  ASSERT_TRUE(p);
  const struct {
    const char* subject;
    int start;
    int expected;
  } cases[] = {
      {"xa", 3, -1},
      {"xa", -1, -1},
      {"xa\xE3", 0, PATLINK_INVALID_STRING},
      {"xa\xC3\xA9", 3, PATLINK_INVALID_ARGUMENT},
  };
  for (const auto& c : cases) {
    Region region;
    ASSERT_EQ(api().patlink_search(p.get(), "xa\xC3\xA9", 0, region.get()), 1);
    ASSERT_EQ(api().patlink_search(p.get(), c.subject, c.start, region.get()), c.expected)
        << support::hex(c.subject) << " from " << c.start;
    ASSERT_EQ(region->num_regs, 3);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(region->beg[i], -1) << support::hex(c.subject) << " from " << c.start;
      EXPECT_EQ(region->end[i], -1) << support::hex(c.subject) << " from " << c.start;
    }
  }
  // A region that has not been used yet gets its entries as well.
  Region fresh;
  EXPECT_EQ(api().patlink_search(p.get(), "xa", 7, fresh.get()), -1);
  EXPECT_EQ(fresh->num_regs, 3);
}

TEST(Search, RegionFreedWithoutItselfStaysUsable) {
  const Api& a = api();
  Pattern p("(b+)", 0, 17);
  patlink_region* region = a.patlink_region_new();
  ASSERT_NE(region, nullptr);
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(a.patlink_search(p.get(), "abbc", 0, region), 1);
    ASSERT_EQ(region->num_regs, 2);
    EXPECT_EQ(region->beg[1], 1);
    EXPECT_EQ(region->end[1], 3);
    a.patlink_region_free(region, 0);
    EXPECT_EQ(region->allocated, 0);
  }
  a.patlink_region_free(region, 0);  // twice in a row is harmless
  a.patlink_region_free(region, 1);
  a.patlink_region_free(nullptr, 0);
  a.patlink_region_free(nullptr, 1);
  a.patlink_free(nullptr);
}

// Only a whole unit of zero bytes at a unit boundary ends a UTF-16 or
// UTF-32 string; zero bytes inside characters and zero pairs straddling
// two characters do not. Host pointers need not be aligned.
TEST(Search, WideSubjectsWithZeroBytesInsideCharacters) {
  auto b = [](const char* s, size_t n) { return std::string(s, n); };
  const struct {
    int32_t code;
    std::string pattern;  // without terminator
    std::string subject;  // without terminator
    int expected;
  } cases[] = {
      // 'A' U+0100 'a': 41 00 | 00 01 | 61 00, with 00 00 at offset 1
      {19, in(19, "a"), b("\x41\x00\x00\x01\x61\x00", 6), 4},
      {19, b("\x00\x01", 2), b("\x41\x00\x00\x01\x61\x00", 6), 2},
      {19, in(19, "\\z"), b("\x41\x00\x00\x01\x61\x00", 6), 6},
      {19, in(19, "\\z"), b("\x00\x01\x00\x01", 4), 4},
      {19, b("\x00\x01", 2) + in(19, "a"), b("\x00\x01\x00\x01\x61\x00", 6), 2},
      // U+0100 'A' U+0100 in big-endian order: 01 00 | 00 41 | 01 00
      {18, in(18, "A"), b("\x01\x00\x00\x41\x01\x00", 6), 2},
      {18, in(18, "\\z"), b("\x01\x00\x00\x41\x01\x00", 6), 6},
      {18, in(18, "\\z"), b("\xD8\x00\xDC\x00\x01\x00", 6), 6},
      // 'A' U+10000 'a' in UTF-32LE: three zero bytes straddle the units
      {21, in(21, "a"), b("\x41\x00\x00\x00\x00\x00\x01\x00\x61\x00\x00\x00", 12), 8},
      {21, in(21, "\\z"), b("\x41\x00\x00\x00\x00\x00\x01\x00\x61\x00\x00\x00", 12), 12},
      {20, in(20, "\\z"), b("\x00\x00\x01\x00\x00\x00\x00\x41", 8), 8},
  };
  for (const auto& c : cases) {
    Pattern p(z(c.code, c.pattern), 0, c.code);
    ASSERT_TRUE(p) << support::hex(c.pattern) << ": " << p.error();
    for (size_t misalign = 0; misalign < 4; ++misalign) {
      std::string storage(misalign, '\x7F');
      storage += z(c.code, c.subject);
      EXPECT_EQ(api().patlink_search(p.get(), storage.data() + misalign, 0, nullptr), c.expected)
          << support::row(c.code).name << " " << support::hex(c.pattern) << " in "
          << support::hex(c.subject) << ", misaligned by " << misalign;
    }
  }
}

TEST(Search, OptionsStoredAtCompilationApply) {
  const struct {
    const char* pattern;
    uint32_t options;
    const char* subject;
    int expected;
  } cases[] = {
      {"a", 0, "xA", -1},
      {"a", ONIG_OPTION_IGNORECASE, "xA", 1},
      {"\xC3\xA9", ONIG_OPTION_IGNORECASE, "x\xC3\x89", 1},
      {"^a", 0, "a", 0},
      {"^a", ONIG_OPTION_NOTBOL, "a", -1},
      {"^a", ONIG_OPTION_NOTBOL, "b\na", 2},
      {"a$", 0, "a", 0},
      {"a$", ONIG_OPTION_NOTEOL, "a", -1},
      {"a$", ONIG_OPTION_NOTEOL, "a\nb", 0},
      {"a.b", 0, "a\nb", -1},
      {"a.b", ONIG_OPTION_MULTILINE, "a\nb", 0},
  };
  for (const auto& c : cases) {
    Pattern p(c.pattern, c.options, 17);
    ASSERT_TRUE(p) << c.pattern << ": " << p.error();
    EXPECT_EQ(api().patlink_search(p.get(), c.subject, 0, nullptr), c.expected)
        << c.pattern << " with options " << std::hex << c.options;
  }
  // In a wide encoding as well.
  Pattern wide(text(19, "^a"), ONIG_OPTION_IGNORECASE | ONIG_OPTION_NOTBOL, 19);
  ASSERT_TRUE(wide);
  EXPECT_EQ(api().patlink_search(wide.get(), text(19, "A\nA").data(), 0, nullptr), 4);
}

// Subjects on which the engine, left alone, reads past the end or reports
// offsets past it. Each lies in an exactly sized buffer that ends at an
// inaccessible page.
TEST(MalformedSubjects, KnownFaultingCasesAreRefused) {
  auto b = [](const char* s, size_t n) { return std::string(s, n); };
  const struct {
    int32_t code;
    const char* pattern;  // ASCII, spelled in the encoding
    std::string subject;  // without terminator
  } cases[] = {
      {31, "a", "\x81"},
      {17, "\\W\\B", "\xD7"},
      {17, "[^a]\\B", "\xE3"},
      {17, "\\W", "\xD7"},
      {22, "\\W\\B", "\xA4"},
      {26, "\\W\\B", "\x81"},
      {30, "\\W\\B", "\xA4"},
      {24, "\\W\\B", "\xB0"},
      {25, "\\W\\B", "\xB0"},
      {23, "\\W\\B", "\x8E"},
      {19, "\\W", b("\x00\xD8", 2)},
      {18, "\\X", b("\x00\x61\xD8\x00", 4)},
      // and malformed characters before the end
      {17, "b", "a\xE3" "b"},
      {17, "b", "\x80" "b"},
      {17, "b", "\xF0\x9F\x98" "b"},
      {19, "b", b("\x00\xDC\x62\x00", 4)},
      {18, "b", b("\xD8\x3D\x00\x62", 4)},
      {22, "b", "\xA4" "b"},
      {31, "b", "\x81\x30" "b"},
  };
  GuardedPages pages;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(support::row(c.code).name) + " " + c.pattern + " on " +
                 support::hex(c.subject));
    ASSERT_FALSE(support::well_formed(support::encoding(c.code), c.subject));
    Pattern p(text(c.code, c.pattern), 0, c.code);
    ASSERT_TRUE(p) << p.error();
    Region region;
    EXPECT_EQ(api().patlink_search(p.get(), pages.at_end(z(c.code, c.subject)), 0, region.get()),
              PATLINK_INVALID_STRING);
    EXPECT_EQ(api().patlink_search(p.get(), pages.at_start(z(c.code, c.subject)), 0, nullptr),
              PATLINK_INVALID_STRING);
  }
  EXPECT_EQ(api().message(PATLINK_INVALID_STRING), api().message(ONIGERR_INVALID_WIDE_CHAR_VALUE));
}

// Random and exhaustive short subjects in every encoding whose characters
// vary in width: the library refuses exactly those that the engine's own
// check calls malformed, and on the others answers as the engine does,
// with every offset inside the subject.
TEST(MalformedSubjects, RefusedExactlyWhenTheEngineCheckFails) {
  const Api& a = api();
  const support::Engine& e = support::engine();
  std::mt19937 rng(20240601);
  GuardedPages pages;
  const char* patterns[] = {"\\W\\B", "[^a]\\B", "\\X", ".", "\\W"};
  // Bytes that make and break characters: leads, trails, surrogate
  // halves, the GB18030 digit range, ASCII.
  const unsigned char alphabet[] = {0x00, 0x30, 0x39, 0x40, 0x41, 0x5C, 0x61, 0x7E, 0x7F,
                                    0x80, 0x81, 0x8E, 0x8F, 0xA1, 0xA4, 0xB0, 0xBF, 0xC0,
                                    0xC3, 0xD7, 0xD8, 0xDB, 0xDC, 0xDF, 0xE0, 0xE3, 0xED,
                                    0xEF, 0xF0, 0xF4, 0xF5, 0xFE, 0xFF};
  for (int32_t code : support::varying_width_codes()) {
    SCOPED_TRACE(support::row(code).name);
    const OnigEncoding enc = support::encoding(code);
    const size_t width = static_cast<size_t>(support::row(code).min_width);
    std::vector<std::unique_ptr<Pattern>> compiled;
    for (const char* p : patterns) {
      compiled.emplace_back(new Pattern(text(code, p), ONIG_OPTION_MULTILINE, code));
      ASSERT_TRUE(*compiled.back()) << p;
    }
    OnigRegion* engine_region = e.onig_region_new();
    Region region;
    size_t refused = 0, searched = 0;

    auto check = [&](const std::string& subject, size_t n) {
      if (::testing::Test::HasFatalFailure()) return;  // one report is enough
      // A zero unit inside would just end the string earlier.
      for (size_t i = 0; i + width <= subject.size(); i += width)
        if (subject.compare(i, width, std::string(width, '\0')) == 0) return;
      const Pattern& p = *compiled[n % compiled.size()];
      const std::string terminated = z(code, subject);
      const char* placed = (n & 1) ? pages.at_start(terminated) : pages.at_end(terminated);
      const int got = a.patlink_search(p.get(), placed, 0, region.get());
      if (!support::well_formed(enc, subject)) {
        ++refused;
        ASSERT_EQ(got, PATLINK_INVALID_STRING) << support::hex(subject);
        return;
      }
      ++searched;
      const OnigUChar* s = reinterpret_cast<const OnigUChar*>(placed);
      const OnigUChar* end = s + subject.size();
      const int want = e.onig_search(re(p.get()), s, end, s, end, engine_region,
                                     a.onig_get_options(re(p.get())));
      ASSERT_EQ(got, want) << patterns[n % compiled.size()] << " on " << support::hex(subject);
      if (got >= 0) {
        for (int i = 0; i < region->num_regs; ++i) {
          ASSERT_LE(region->beg[i], region->end[i]);
          ASSERT_LE(region->end[i], static_cast<int>(subject.size()))
              << "an offset past the end of " << support::hex(subject);
        }
      }
    };

    size_t n = 0;
    // Every subject of one or two bytes (of one unit in UTF-16).
    if (width == 1)
      for (unsigned u = 0; u < 256; ++u) check(std::string(1, static_cast<char>(u)), n++);
    for (unsigned u = 0; u < 65536; ++u)
      check({static_cast<char>(u >> 8), static_cast<char>(u & 0xFF)}, n++);
    // Longer ones from the alphabet, in whole units.
    std::uniform_int_distribution<size_t> units(width == 1 ? 3 : 2, width == 1 ? 9 : 5);
    std::uniform_int_distribution<size_t> pick(0, sizeof alphabet - 1);
    for (int i = 0; i < 30000; ++i) {
      std::string s;
      for (size_t k = units(rng) * width; k > 0; --k) s += static_cast<char>(alphabet[pick(rng)]);
      check(s, n++);
    }
    e.onig_region_free(engine_region, 1);
    EXPECT_GT(refused, 1000u);
    EXPECT_GT(searched, 1000u);
  }
}

// A start inside a character would set the engine walking misaligned.
TEST(StartsInsideCharacters, KnownFaultingCaseIsRefused) {
  Pattern p(text(19, "\\W\\B"), 0, 19);
  ASSERT_TRUE(p);
  GuardedPages pages;
  const char* subject = pages.at_end(text(19, "x a"));
  for (int start : {1, 3, 5})
    EXPECT_EQ(api().patlink_search(p.get(), subject, start, nullptr), PATLINK_INVALID_ARGUMENT)
        << "from " << start;
  EXPECT_EQ(api().patlink_search(p.get(), subject, 6, nullptr), -1) << "from the end";
  EXPECT_EQ(api().message(PATLINK_INVALID_ARGUMENT), api().message(ONIGERR_INVALID_ARGUMENT));
}

// Every start into a string made of every sample character of every
// encoding: a character start finds the character there (or nothing, at
// the end), any other start is refused. Also in pieces of the string of at
// most 40 bytes, which patlink_search() measures and checks inline where
// it can.
TEST(StartsInsideCharacters, EveryStartInEveryEncoding) {
  GuardedPages pages;
  Region region;
  for (const support::EncodingRow& row : support::encodings()) {
    SCOPED_TRACE(row.name);
    const OnigEncoding enc = support::encoding(row.code);
    std::vector<std::string> chars{in(row.code, "a")};
    for (const std::string& c : support::samples(row.code)) {
      ASSERT_TRUE(support::well_formed(enc, c)) << support::hex(c);
      ASSERT_EQ(static_cast<size_t>(ONIGENC_MBC_ENC_LEN(
                    enc, reinterpret_cast<const OnigUChar*>(c.data()))),
                c.size())
          << support::hex(c);
      chars.push_back(c);
      chars.push_back(in(row.code, "b"));
    }
    std::vector<std::string> subjects{""};
    for (const std::string& c : chars) subjects[0] += c;
    std::string piece;
    for (const std::string& c : chars) {
      if (piece.size() + c.size() > 40) subjects.push_back(piece), piece.clear();
      piece += c;
    }
    subjects.push_back(piece);

    Pattern p(text(row.code, "."), ONIG_OPTION_MULTILINE, row.code);
    ASSERT_TRUE(p);
    for (const std::string& subject : subjects) {
      std::vector<bool> starts(subject.size() + 1, false);
      for (size_t at = 0; at < subject.size();) {
        starts[at] = true;
        at += static_cast<size_t>(
            ONIGENC_MBC_ENC_LEN(enc, reinterpret_cast<const OnigUChar*>(subject.data() + at)));
      }
      starts[subject.size()] = true;
      const char* placed = pages.at_end(z(row.code, subject));
      for (size_t start = 0; start <= subject.size(); ++start) {
        const int got = api().patlink_search(p.get(), placed, static_cast<int>(start), region.get());
        if (!starts[start]) {
          EXPECT_EQ(got, PATLINK_INVALID_ARGUMENT) << "from " << start << " in " << support::hex(subject);
        } else if (start == subject.size()) {
          EXPECT_EQ(got, -1) << "from the end";
        } else {
          size_t next = start + 1;
          while (!starts[next]) ++next;
          EXPECT_EQ(got, static_cast<int>(start)) << "in " << support::hex(subject);
          EXPECT_EQ(region->end[0], static_cast<int>(next)) << "from " << start;
        }
      }
      // A start equal to the length is legal in every encoding.
      Pattern at_end(text(row.code, "\\z"), 0, row.code);
      EXPECT_EQ(api().patlink_search(at_end.get(), placed, static_cast<int>(subject.size()), nullptr),
                static_cast<int>(subject.size()));
    }
  }
}

}  // namespace
