// NULL for every pointer argument: each call gives the result the header's
// table promises and the process lives on.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "support.h"

using support::Pattern;
using support::Region;

namespace {

std::string engine_message(int code) {
  OnigUChar buffer[ONIG_MAX_ERROR_MESSAGE_LEN] = {0};
  api().onig_error_code_to_str(buffer, code);
  return reinterpret_cast<const char*>(buffer);
}

// A region that has held a match of three groups, so that what a refused
// search leaves in it cannot be left over.
void fill(patlink_region* region) {
  Pattern p("(a)(b)(c)", 0, PATLINK_ENC_UTF8, PATLINK_SYNTAX_RUBY);
  ASSERT_TRUE(p);
  ASSERT_EQ(api().patlink_search(p.get(), "xabc", 0, region), 1);
  ASSERT_EQ(region->num_regs, 4);
}

TEST(Null, PatternToCompile) {
  char error[PATLINK_ERROR_BUFFER_SIZE];
  memset(error, 'x', sizeof error);
  EXPECT_EQ(api().patlink_new(nullptr, 0, PATLINK_ENC_UTF8, PATLINK_SYNTAX_RUBY, error), nullptr);
  EXPECT_EQ(std::string(error, strnlen(error, sizeof error)),
            engine_message(PATLINK_INVALID_ARGUMENT));
  // Without a buffer either: nothing to write to, nothing written.
  EXPECT_EQ(api().patlink_new(nullptr, 0, PATLINK_ENC_UTF8, PATLINK_SYNTAX_RUBY, nullptr), nullptr);
}

TEST(Null, ErrorBuffer) {
  // Compiles as with a buffer, in every way a compilation can end.
  patlink_pattern* p = api().patlink_new("(?<y>a)b", 0, PATLINK_ENC_UTF8, PATLINK_SYNTAX_RUBY, nullptr);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(api().patlink_number_of_names(p), 1);
  EXPECT_EQ(api().patlink_search(p, "xab", 0, nullptr), 1);
  api().patlink_free(p);
  const struct {
    const char* pattern;
    uint32_t options;
    int32_t encoding;
  } failing[] = {
      {"a(b", 0, PATLINK_ENC_UTF8},                         // the engine's error
      {"a", 0, 27},                                         // no encoding
      {"a", 0x800, PATLINK_ENC_UTF8},                       // the refused option
      {"\xE3", 0, PATLINK_ENC_UTF8},                        // malformed
      {"a", PATLINK_OPTION_CAPTURE_GROUP | PATLINK_OPTION_DONT_CAPTURE_GROUP, PATLINK_ENC_UTF8},
  };
  for (const auto& c : failing)
    EXPECT_EQ(api().patlink_new(c.pattern, c.options, c.encoding, PATLINK_SYNTAX_RUBY, nullptr),
              nullptr)
        << c.pattern;
}

TEST(Null, Search) {
  Pattern p("(a)(b)", 0, PATLINK_ENC_UTF8, PATLINK_SYNTAX_RUBY);
  ASSERT_TRUE(p);
  const struct {
    const char* what;
    patlink_pattern* pattern;
    const char* subject;
    int groups;  // what the region holds afterwards, every entry -1
  } cases[] = {
      {"NULL pattern", nullptr, "ab", 1},
      {"NULL subject", p.get(), nullptr, 3},
      {"both", nullptr, nullptr, 1},
  };
  for (const auto& c : cases) {
    for (int start : {0, 1, -1}) {
      Region region;
      fill(region.get());
      EXPECT_EQ(api().patlink_search(c.pattern, c.subject, start, region.get()),
                PATLINK_INVALID_ARGUMENT)
          << c.what << " from " << start;
      ASSERT_EQ(region->num_regs, c.groups) << c.what;
      for (int i = 0; i < c.groups; ++i) {
        EXPECT_EQ(region->beg[i], -1) << c.what << ", group " << i;
        EXPECT_EQ(region->end[i], -1) << c.what << ", group " << i;
      }
      EXPECT_EQ(api().patlink_search(c.pattern, c.subject, start, nullptr),
                PATLINK_INVALID_ARGUMENT)
          << c.what << " without a region";
    }
  }
  // A fresh region, never searched with, is sized as well.
  Region fresh;
  EXPECT_EQ(api().patlink_search(nullptr, "ab", 0, fresh.get()), PATLINK_INVALID_ARGUMENT);
  ASSERT_EQ(fresh->num_regs, 1);
  EXPECT_EQ(fresh->beg[0], -1);
}

TEST(Null, Queries) {
  EXPECT_EQ(api().patlink_number_of_names(nullptr), 0);
  EXPECT_EQ(api().patlink_number_of_captures(nullptr), 0);
  EXPECT_EQ(api().patlink_named_group_numbers(nullptr, 0), nullptr);
  EXPECT_EQ(api().patlink_named_group_numbers(nullptr, 1), nullptr);
}

TEST(Null, Releases) {
  api().patlink_free(nullptr);
  api().patlink_region_free(nullptr, 0);
  api().patlink_region_free(nullptr, 1);
  api().patlink_named_group_number_free(nullptr);
  // NULL is stored like any pointer; its handle gives it back, and
  // releasing it frees nothing.
  const uint32_t handle = api().patlink_register(nullptr);
  ASSERT_EQ(handle, *api().entry_key);
  EXPECT_EQ(api().ptrreg_get(handle), nullptr);
  api().patlink_release(handle);
  const uint32_t key = api().ptrreg_set(nullptr);
  EXPECT_EQ(api().ptrreg_remove(key), nullptr);
}

}  // namespace
