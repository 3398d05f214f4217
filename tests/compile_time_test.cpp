// Patterns whose compilation took time out of proportion to their length;
// a regression shows as this program's time limit.
//
// Subexpression calls that fan out: each group of a chain calls the
// previous one twice, so a match expands 2^n times while the pattern
// grows by 20 bytes a link (cmake/engine-patches/08-call-chain-linear.patch;
// before, 30 links took 43 s and every link doubled it).
//
// Long case-insensitive strings (09-case-fold-string-linear.patch; before,
// quadratic: 2.5 s for 64 KiB).
#include <gtest/gtest.h>

#include <string>

#include "host.h"
#include "support.h"

// Compiling 64 KiB of case-folded text makes millions of small
// allocations and frees; AddressSanitizer's default quarantine keeps the
// freed ones, with their redzones, until a 32-bit address space runs out.
// A smaller quarantine still catches a use after free within the pattern.
#if defined(__SANITIZE_ADDRESS__)
#define COMPILE_TIME_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define COMPILE_TIME_ASAN 1
#endif
#endif
#ifdef COMPILE_TIME_ASAN
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
  return "quarantine_size_mb=64";
}
#endif

namespace {

std::string chain(int links) {
  std::string s = "(?<a0>x)";
  for (int i = 1; i <= links; ++i) {
    const std::string prev = "\\g<a" + std::to_string(i - 1) + ">";
    s += "(?<a" + std::to_string(i) + ">" + prev + prev + ")";
  }
  return s;
}

class CompileTime : public ::testing::Test {
 protected:
  patlink_pattern* compile(const std::string& pattern) {
    patlink_pattern* p = api_.patlink_new(pattern.c_str(), 0, 17, 9, error_);
    EXPECT_NE(p, nullptr) << pattern << ": " << error_;
    return p;
  }
  Api api_;
  char error_[PATLINK_ERROR_BUFFER_SIZE];
};

TEST_F(CompileTime, LongChainsCompile) {
  for (int links : {30, 40, 1000}) {
    patlink_pattern* p = compile(chain(links));
    if (p == nullptr) continue;
    EXPECT_EQ(api_.patlink_number_of_captures(p), links + 1);
    api_.patlink_free(p);
  }
}

// The passes still see what they saw: how often each group is entered,
// which groups recurse, in which state calls arrive.
TEST_F(CompileTime, MatchesAsBefore) {
  struct Case {
    std::string pattern;
    std::string subject;
    int result;
  };
  const Case cases[] = {
      // 1 + 2 + 4 + 8 x: group a3 expands to eight.
      {"\\A" + chain(3) + "\\z", std::string(15, 'x'), 0},
      {"\\A" + chain(3) + "\\z", std::string(14, 'x'), ONIG_MISMATCH},
      // Recursion through a group called from two places.
      {"\\A(?<p>a\\g<p>?b)(?<q>\\g<p>c)\\g<q>\\z", "aabbabcabc", 0},
      {"\\A(?<p>\\(\\g<p>*\\))\\z", "(()(()))", 0},
      {"\\A(?<p>\\(\\g<p>*\\))\\z", "(()(())", ONIG_MISMATCH},
      // A group entered once and one entered several times, under a
      // look-ahead: the states of both calls reach the body.
      {"(?<a>b+)(?=\\g<a>c)(?!\\g<a>d)\\g<a>", "bbbcb", 0},
      {"(?<a>(?<b>y)\\g<b>){0}x\\g<a>\\g<a>", "xyyyy", 0},
  };
  for (const Case& c : cases) {
    patlink_pattern* p = compile(c.pattern);
    if (p == nullptr) continue;
    EXPECT_EQ(api_.patlink_search(p, c.subject.c_str(), 0, nullptr), c.result)
        << c.pattern << " on " << c.subject;
    api_.patlink_free(p);
  }
}

TEST_F(CompileTime, LongCaseFoldedStringsCompile) {
  struct Case {
    std::string pattern;
    std::string subject;
    int result;
  };
  const std::string ss(65000, 's');
  std::string mixed = ss;
  for (size_t i = 0; i < mixed.size(); i += 3) mixed[i] = 'S';
  // U+00DF folds to "ss": a two-character expansion at every character.
  std::string sharp;
  for (int i = 0; i < 20000; ++i) sharp += "\xC3\x9F";
  const Case cases[] = {
      {"(?i)" + ss, mixed, 0},
      {"(?i)\\A" + ss + "t", mixed, ONIG_MISMATCH},
      {"(?i)" + sharp, std::string(40000, 's'), 0},
      {"(?i)\\Ax(?<=" + std::string(1000, 'X') + ")", "x", ONIG_MISMATCH},
      {"(?i)(?<=" + std::string(1000, 'k') + ")y", std::string(1000, 'K') + "Y", 1000},
  };
  for (const Case& c : cases) {
    patlink_pattern* p = compile(c.pattern);
    if (p == nullptr) continue;
    EXPECT_EQ(api_.patlink_search(p, c.subject.c_str(), 0, nullptr), c.result)
        << c.pattern.substr(0, 40);
    api_.patlink_free(p);
  }
}

}  // namespace
