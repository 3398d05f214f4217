// Subjects checked once (patlink_subject_new) against patlink_search() and
// the engine on the same bytes: the same results and regions in every
// encoding from every start, malformed subjects, explicit lengths with zero
// units inside; and what the object itself promises (its own copy, its
// refusals, shared use from several threads). Also the record that
// patlink_region_free(r, 0) leaves behind.
#include <gtest/gtest.h>

#include <limits.h>

#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "guarded.h"
#include "support.h"

using support::hex;
using support::in;
using support::Pattern;
using support::Region;
using support::text;
using support::z;

namespace {

struct SubjectDeleter {
  void operator()(patlink_subject* s) const { api().patlink_subject_free(s); }
};
typedef std::unique_ptr<patlink_subject, SubjectDeleter> Subject;

Subject make(const std::string& bytes, int32_t length, int32_t code) {
  return Subject(api().patlink_subject_new(bytes.data(), length, code));
}

// One search's answer: the result and the region it left.
struct Answer {
  int result;
  std::vector<int> beg, end;
};

Answer read(int result, const patlink_region* r) {
  Answer a{result, {}, {}};
  for (int i = 0; i < r->num_regs; ++i) {
    a.beg.push_back(r->beg[i]);
    a.end.push_back(r->end[i]);
  }
  return a;
}

bool operator==(const Answer& a, const Answer& b) {
  return a.result == b.result && a.beg == b.beg && a.end == b.end;
}

std::ostream& operator<<(std::ostream& os, const Answer& a) {
  os << a.result << " [";
  for (size_t i = 0; i < a.beg.size(); ++i) os << " " << a.beg[i] << "-" << a.end[i];
  return os << " ]";
}

// What the library must answer for `bytes` (any bytes, zero units
// included) by the rules of patlink_search(), worked out with the engine's
// own check, character lengths and search.
Answer expected(patlink_pattern* p, OnigEncoding enc, const std::string& bytes, int start) {
  const size_t groups = static_cast<size_t>(api().patlink_number_of_captures(p) + 1);
  Answer refused{0, std::vector<int>(groups, -1), std::vector<int>(groups, -1)};
  const OnigUChar* s = reinterpret_cast<const OnigUChar*>(bytes.data());
  const size_t n = bytes.size();
  const size_t width = static_cast<size_t>(ONIGENC_MBC_MINLEN(enc));
  if (start < 0 || static_cast<size_t>(start) > n) return refused.result = -1, refused;
  if (n % width != 0 || !api().onigenc_is_valid_mbc_string(enc, s, s + n))
    return refused.result = -400, refused;
  size_t at = 0;
  while (at < static_cast<size_t>(start))
    at += static_cast<size_t>(ONIGENC_MBC_ENC_LEN(enc, s + at));
  if (at != static_cast<size_t>(start)) return refused.result = -30, refused;
  OnigRegion* r = support::engine().onig_region_new();
  const int result =
      support::engine().onig_search(re(p), s, s + n, s + start, s + n, r, ONIG_OPTION_NONE);
  Answer a = read(result, reinterpret_cast<patlink_region*>(r));
  support::engine().onig_region_free(r, 1);
  if (result == ONIG_MISMATCH) return refused.result = -1, refused;
  return a;
}

// Subjects of up to a few characters in the encoding of `code`, drawn from
// its awkward characters, ASCII, and broken pieces of them (characters cut
// short, lone trail bytes), with zero units inside some of them.
std::vector<std::string> subjects(int32_t code, std::mt19937* rng) {
  const size_t width = static_cast<size_t>(support::row(code).min_width);
  const std::string zero(width, '\0');
  std::vector<std::string> whole = support::samples(code);
  whole.push_back(in(code, "a"));
  whole.push_back(in(code, "\n"));
  whole.push_back(zero);
  std::vector<std::string> pieces = whole;
  for (const std::string& s : whole)
    if (s.size() > 1) {
      pieces.push_back(s.substr(0, 1));
      pieces.push_back(s.substr(s.size() - 1));
      pieces.push_back(s.substr(1));
    }
  std::vector<std::string> out = {""};
  for (const std::string& s : pieces) out.push_back(s);
  for (int i = 0; i < 300; ++i) {
    // Mostly whole characters, so that most subjects are well formed.
    const std::vector<std::string>& from = (*rng)() % 3 != 0 ? whole : pieces;
    std::string s;
    const int count = 1 + static_cast<int>((*rng)() % 6);
    for (int k = 0; k < count; ++k) s += from[(*rng)() % from.size()];
    out.push_back(s);
  }
  return out;
}

// Whether `bytes` holds a zero unit at unit alignment: such bytes cannot be
// handed to patlink_search() whole.
bool has_zero_unit(int32_t code, const std::string& bytes) {
  const size_t width = static_cast<size_t>(support::row(code).min_width);
  for (size_t i = 0; i + width <= bytes.size(); i += width)
    if (bytes.compare(i, width, std::string(width, '\0')) == 0) return true;
  return false;
}

const char* const kPatterns[] = {"(.)(.)?", "\\G(.)", "a|$"};

// Every encoding, every start from -1 to past the end: with the length
// given, the subject answers as the rules do on bytes with zero units
// inside; and where the bytes can be terminated, a measured subject, the
// given one and patlink_search() on the same bytes all agree.
TEST(Subject, AnswersAsPatlinkSearchInEveryEncodingFromEveryStart) {
  std::mt19937 rng(21);
  for (const auto& row : support::encodings()) {
    const OnigEncoding enc = support::encoding(row.code);
    const std::vector<std::string> cases = subjects(row.code, &rng);
    for (const char* source : kPatterns) {
      Pattern p(text(row.code, source), 0, row.code);
      ASSERT_TRUE(p) << row.name << " " << source << ": " << p.error();
      for (const std::string& bytes : cases) {
        const int n = static_cast<int>(bytes.size());
        const bool whole =
            !has_zero_unit(row.code, bytes) && bytes.size() % static_cast<size_t>(row.min_width) == 0;
        Subject given = make(bytes, n, row.code);
        ASSERT_TRUE(given);
        ASSERT_EQ(api().patlink_subject_length(given.get()), n);
        const std::string terminated = z(row.code, bytes);
        Subject measured = whole ? make(terminated, -1, row.code) : Subject();
        if (whole) ASSERT_EQ(api().patlink_subject_length(measured.get()), n);
        for (int start = -1; start <= n + 1; ++start) {
          const std::string where = std::string(row.name) + " " + source + " [" + hex(bytes) +
                                    "] from " + std::to_string(start);
          Region r;
          const Answer want = expected(p.get(), enc, bytes, start);
          ASSERT_EQ(read(api().patlink_subject_search(p.get(), given.get(), start, r.get()),
                         r.get()),
                    want)
              << where << ", length given";
          if (!whole) continue;
          ASSERT_EQ(read(api().patlink_search(p.get(), terminated.data(), start, r.get()),
                         r.get()),
                    want)
              << where << ", patlink_search";
          ASSERT_EQ(read(api().patlink_subject_search(p.get(), measured.get(), start, r.get()),
                         r.get()),
                    want)
              << where << ", measured";
          ASSERT_EQ(api().patlink_subject_search(p.get(), measured.get(), start, nullptr),
                    want.result)
              << where << ", no region";
        }
      }
    }
  }
}

// A find-all loop, as hosts write one, over text long enough that the map
// of starts matters, in each varying-width encoding; every offset inside a
// match is refused as a start, as patlink_search() refuses it.
TEST(Subject, FindAllMatchesPatlinkSearch) {
  for (int32_t code : support::varying_width_codes()) {
    const std::vector<std::string> chars = support::samples(code);
    std::string bytes;
    for (int i = 0; i < 400; ++i)
      bytes += chars[static_cast<size_t>(i) % chars.size()] + (i % 7 ? "" : in(code, " "));
    ASSERT_TRUE(support::well_formed(support::encoding(code), bytes)) << code;
    const std::string terminated = z(code, bytes);
    Subject s = make(terminated, -1, code);
    ASSERT_TRUE(s);
    Pattern p(text(code, "[^ ]"), 0, code);
    ASSERT_TRUE(p);
    Region a, b;
    int at = 0, matches = 0;
    for (;;) {
      const int x = api().patlink_subject_search(p.get(), s.get(), at, a.get());
      ASSERT_EQ(x, api().patlink_search(p.get(), terminated.data(), at, b.get()))
          << support::row(code).name << " from " << at;
      if (x < 0) break;
      ASSERT_EQ(a->end[0], b->end[0]);
      for (int k = x + 1; k < a->end[0]; ++k)
        ASSERT_EQ(api().patlink_subject_search(p.get(), s.get(), k, nullptr), -30)
            << support::row(code).name << " from " << k;
      ++matches;
      at = a->end[0];
    }
    EXPECT_EQ(matches, 400) << support::row(code).name;
  }
}

TEST(Subject, RefusedWhenMade) {
  const struct {
    const char* bytes;
    int32_t length;
    int32_t code;
  } cases[] = {
      {"a", 1, 27},       {"a", 1, 32},       {"a", 1, -1},       {"a", -2, 17},
      {"a", INT_MIN, 17}, {nullptr, 1, 17},   {nullptr, -1, 17},
  };
  for (const auto& c : cases)
    EXPECT_EQ(api().patlink_subject_new(c.bytes, c.length, c.code), nullptr)
        << c.length << " in " << c.code;
  // No bytes and no length: an empty subject.
  Subject empty(api().patlink_subject_new(nullptr, 0, 19));
  ASSERT_TRUE(empty);
  EXPECT_EQ(api().patlink_subject_length(empty.get()), 0);
  Pattern p(text(19, "$"), 0, 19);
  EXPECT_EQ(api().patlink_subject_search(p.get(), empty.get(), 0, nullptr), 0);
}

TEST(Subject, AccessorsAndNullArguments) {
  Subject s = make(std::string("xa\0b", 4), 4, 12);
  ASSERT_TRUE(s);
  EXPECT_EQ(api().patlink_subject_length(s.get()), 4);
  EXPECT_EQ(api().patlink_subject_encoding(s.get()), 12);
  EXPECT_EQ(api().patlink_subject_length(nullptr), -1);
  EXPECT_EQ(api().patlink_subject_encoding(nullptr), -1);
  api().patlink_subject_free(nullptr);

  // 11 and 12 are one encoding: a pattern of the other code searches it.
  Pattern p("(b)", 0, 11);
  Region r;
  EXPECT_EQ(api().patlink_subject_search(p.get(), s.get(), 0, r.get()), 3);
  EXPECT_EQ(r->num_regs, 2);
  EXPECT_EQ(api().patlink_subject_search(p.get(), nullptr, 0, r.get()), -30);
  EXPECT_EQ(r->num_regs, 2);
  EXPECT_EQ(r->beg[0], -1);
  EXPECT_EQ(r->beg[1], -1);
  EXPECT_EQ(api().patlink_subject_search(nullptr, s.get(), 0, r.get()), -30);
  EXPECT_EQ(r->num_regs, 1);
  EXPECT_EQ(r->beg[0], -1);
}

// A pattern of another encoding than the subject's is refused, and the
// region keeps nothing of the match before.
TEST(Subject, PatternOfAnotherEncoding) {
  Pattern p("(a)", 0, 17);
  Region r;
  Subject own = make("xa", -1, 17);
  for (int32_t code : {0, 1, 18, 19, 22, 26, 31}) {
    Subject s = make(text(code, "xa"), -1, code);
    ASSERT_TRUE(s);
    ASSERT_EQ(api().patlink_subject_search(p.get(), own.get(), 0, r.get()), 1);
    EXPECT_EQ(api().patlink_subject_search(p.get(), s.get(), 0, r.get()), -30) << code;
    EXPECT_EQ(r->num_regs, 2);
    EXPECT_EQ(r->beg[0], -1);
    EXPECT_EQ(r->end[1], -1);
  }
}

// Malformed subjects are made, and every search of them answers -400 with
// the region as after a mismatch: broken characters, a zero unit that cuts
// one, lengths that cut a unit short.
TEST(Subject, MalformedSubjectsAnswer400FromEveryStart) {
  const struct {
    std::string bytes;
    int32_t code;
  } cases[] = {
      {"ab\xE3\x81", 17},
      {std::string("\xD8\x3D\0a", 4), 18},
      {std::string("a\0b", 3), 18},
      {"abcdef", 20},
      {"a\xA4", 22},
      {"\x82", 26},
      {std::string("\x82\0", 2), 26},
      {"\x81\x30\x81", 31},
  };
  for (const auto& c : cases) {
    Pattern p(text(c.code, "(.)|$"), 0, c.code);
    ASSERT_TRUE(p);
    Subject s = make(c.bytes, static_cast<int32_t>(c.bytes.size()), c.code);
    ASSERT_TRUE(s);
    Region r;
    for (int start = 0; start <= static_cast<int>(c.bytes.size()); ++start) {
      EXPECT_EQ(api().patlink_subject_search(p.get(), s.get(), start, r.get()), -400)
          << hex(c.bytes) << " in " << c.code << " from " << start;
      EXPECT_EQ(r->num_regs, 2);
      EXPECT_EQ(r->beg[0], -1);
    }
  }
}

// The object searches its own copy: the host's buffer may change or go
// once it is made, and the bytes are read from exactly the buffer given
// (its last byte right before an inaccessible page).
TEST(Subject, SearchesItsOwnCopy) {
  GuardedPages pages;
  for (int32_t length : {-1, 3}) {
    const std::string bytes = length == -1 ? std::string("xab", 4) : std::string("xab", 3);
    char* host = const_cast<char*>(pages.at_end(bytes));
    Subject s(api().patlink_subject_new(host, length, 17));
    ASSERT_TRUE(s);
    memset(host, 'x', bytes.size());
    Pattern p("ab", 0, 17);
    EXPECT_EQ(api().patlink_subject_search(p.get(), s.get(), 0, nullptr), 1) << length;
  }
}

// One subject, one pattern, several threads: each with its own region, all
// from inner starts at once, so that they race to build the map of starts.
TEST(Subject, SharedBetweenThreads) {
  // 'a', then two Shift_JIS characters, whose trail bytes are not ASCII.
  const int units = 400;
  std::string bytes;
  for (int i = 0; i < units; ++i) bytes += "a\x82\xA0\x82\xA0";
  for (int round = 0; round < 8; ++round) {
    Subject s = make(bytes, static_cast<int32_t>(bytes.size()), 26);
    Pattern p("a", 0, 26);
    ASSERT_TRUE(s && p);
    std::vector<int> failures(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&, t] {
        Region r;
        for (int i = 0; i < units; ++i) {
          const int k = t % 2 ? units - 1 - i : i;
          const int next = k + 1 < units ? 5 * (k + 1) : -1;
          if (api().patlink_subject_search(p.get(), s.get(), 5 * k + 3, r.get()) != next ||
              api().patlink_subject_search(p.get(), s.get(), 5 * k + 2, nullptr) != -30 ||
              api().patlink_subject_search(p.get(), s.get(), 5 * k, r.get()) != 5 * k ||
              r->end[0] != 5 * k + 1)
            ++failures[static_cast<size_t>(t)];
        }
      });
    for (std::thread& t : threads) t.join();
    for (int f : failures) EXPECT_EQ(f, 0);
  }
}

// patlink_region_free(r, 0) leaves an empty record that reads safely and
// serves the next search.
TEST(Region, FreeWithoutSelfLeavesAnEmptyRecord) {
  Pattern p("(a)(b)", 0, 17);
  Region r;
  ASSERT_EQ(api().patlink_search(p.get(), "xab", 0, r.get()), 1);
  api().patlink_region_free(r.get(), 0);
  EXPECT_EQ(r->num_regs, 0);
  EXPECT_EQ(r->allocated, 0);
  EXPECT_EQ(r->beg, nullptr);
  EXPECT_EQ(r->end, nullptr);
  // Twice is harmless.
  api().patlink_region_free(r.get(), 0);
  ASSERT_EQ(api().patlink_search(p.get(), "xxab", 0, r.get()), 2);
  EXPECT_EQ(r->num_regs, 3);
  EXPECT_EQ(r->end[2], 4);
}

}  // namespace
