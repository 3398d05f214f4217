// The two code tables: which engine object each encoding and syntax code
// selects, what happens to codes without one, and minimum widths.
#include <gtest/gtest.h>

#include <limits.h>

#include <set>

#include "guarded.h"
#include "support.h"

using support::Pattern;

namespace {

const int32_t kNoEncoding[] = {27, 32, 33, 255, 1000, INT_MAX, -1, -27, INT_MIN};

TEST(EncodingCodes, EachCodeSelectsTheEngineObject) {
  const Api& a = api();
  for (const support::EncodingRow& row : support::encodings()) {
    SCOPED_TRACE(row.name);
    const OnigEncoding expected = Api::encoding(row.object);
    Pattern p(support::text(row.code, "a"), 0, row.code);
    ASSERT_TRUE(p) << p.error();
    const OnigEncoding got = a.onig_get_encoding(re(p.get()));
    EXPECT_EQ(got, expected) << "code " << row.code;
    EXPECT_STREQ(reinterpret_cast<const char*>(got->name), row.name);
    EXPECT_EQ(ONIGENC_MBC_MINLEN(got), row.min_width);
    EXPECT_EQ(a.patlink_enc_mbc_minlen(row.code), row.min_width);
    // The pattern was read, and the subject is read, in units of that width.
    EXPECT_EQ(a.patlink_search(p.get(), support::text(row.code, "ba").data(), 0, nullptr),
              row.min_width);
  }
}

TEST(EncodingCodes, ThirtyOneCodesReachThirtyEncodings) {
  std::set<OnigEncoding> seen;
  for (const support::EncodingRow& row : support::encodings()) {
    Pattern p(support::text(row.code, "a"), 0, row.code);
    ASSERT_TRUE(p) << row.name;
    seen.insert(api().onig_get_encoding(re(p.get())));
  }
  EXPECT_EQ(support::encodings().size(), 31u);
  EXPECT_EQ(seen.size(), 30u);

  Pattern eleven("a", 0, 11), twelve("a", 0, 12);
  ASSERT_TRUE(eleven && twelve);
  EXPECT_EQ(api().onig_get_encoding(re(eleven.get())),
            api().onig_get_encoding(re(twelve.get())));
}

TEST(EncodingCodes, CodesWithoutEncodingCompileNothingAndReadNothing) {
  const Api& a = api();
  GuardedPages pages;
  const std::string message = a.message(ONIGERR_DEFAULT_ENCODING_IS_NOT_SET);
  for (int32_t code : kNoEncoding) {
    SCOPED_TRACE(code);
    EXPECT_EQ(a.patlink_enc_mbc_minlen(code), 0);

    // The pattern lies in an inaccessible page: measuring it would fault.
    char error[128];
    memset(error, '#', sizeof error);
    EXPECT_EQ(a.patlink_new(pages.inaccessible(), 0, code, 9, error), nullptr);
    EXPECT_EQ(std::string(error), message);
    for (size_t i = PATLINK_ERROR_BUFFER_SIZE; i < sizeof error; ++i)
      ASSERT_EQ(error[i], '#') << "byte " << i;
  }
}

struct SyntaxRow {
  int32_t code;
  const char* object;
};

TEST(SyntaxCodes, EachCodeSelectsTheEngineObject) {
  const SyntaxRow rows[] = {
      {0, "OnigSyntaxASIS"},  {1, "OnigSyntaxPosixBasic"}, {2, "OnigSyntaxPosixExtended"},
      {3, "OnigSyntaxEmacs"}, {4, "OnigSyntaxGrep"},       {5, "OnigSyntaxGnuRegex"},
      {6, "OnigSyntaxJava"},  {7, "OnigSyntaxPerl"},       {8, "OnigSyntaxPerl_NG"},
      {9, "OnigSyntaxRuby"},
  };
  for (const SyntaxRow& row : rows) {
    Pattern p("a", 0, 17, row.code);
    ASSERT_TRUE(p) << row.object << ": " << p.error();
    EXPECT_EQ(api().onig_get_syntax(re(p.get())), Api::syntax(row.object)) << row.code;
  }
}

// How these follow a change of the default is a fresh-process scenario;
// here the default stays as loaded.
TEST(SyntaxCodes, CodesPastTheTableTakeTheEngineDefault) {
  for (int32_t code : {10, 11, 1000, INT_MAX, -1, INT_MIN}) {
    Pattern p("a", 0, 17, code);
    ASSERT_TRUE(p) << code << ": " << p.error();
    EXPECT_EQ(api().onig_get_syntax(re(p.get())), *Api::default_syntax()) << code;
  }
}

// The syntax reaches the compiler, not just the pattern record.
TEST(SyntaxCodes, TheSyntaxDecidesHowThePatternReads) {
  Pattern asis("a+", 0, 17, 0), ruby("a+", 0, 17, 9);
  ASSERT_TRUE(asis && ruby);
  EXPECT_EQ(api().patlink_search(asis.get(), "aa a+", 0, nullptr), 3);
  EXPECT_EQ(api().patlink_search(ruby.get(), "aa a+", 0, nullptr), 0);
}

}  // namespace
