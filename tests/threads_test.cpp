// What the header promises threads: compiling from several threads at
// once, searching one shared pattern from several threads (each with its
// own region), and reading the counts and name tables of a shared pattern,
// all giving the single-thread answers. Run under ThreadSanitizer by the
// tsan stage, where a data race fails the program.
//
// The first compilations of a process are tried in fresh processes
// (fresh_process first-compilations-in-threads); here the engine is set up
// before any thread starts.
#include <stdint.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"

namespace {

using support::Pattern;
using support::Region;

constexpr int kThreads = 8;

struct Case {
  int32_t code;
  const char* pattern;  // ASCII, spelled in the encoding by support::text
  uint32_t options;
  int32_t syntax;
  const char* subject;  // likewise
  int start;
};

// Captures, case folding, look-around, back-references, graphemes, the
// built-in callouts (counters included), the absent operator, and every
// width of code unit.
const Case kCases[] = {
    {17, "(a+)(b+)?(c)", 0, 9, "xxaabbc aac", 0},
    {17, "(?<w>\\w+)\\s+\\k<w>", 0, 9, "say the the word", 0},
    {17, "(?i)STRASSE|k", 0, 9, "Strasse", 0},
    {17, "(?<=ab)c(?!d)", 0, 9, "abcd abce", 0},
    {17, "\\X\\X", 0, 10, "e\xCC\x81x", 0},
    {17, "(?~abc)", 0, 10, "xabcx", 1},
    {17, "a(*COUNT[n])b|a(*FAIL)", 0, 10, "aaab", 0},
    {17, "(\\d+)-(\\d+)", 0, 7, "tel 12-345", 0},
    {17, "^(\\w)(?:x|\\1)*$", ONIG_OPTION_MULTILINE, 9, "abab\naaaa", 0},
    {0, "(b)|(a)", 0, 9, "xxaxb", 2},
    {22, "([a-z]+)\\d", ONIG_OPTION_IGNORECASE, 9, "12ABC3", 0},
    {19, "(a)(*FAIL)|(b)", 0, 10, "ab", 0},
    {18, "(?i)(B+)", 0, 9, "abBbc", 0},
    {21, "(b)\\1", 0, 9, "abbb", 0},
    {20, "(?<x>.)\\k<x>", 0, 9, "xyyz", 0},
    {31, "(a|b)+$", 0, 9, "ccabab", 0},
};

struct Answer {
  int result;
  std::vector<int> beg, end;
  bool operator==(const Answer& o) const {
    return result == o.result && beg == o.beg && end == o.end;
  }
};

Answer search(patlink_pattern* p, const std::string& subject, int start, patlink_region* r) {
  Answer a;
  a.result = api().patlink_search(p, subject.data(), start, r);
  for (int i = 0; i < r->num_regs; ++i) {
    a.beg.push_back(r->beg[i]);
    a.end.push_back(r->end[i]);
  }
  return a;
}

std::string subject_of(const Case& c) { return support::text(c.code, c.subject); }

class Threads : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const Case& c : kCases) {
      patterns.emplace_back(new Pattern(support::text(c.code, c.pattern), c.options, c.code,
                                        c.syntax));
      ASSERT_TRUE(*patterns.back()) << c.pattern << ": " << patterns.back()->error();
      subjects.push_back(subject_of(c));
      Region r;
      expected.push_back(search(patterns.back()->get(), subjects.back(), c.start, r.get()));
      ASSERT_GE(expected.back().result, 0) << c.pattern << " should match";
    }
  }

  // Runs body(thread) on kThreads threads released together; the number
  // of failures they report.
  template <class Body>
  static int on_threads(Body body) {
    std::atomic<int> waiting(kThreads);
    std::atomic<int> failed(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        waiting.fetch_sub(1);
        while (waiting.load() > 0) std::this_thread::yield();
        failed += body(t);
      });
    }
    for (std::thread& th : threads) th.join();
    return failed.load();
  }

  std::vector<std::unique_ptr<Pattern>> patterns;
  std::vector<std::string> subjects;
  std::vector<Answer> expected;
};

TEST_F(Threads, SearchOneSharedPatternWithARegionEach) {
  const size_t n = patterns.size();
  EXPECT_EQ(on_threads([&](int t) {
              Region r;
              int failed = 0;
              for (int round = 0; round < 100; ++round)
                for (size_t k = 0; k < n; ++k) {
                  // Threads walk the table from different places, so that
                  // different pairs of searches overlap.
                  const size_t i = (k + static_cast<size_t>(t) * 3) % n;
                  if (!(search(patterns[i]->get(), subjects[i], kCases[i].start, r.get()) ==
                        expected[i]))
                    ++failed;
                }
              return failed;
            }),
            0);
}

TEST_F(Threads, CompileConcurrently) {
  const size_t n = patterns.size();
  EXPECT_EQ(on_threads([&](int t) {
              Region r;
              int failed = 0;
              char error[PATLINK_ERROR_BUFFER_SIZE];
              for (int round = 0; round < 20; ++round)
                for (size_t k = 0; k < n; ++k) {
                  const size_t i = (k + static_cast<size_t>(t)) % n;
                  const Case& c = kCases[i];
                  Pattern mine(support::text(c.code, c.pattern), c.options, c.code, c.syntax);
                  if (!mine || !(search(mine.get(), subjects[i], c.start, r.get()) == expected[i]))
                    ++failed;
                  // And a failure, with its message.
                  if (api().patlink_new("a(?<n>b", 0, 17, 9, error) != nullptr ||
                      std::string(error) != "end pattern with unmatched parenthesis")
                    ++failed;
                }
              return failed;
            }),
            0);
}

TEST_F(Threads, CountsAndNameTablesOfASharedPattern) {
  Pattern p("(?<year>\\d+)-(?<month>\\d+)-(?<day>\\d+)|(?<day>x)", 0, 17, 9);
  ASSERT_TRUE(p) << p.error();
  // The single-thread answers.
  const int names = api().patlink_number_of_names(p.get());
  const int captures = api().patlink_number_of_captures(p.get());
  ASSERT_EQ(names, 3);
  ASSERT_EQ(captures, 4);
  auto table = [&p](int n) {
    std::vector<std::string> rows;
    patlink_name* t = api().patlink_named_group_numbers(p.get(), 0);
    for (int i = 0; t != nullptr && i < n; ++i) {
      std::string row = t[i].name;
      for (int j = 0; j < t[i].count; ++j) row += " " + std::to_string(t[i].numbers[j]);
      rows.push_back(row);
    }
    api().patlink_named_group_number_free(t);
    return rows;
  };
  const std::vector<std::string> expected_table = table(names);
  ASSERT_EQ(expected_table.size(), 3u);

  EXPECT_EQ(on_threads([&](int) {
              int failed = 0;
              for (int round = 0; round < 200; ++round) {
                if (api().patlink_number_of_names(p.get()) != names) ++failed;
                if (api().patlink_number_of_captures(p.get()) != captures) ++failed;
                if (table(names) != expected_table) ++failed;
              }
              return failed;
            }),
            0);
}

}  // namespace
