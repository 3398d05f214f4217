// Every allocation an export can reach, made to fail: each gives the
// failure result its operation documents, leaves nothing allocated, and the
// library keeps working afterwards.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "failing_alloc.h"
#include "host.h"

namespace {

using failing_alloc::Armed;
using failing_alloc::Mode;

// Failure k of an operation is tried for k = 0, 1, ... until the operation
// no longer reaches a k-th allocation; a runaway count means the operation
// keeps allocating after a failure, which is a fault in itself.
const size_t kMaxAllocations = 5000;

class AllocFailure : public ::testing::Test {
 protected:
  const Api& a = api();
  char error[PATLINK_ERROR_BUFFER_SIZE];

  // The engine's one-time set-up, done for good on a process's first
  // compilation in an encoding, is not what these tests count.
  static void SetUpTestSuite() {
    char error[PATLINK_ERROR_BUFFER_SIZE];
    const struct {
      int32_t encoding;
      const char* pattern;
    } first[] = {{0, "a"}, {17, "a"}, {19, "a\0\0"}, {26, "a"}};
    for (const auto& f : first) api().patlink_free(api().patlink_new(f.pattern, 0, f.encoding, 9, error));
  }

  void SetUp() override { FAILING_ALLOC_REQUIRE(); }

  // What shows that the library still works: compile, register, search,
  // read names, release.
  void still_works() {
    patlink_pattern* p = a.patlink_new("(?<w>b+)c", 0, 17, 9, error);
    ASSERT_NE(p, nullptr) << error;
    const uint32_t h = a.patlink_register(p);
    ASSERT_NE(h, 0u);
    patlink_region* region = a.patlink_region_new();
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(a.patlink_search(p, "abbc", 0, region), 1);
    EXPECT_EQ(region->end[1], 3);
    patlink_name* names = a.patlink_named_group_numbers(p, 0);
    ASSERT_NE(names, nullptr);
    EXPECT_STREQ(names[0].name, "w");
    a.patlink_named_group_number_free(names);
    a.patlink_region_free(region, 1);
    a.patlink_release(h);
  }
};

// Every pattern is compiled with each of its allocations failing in turn.
// The engine as Debian ships it (6.9.8) fails unsoundly on some of these
// paths; the patch named with a case (cmake/engine-patches/) mends the path
// it reaches, and the case fails without it:
//   - an alternation whose later branch cannot get its node frees the tree
//     twice (prs_alts);
//   - a literal under ignore-case dereferences the node it failed to get
//     (node_new_str_with_options), and so does a byte escape
//     (node_new_str_crude_char);
//   - a group name is lost when the name table cannot take it (name_add);
//   - the body of an option group is lost when the group's node cannot be
//     had (prs_bag).
// A library built with the system's unpatched engine skips those cases.
struct CompileCase {
  const char* pattern;  // in the encoding below, terminator included
  size_t bytes;
  int32_t encoding;
  int32_t syntax;
  const char* mended_by;  // the engine patch this case needs, or null
};
#define CASE(text, encoding, syntax, patch) {text, sizeof text, encoding, syntax, patch}
const char* const alts = "prs-alts-double-free";
const char* const fold = "str-node-ignore-case-null";
const char* const names = "name-add-lost-entry";
const char* const crude = "crude-char-node-null";
const char* const option_group = "option-group-lost-body";
const CompileCase compile_cases[] = {
    CASE("a|b", 17, 9, alts),
    CASE("ab|cd|ef", 17, 9, alts),
    CASE("(a|b)|(?:c|d)", 17, 9, alts),
    CASE("x(?<=a|bc)", 17, 10, alts),
    CASE("a\0|\0b\0\0", 19, 9, alts),
    CASE("(?i)ab", 17, 9, fold),
    CASE("(?i)a\\wb", 17, 9, fold),
    CASE("(?i)abc", 26, 9, fold),
    CASE("(?<a>x)", 17, 9, names),
    CASE("(?<first>a)(?<second>b)(?<first>c)", 17, 9, names),
    CASE("(?<year>[0-9]{4})-(?<month>[0-9][0-9])", 17, 9, names),
    CASE("(?<n>a)(?<m>b)\\k<n>", 17, 9, names),
    CASE("\\x41\\x42", 17, 9, crude),
    CASE("\\xE3\\x81\\x82", 17, 9, crude),
    CASE("(?i)\\x41", 17, 9, crude),
    CASE("(?i:a(b)c)d", 17, 9, option_group),
    CASE("x(?m:.)y", 17, 9, option_group),
    CASE("(?-i:a)", 17, 9, option_group),
    CASE("a", 17, 9, nullptr),
    CASE("(a)", 17, 9, nullptr),
    CASE("[a-z]+\\w\\b", 17, 9, nullptr),
    CASE("^a{2,5}?b*(?:cd)+$", 17, 9, nullptr),
    CASE("(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)(l)\\12", 17, 9, nullptr),
    CASE("x(?=y)(?!z)", 17, 10, nullptr),
    CASE("\\d\\s", 0, 9, nullptr),
    CASE("a.c", 26, 9, nullptr),
    CASE("a\0(\0b\0)\0\0", 19, 9, nullptr),
};
#undef CASE

TEST_F(AllocFailure, Compiling) {
  const std::string memory = a.message(ONIGERR_MEMORY);
  for (const CompileCase& c : compile_cases) {
#if !PATLINK_TEST_ENGINE_PATCHED
    if (c.mended_by != nullptr) continue;
#endif
    for (Mode mode : {Mode::once, Mode::onwards}) {
      SCOPED_TRACE(::testing::Message() << "pattern " << ::testing::PrintToString(std::string(c.pattern, c.bytes))
                                        << (c.mended_by != nullptr ? ", mended by " : "")
                                        << (c.mended_by != nullptr ? c.mended_by : "")
                                        << (mode == Mode::once ? ", one failure" : ", failing onwards"));
      size_t k = 0;
      for (; k < kMaxAllocations; ++k) {
        const failing_alloc::Counts before = failing_alloc::counts();
        patlink_pattern* p;
        bool tripped;
        {
          Armed armed(k, mode);
          p = a.patlink_new(c.pattern, 0, c.encoding, c.syntax, error);
          tripped = armed.tripped();
        }
        if (!tripped) {
          EXPECT_NE(p, nullptr) << error;
          a.patlink_free(p);
          break;
        }
        EXPECT_EQ(p, nullptr) << "allocation " << k << " failed, yet a pattern came back";
        EXPECT_EQ(error, memory) << "allocation " << k;
        a.patlink_free(p);
        EXPECT_EQ(failing_alloc::outstanding(before, failing_alloc::counts()), 0)
            << "allocation " << k << " failed and something stayed allocated";
      }
      EXPECT_GT(k, 0u) << "compiling allocates";
      EXPECT_LT(k, kMaxAllocations);
    }
  }
  still_works();
}

TEST_F(AllocFailure, RegionRecord) {
  const failing_alloc::Counts before = failing_alloc::counts();
  {
    Armed armed(0);
    EXPECT_EQ(a.patlink_region_new(), nullptr);
    EXPECT_TRUE(armed.tripped());
  }
  EXPECT_EQ(failing_alloc::outstanding(before, failing_alloc::counts()), 0);
  still_works();
}

TEST_F(AllocFailure, RegistryEntry) {
  int x;
  const uint32_t previous = *a.entry_key;
  {
    Armed armed(0);
    EXPECT_EQ(a.ptrreg_set(&x), 0u);
  }
  EXPECT_EQ(*a.entry_key, previous + 1) << "the key is taken all the same";
  const uint32_t next = a.ptrreg_set(&x);
  EXPECT_EQ(next, previous + 2) << "and skipped";
  EXPECT_EQ(a.ptrreg_get(previous + 1), nullptr);
  EXPECT_EQ(a.ptrreg_remove(next), &x);

  // Through the handle operation: 0, and the pattern stays the host's.
  patlink_pattern* p = a.patlink_new("ab", 0, 17, 9, error);
  ASSERT_NE(p, nullptr);
  const failing_alloc::Counts before = failing_alloc::counts();
  const uint32_t key = *a.entry_key;
  {
    Armed armed(0, Mode::onwards);
    EXPECT_EQ(a.patlink_register(p), 0u);
  }
  EXPECT_EQ(failing_alloc::outstanding(before, failing_alloc::counts()), 0);
  EXPECT_EQ(a.ptrreg_get(key + 1), nullptr);
  EXPECT_EQ(a.patlink_search(p, "xab", 0, nullptr), 1);
  const uint32_t h = a.patlink_register(p);
  EXPECT_EQ(h, key + 2);
  a.patlink_release(h);
  still_works();
}

TEST_F(AllocFailure, NamedGroupFill) {
  patlink_pattern* p = a.patlink_new("(?<first>a)(?<second>b)(?<first>c)", 0, 17, 9, error);
  ASSERT_NE(p, nullptr) << error;
  for (Mode mode : {Mode::once, Mode::onwards}) {
    size_t k = 0;
    for (; k < kMaxAllocations; ++k) {
      const failing_alloc::Counts before = failing_alloc::counts();
      patlink_name* names;
      bool tripped;
      {
        Armed armed(k, mode);
        names = a.patlink_named_group_numbers(p, 0);
        tripped = armed.tripped();
      }
      if (!tripped) {
        ASSERT_NE(names, nullptr);
        a.patlink_named_group_number_free(names);
        break;
      }
      EXPECT_EQ(names, nullptr) << "allocation " << k;
      EXPECT_EQ(failing_alloc::outstanding(before, failing_alloc::counts()), 0) << "allocation " << k;
      // What tells the failure from a pattern without names.
      EXPECT_GT(a.patlink_number_of_names(p), 0);
    }
    EXPECT_GT(k, 0u);
  }
  a.patlink_free(p);
  still_works();
}

// A search allocates when the region record must grow to hold the
// pattern's groups and when backtracking outgrows the match stack on the C
// stack. Either failure is the engine's -5, and the record stays usable.
TEST_F(AllocFailure, Searching) {
  patlink_pattern* small = a.patlink_new("(a)", 0, 17, 9, error);
  patlink_pattern* wide = a.patlink_new("(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)(l)", 0, 17, 9, error);
  patlink_pattern* deep = a.patlink_new("(?:a|b)*c", 0, 17, 9, error);
  ASSERT_TRUE(small != nullptr && wide != nullptr && deep != nullptr);
  const std::string long_subject = std::string(100000, 'a') + "c";

  struct Step {
    const char* what;
    patlink_pattern* pattern;
    const char* subject;
    int found;  // once nothing fails
    bool fresh_region;
  } steps[] = {
      {"a fresh record gets its arrays", small, "xa", 1, true},
      {"a record with room grows", wide, "abcdefghijkl", 0, false},
      {"the match stack moves to the heap", deep, long_subject.c_str(), 0, true},
  };
  for (const Step& s : steps) {
    for (Mode mode : {Mode::once, Mode::onwards}) {
      SCOPED_TRACE(::testing::Message() << s.what << (mode == Mode::once ? ", one failure" : ", failing onwards"));
      size_t k = 0;
      for (; k < kMaxAllocations; ++k) {
        // What the record keeps is released with it: count from before it
        // is made to after it is freed.
        const failing_alloc::Counts before = failing_alloc::counts();
        patlink_region* region = a.patlink_region_new();
        ASSERT_NE(region, nullptr);
        if (!s.fresh_region) ASSERT_EQ(a.patlink_search(small, "a", 0, region), 0);
        int r;
        bool tripped;
        {
          Armed armed(k, mode);
          r = a.patlink_search(s.pattern, s.subject, 0, region);
          tripped = armed.tripped();
        }
        if (!tripped) {
          EXPECT_EQ(r, s.found);
          a.patlink_region_free(region, 1);
          break;
        }
        EXPECT_EQ(r, ONIGERR_MEMORY) << "allocation " << k;
        // The record is whole: both a narrower and the same search use it.
        EXPECT_EQ(a.patlink_search(small, "xa", 0, region), 1) << "allocation " << k;
        EXPECT_EQ(region->beg[1], 1);
        EXPECT_EQ(a.patlink_search(s.pattern, s.subject, 0, region), s.found) << "allocation " << k;
        a.patlink_region_free(region, 1);
        EXPECT_EQ(failing_alloc::outstanding(before, failing_alloc::counts()), 0) << "allocation " << k;
      }
      EXPECT_GT(k, 0u);
    }
  }
  a.patlink_free(small);
  a.patlink_free(wide);
  a.patlink_free(deep);
  still_works();
}

}  // namespace
