// Where the library takes a string to end. On well-formed strings that is
// exactly where the engine's own onigenc_str_bytelen_null() says, in every
// encoding; on strings whose last character is cut short the engine's
// function steps over the terminator, the library does not. Strings are
// placed right before an inaccessible page, so a read past the terminator
// faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "guarded.h"
#include "support.h"

using support::in;
using support::Pattern;
using support::Region;
using support::text;
using support::z;

namespace {

bool zero_unit(const std::string& s, size_t at, size_t width) {
  for (size_t i = 0; i < width; ++i)
    if (s[at + i] != 0) return false;
  return true;
}

int engine_length(OnigEncoding enc, const std::string& terminated) {
  return api().onigenc_str_bytelen_null(enc,
                                        reinterpret_cast<const OnigUChar*>(terminated.data()));
}

// Characters that the engine itself takes as one well-formed character of
// `enc`: every one of one unit and of two bytes, samples of the longer
// forms, and every such character again with one of its later units set to
// zero, in case the engine accepts that.
std::vector<std::string> characters(OnigEncoding enc, std::mt19937& rng) {
  const size_t width = static_cast<size_t>(ONIGENC_MBC_MINLEN(enc));
  const size_t longest = static_cast<size_t>(ONIGENC_MBC_MAXLEN(enc));
  std::set<std::string> found;
  auto accept = [&](const std::string& c) {
    if (c.size() == width && zero_unit(c, 0, width)) return;  // the terminator
    unsigned char buf[8] = {0};
    memcpy(buf, c.data(), c.size());
    if (static_cast<size_t>(ONIGENC_MBC_ENC_LEN(enc, buf)) != c.size()) return;
    if (support::well_formed(enc, c)) found.insert(c);
  };
  auto byte = [](unsigned v) { return static_cast<char>(v & 0xFF); };
  std::uniform_int_distribution<unsigned> any(0, 255), kind(0, 7);
  // Trail bytes of every legacy multibyte form, and UTF-8 continuations.
  auto trail = [&]() -> char {
    switch (kind(rng)) {
      case 0: case 1: return byte(any(rng));
      case 2: case 3: return byte(0x80 + any(rng) % 0x40);
      case 4: case 5: return byte(0xA1 + any(rng) % 0x5E);
      case 6: return byte(0x30 + any(rng) % 10);
      default: return byte(0x81 + any(rng) % 0x7E);
    }
  };

  if (width == 1) {
    for (unsigned b = 0; b < 256; ++b) accept(std::string(1, byte(b)));
    for (unsigned u = 0; u < 65536; ++u) accept({byte(u >> 8), byte(u)});
    for (size_t length = 3; length <= longest; ++length)
      for (unsigned lead = 0x80; lead < 256; ++lead)
        for (int i = 0; i < 2048; ++i) {
          std::string c(1, byte(lead));
          while (c.size() < length) c += trail();
          accept(c);
        }
  } else if (width == 2) {
    const bool big = reinterpret_cast<const char*>(enc->name) == std::string("UTF-16BE");
    auto unit = [&](unsigned u) {
      return big ? std::string{byte(u >> 8), byte(u)} : std::string{byte(u), byte(u >> 8)};
    };
    for (unsigned u = 0; u < 65536; ++u) accept(unit(u));
    std::uniform_int_distribution<unsigned> any16(0, 0xFFFF), half(0, 0x3FF);
    for (int i = 0; i < 65536; ++i) {
      const unsigned high = (i & 1) ? 0xD800 + half(rng) : any16(rng);
      const unsigned low = (i & 2) ? 0xDC00 + half(rng) : any16(rng);
      accept(unit(high) + unit(low));
    }
  } else {
    const bool big = reinterpret_cast<const char*>(enc->name) == std::string("UTF-32BE");
    std::uniform_int_distribution<uint32_t> value(0, 0x10FFFF), whole(0, 0xFFFFFFFFu);
    for (int i = 0; i < 65536; ++i) {
      uint32_t v = (i % 4 == 3) ? whole(rng) : value(rng);
      if (i % 4 == 1) v &= 0x00FF00FFu;  // zero bytes inside
      if (i % 4 == 2) v &= 0x0000FF00u;
      std::string c;
      for (int k = 0; k < 4; ++k) c += byte(big ? v >> (24 - 8 * k) : v >> (8 * k));
      accept(c);
    }
  }

  std::vector<std::string> multi;
  for (const std::string& c : found)
    if (c.size() > width) multi.push_back(c);
  for (const std::string& c : multi)
    for (size_t at = width; at < c.size(); at += width) {
      std::string zeroed = c;
      for (size_t i = 0; i < width; ++i) zeroed[at + i] = 0;
      accept(zeroed);
    }
  return std::vector<std::string>(found.begin(), found.end());
}

// Well-formed strings of every encoding, made of the characters above in
// random order: the library measures both a subject (searched for \z) and
// a pattern (compiled literally and matched against the same bytes) to
// exactly the engine's length.
TEST(Measure, EqualsTheEngineMeasureOnWellFormedStrings) {
  const Api& a = api();
  std::mt19937 rng(7);
  Region region;
  for (const support::EncodingRow& row : support::encodings()) {
    SCOPED_TRACE(row.name);
    const OnigEncoding enc = support::encoding(row.code);
    std::vector<std::string> chars = characters(enc, rng);
    ASSERT_GT(chars.size(), 100u);
    std::shuffle(chars.begin(), chars.end(), rng);

    Pattern end_anchor(text(row.code, "\\z"), 0, row.code);
    ASSERT_TRUE(end_anchor);
    size_t strings = 0, patterns = 0;
    for (size_t first = 0; first < chars.size(); first += 200) {
      std::string s;
      for (size_t i = first; i < std::min(first + 200, chars.size()); ++i) s += chars[i];
      const std::string terminated = z(row.code, s);
      const int length = engine_length(enc, terminated);
      ASSERT_EQ(length, static_cast<int>(s.size())) << support::hex(s);
      ++strings;

      EXPECT_EQ(a.patlink_search(end_anchor.get(), terminated.data(), 0, region.get()), length)
          << support::hex(s);

      std::string message;
      const int engine_says = support::engine().compile(s, static_cast<size_t>(length), 0, enc,
                                                        Api::syntax("OnigSyntaxASIS"), &message);
      Pattern literal(terminated, 0, row.code, 0);
      ASSERT_EQ(literal.get() != nullptr, engine_says == 0) << support::hex(s);
      if (!literal) {
        EXPECT_EQ(literal.error(), message);
        continue;
      }
      ++patterns;
      ASSERT_EQ(a.patlink_search(literal.get(), terminated.data(), 0, region.get()), 0)
          << support::hex(s);
      EXPECT_EQ(region->end[0], length) << "the pattern was cut short: " << support::hex(s);
    }
    EXPECT_GT(patterns, strings / 2);
  }
}

// A string that ends right before an inaccessible page: its terminator is
// the last thing readable.
struct Placed {
  std::string bytes;  // without terminator
  bool well_formed;
};

std::vector<Placed> page_end_cases(int32_t code) {
  const OnigEncoding enc = support::encoding(code);
  const size_t width = static_cast<size_t>(support::row(code).min_width);
  std::vector<Placed> cases = {{"", true}, {in(code, "a"), true}, {in(code, "ab"), true}};
  for (const std::string& c : support::samples(code)) {
    cases.push_back({c, true});
    cases.push_back({in(code, "a") + c, true});
    // The last character missing its later units.
    for (size_t cut = width; cut < c.size(); cut += width) {
      cases.push_back({c.substr(0, cut), false});
      cases.push_back({in(code, "a") + c.substr(0, cut), false});
    }
  }
  for (Placed& p : cases) p.well_formed = support::well_formed(enc, p.bytes);
  return cases;
}

TEST(Measure, PatternsEndingAtAnInaccessiblePage) {
  GuardedPages pages;
  size_t cut_short = 0;
  for (const support::EncodingRow& row : support::encodings()) {
    SCOPED_TRACE(row.name);
    const OnigEncoding enc = support::encoding(row.code);
    for (const Placed& c : page_end_cases(row.code)) {
      std::string message;
      const int engine_says = support::engine().compile(
          c.bytes, c.bytes.size(), 0, enc, Api::syntax("OnigSyntaxRuby"), &message);
      char error[PATLINK_ERROR_BUFFER_SIZE];
      patlink_pattern* p =
          api().patlink_new(pages.at_end(z(row.code, c.bytes)), 0, row.code, 9, error);
      EXPECT_EQ(p != nullptr, engine_says == 0) << support::hex(c.bytes);
      if (p == nullptr) {
        EXPECT_EQ(std::string(error), message) << support::hex(c.bytes);
      }
      if (!c.well_formed) {
        ++cut_short;
        EXPECT_EQ(p, nullptr) << support::hex(c.bytes);
      }
      api().patlink_free(p);
    }
  }
  EXPECT_GT(cut_short, 20u);
}

TEST(Measure, SubjectsEndingAtAnInaccessiblePage) {
  GuardedPages pages;
  Region region;
  for (const support::EncodingRow& row : support::encodings()) {
    SCOPED_TRACE(row.name);
    const OnigEncoding enc = support::encoding(row.code);
    Pattern end_anchor(text(row.code, "\\z"), 0, row.code);
    Pattern boundary(text(row.code, "\\W\\B"), 0, row.code);
    Pattern any(text(row.code, "\\X"), 0, row.code);
    ASSERT_TRUE(end_anchor && boundary && any);
    for (const Placed& c : page_end_cases(row.code)) {
      const std::string terminated = z(row.code, c.bytes);
      const int want = c.well_formed ? static_cast<int>(c.bytes.size()) : PATLINK_INVALID_STRING;
      EXPECT_EQ(api().patlink_search(end_anchor.get(), pages.at_end(terminated), 0, region.get()),
                want)
          << support::hex(c.bytes);
      for (const Pattern* p : {&boundary, &any}) {
        const int got = api().patlink_search(p->get(), pages.at_end(terminated), 0, region.get());
        if (c.well_formed) {
          EXPECT_GE(got, -1) << support::hex(c.bytes);
          if (got >= 0) {
            EXPECT_LE(region->end[0], static_cast<int>(c.bytes.size()));
          }
        } else {
          EXPECT_EQ(got, PATLINK_INVALID_STRING) << support::hex(c.bytes);
        }
      }
      if (!c.well_formed) {
        // What the page guards against: the engine's own measure steps over
        // the terminator of every one of these.
        std::string padded = terminated + "\x01\x01\x01\x01" + std::string(8, '\0');
        EXPECT_GT(engine_length(enc, padded), static_cast<int>(c.bytes.size()))
            << support::hex(c.bytes);
      }
    }
  }
}

}  // namespace
