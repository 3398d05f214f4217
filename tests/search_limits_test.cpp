// The engine's search limits, set through the library as a host that runs
// patterns or subjects it does not trust sets them (docs/host.md): the slow
// searches each limit cuts short end with its result, and the defaults are
// the engine's own.
#include <gtest/gtest.h>

#include <string>

#include "host.h"
#include "support.h"

namespace {

struct Limits {
  decltype(&onig_get_retry_limit_in_search) get_search =
      host::bind<decltype(onig_get_retry_limit_in_search)>("onig_get_retry_limit_in_search");
  decltype(&onig_set_retry_limit_in_search) set_search =
      host::bind<decltype(onig_set_retry_limit_in_search)>("onig_set_retry_limit_in_search");
  decltype(&onig_get_retry_limit_in_match) get_match =
      host::bind<decltype(onig_get_retry_limit_in_match)>("onig_get_retry_limit_in_match");
  decltype(&onig_set_retry_limit_in_match) set_match =
      host::bind<decltype(onig_set_retry_limit_in_match)>("onig_set_retry_limit_in_match");
  decltype(&onig_get_match_stack_limit_size) get_stack =
      host::bind<decltype(onig_get_match_stack_limit_size)>("onig_get_match_stack_limit_size");
  decltype(&onig_set_match_stack_limit_size) set_stack =
      host::bind<decltype(onig_set_match_stack_limit_size)>("onig_set_match_stack_limit_size");
};

// 6.9.8's defaults: ten million retries per match attempt, none per search,
// an unlimited match stack.
constexpr unsigned long kDefaultMatchRetries = 10000000;

class SearchLimits : public ::testing::Test {
 protected:
  void SetUp() override {
    search_ = limits_.get_search();
    match_ = limits_.get_match();
    stack_ = limits_.get_stack();
  }
  // The settings are process-wide: every test leaves them as it found them.
  void TearDown() override {
    limits_.set_search(search_);
    limits_.set_match(match_);
    limits_.set_stack(stack_);
  }

  int search(const char* pattern, const std::string& subject) {
    char error[PATLINK_ERROR_BUFFER_SIZE];
    patlink_pattern* p = api_.patlink_new(pattern, 0, 17, 9, error);
    EXPECT_NE(p, nullptr) << error;
    if (p == nullptr) return 0;
    patlink_region* region = api_.patlink_region_new();
    const int r = api_.patlink_search(p, subject.c_str(), 0, region);
    api_.patlink_region_free(region, 1);
    api_.patlink_free(p);
    return r;
  }

  Api api_;
  Limits limits_;
  unsigned long search_ = 0, match_ = 0;
  unsigned int stack_ = 0;
};

TEST_F(SearchLimits, DefaultsAreTheEngines) {
  EXPECT_EQ(limits_.get_search(), 0u);
  EXPECT_EQ(limits_.get_match(), kDefaultMatchRetries);
  EXPECT_EQ(limits_.get_stack(), 0u);
}

// Work spread over every start position, which the per-attempt limit never
// sees: minutes under the defaults on 100 000 bytes.
TEST_F(SearchLimits, RetriesPerSearchStopSpreadWork) {
  const std::string as(100000, 'a');
  limits_.set_search(100000);
  EXPECT_EQ(search("(?:a|b)*\\d", as), ONIGERR_RETRY_LIMIT_IN_SEARCH_OVER);
  EXPECT_EQ(search("(a+)(?!b)\\1b", as), ONIGERR_RETRY_LIMIT_IN_SEARCH_OVER);
  // Searches that find their match, or need one attempt, are untouched;
  // but a search that fails at each of the 100 000 starts counts them all.
  EXPECT_EQ(search("a{3}", as), 0);
  EXPECT_EQ(search("\\Aa+\\z", as), 0);
  EXPECT_EQ(search("b|a{3}$", as), ONIGERR_RETRY_LIMIT_IN_SEARCH_OVER);
}

// Exponential backtracking in one attempt.
TEST_F(SearchLimits, RetriesPerMatchStopBacktracking) {
  const std::string subject = std::string(40, 'a') + "!";
  EXPECT_EQ(search("(a+)+$", subject), ONIGERR_RETRY_LIMIT_IN_MATCH_OVER);
  limits_.set_match(100000);
  for (const char* pattern : {"(a+)+$", "(\\w+\\s?)*$"})
    EXPECT_EQ(search(pattern, subject), ONIGERR_RETRY_LIMIT_IN_MATCH_OVER) << pattern;
  EXPECT_EQ(search("(x+x+)+y", std::string(40, 'x')), ONIGERR_RETRY_LIMIT_IN_MATCH_OVER);
  EXPECT_EQ(search("a+!", subject), 0);
}

// A match stack that grows with the subject (about 95 bytes per byte here).
TEST_F(SearchLimits, MatchStackStopsGrowth) {
  const std::string subject = "x" + std::string(1000000, 'a');
  EXPECT_EQ(search("^x*(a|b)*$", subject), 0);
  limits_.set_stack(100000);
  EXPECT_EQ(search("^x*(a|b)*$", subject), ONIGERR_MATCH_STACK_LIMIT_OVER);
  EXPECT_EQ(search("^x*(a|b)*$", "xabab"), 0);
  // Back to unlimited: the same search completes again.
  limits_.set_stack(0);
  EXPECT_EQ(search("^x*(a|b)*$", subject), 0);
}

}  // namespace
