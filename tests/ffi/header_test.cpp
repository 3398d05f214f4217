// patlink_ffi.h against patlink.h: the plain declarations are compiled in a
// namespace of their own, so that each of their functions, record fields and
// constants can be compared with the annotated header's at compile time
// (names.cmake lists them all, and fails on a name only one side has). The
// constants are then checked against the engine they stand for.
#include <gtest/gtest.h>

#include <stddef.h>
#include <stdint.h>

#include <type_traits>

#include "support.h"

namespace ffi {
#include "patlink_ffi.h"
}

namespace {

// The type with ffi's records replaced by the header's, through pointers,
// const and function types.
template <class T> struct annotated { using type = T; };
// This only names the member, and the lookup happens when the alias is used, so the
// specialisations below can call it recursively, and it sees all of them as long as they come
// before the first use.
template <class T> using annotated_t = typename annotated<T>::type;
// A record declared inside namespace ffi is a different type from the global one even when the
// text of both is identical. Without these three mappings a signature that mentions a record would
// never compare equal.
template <> struct annotated<ffi::patlink_pattern> { using type = ::patlink_pattern; };
template <> struct annotated<ffi::patlink_region> { using type = ::patlink_region; };
template <> struct annotated<ffi::patlink_name> { using type = ::patlink_name; };
// Peels one pointer level and maps what is behind it. For const ffi::patlink_name* this matches
// first with T = const ffi::patlink_name, then the const form strips the const, then the record is
// replaced, giving const ::patlink_name*.
template <class T> struct annotated<T*> { using type = annotated_t<T>*; };
template <class T> struct annotated<const T> { using type = const annotated_t<T>; };
// Maps the return type and each parameter separately. A type that fits none of these forms falls
// back to the primary template and is compared unchanged.
template <class R, class... A> struct annotated<R(A...)> {
  using type = annotated_t<R>(annotated_t<A>...);
};

// Only the first argument is mapped, so the plain type has to come first. The match is exact: a
// dropped const, or int against long where both have the same size, still makes it false.
template <class Plain, class Annotated>
constexpr bool same = std::is_same<annotated_t<Plain>, Annotated>::value;

// The name of a function inside decltype yields its function type without calling or linking it.
// Both macros must be defined before ffi_names.h is included, since its entries expand through
// them.
#define PATLINK_FFI_FUNCTION(name) \
  static_assert(same<decltype(ffi::name), decltype(::name)>, #name);
// Both sides go through long so that the values compare even where the two constants have
// different types.
#define PATLINK_FFI_CONSTANT(name) \
  static_assert(static_cast<long>(ffi::name) == static_cast<long>(::name), #name);
#include "ffi_names.h"
#undef PATLINK_FFI_FUNCTION
#undef PATLINK_FFI_CONSTANT

// Type and offset are both needed: two swapped fields of one type would pass the type check, and a
// field of another type at the same place would pass the offset check.
#define PATLINK_FFI_FIELD(record, field)                                                    \
  static_assert(same<decltype(ffi::record::field), decltype(::record::field)>, #field);     \
  static_assert(offsetof(ffi::record, field) == offsetof(::record, field), #field);
PATLINK_FFI_FIELD(patlink_region, allocated)
PATLINK_FFI_FIELD(patlink_region, num_regs)
PATLINK_FFI_FIELD(patlink_region, beg)
PATLINK_FFI_FIELD(patlink_region, end)
PATLINK_FFI_FIELD(patlink_region, history_root)
PATLINK_FFI_FIELD(patlink_name, count)
PATLINK_FFI_FIELD(patlink_name, numbers)
PATLINK_FFI_FIELD(patlink_name, name)
#undef PATLINK_FFI_FIELD
static_assert(sizeof(ffi::patlink_region) == sizeof(::patlink_region), "region size");
// The size shows a field added at the end of one side only, which shifts no offset above. It is
// also the stride of an array of these records.
static_assert(sizeof(ffi::patlink_name) == sizeof(::patlink_name), "name record size");
// Compared through a pointer, which works for an incomplete type too. Nothing about the pattern's
// layout is checked.
static_assert(same<ffi::patlink_pattern*, ::patlink_pattern*>, "pattern");

// The option bits are the engine's, bit for bit.
#define PATLINK_FFI_OPTION(name) \
  static_assert(PATLINK_OPTION_##name == ONIG_OPTION_##name, #name);
// The macro pastes the name onto both prefixes: EXTEND compares PATLINK_OPTION_EXTEND with
// ONIG_OPTION_EXTEND.
PATLINK_FFI_OPTION(NONE)
PATLINK_FFI_OPTION(IGNORECASE)
PATLINK_FFI_OPTION(EXTEND)
PATLINK_FFI_OPTION(MULTILINE)
PATLINK_FFI_OPTION(SINGLELINE)
PATLINK_FFI_OPTION(FIND_LONGEST)
PATLINK_FFI_OPTION(FIND_NOT_EMPTY)
PATLINK_FFI_OPTION(NEGATE_SINGLELINE)
PATLINK_FFI_OPTION(DONT_CAPTURE_GROUP)
PATLINK_FFI_OPTION(CAPTURE_GROUP)
PATLINK_FFI_OPTION(NOTBOL)
PATLINK_FFI_OPTION(NOTEOL)
PATLINK_FFI_OPTION(CHECK_VALIDITY_OF_STRING)
PATLINK_FFI_OPTION(IGNORECASE_IS_ASCII)
PATLINK_FFI_OPTION(WORD_IS_ASCII)
PATLINK_FFI_OPTION(DIGIT_IS_ASCII)
PATLINK_FFI_OPTION(SPACE_IS_ASCII)
PATLINK_FFI_OPTION(POSIX_IS_ASCII)
PATLINK_FFI_OPTION(TEXT_SEGMENT_EXTENDED_GRAPHEME_CLUSTER)
PATLINK_FFI_OPTION(TEXT_SEGMENT_WORD)
PATLINK_FFI_OPTION(NOT_BEGIN_STRING)
PATLINK_FFI_OPTION(NOT_END_STRING)
PATLINK_FFI_OPTION(NOT_BEGIN_POSITION)
PATLINK_FFI_OPTION(CALLBACK_EACH_MATCH)
#undef PATLINK_FFI_OPTION
// Every engine bit but the refused one has a name.
static_assert((ONIG_OPTION_MAXBIT << 1) - 1 - ONIG_OPTION_POSIX_REGION - 0x2000 - 0x4000 ==
                  (PATLINK_OPTION_IGNORECASE | PATLINK_OPTION_EXTEND | PATLINK_OPTION_MULTILINE |
                   PATLINK_OPTION_SINGLELINE | PATLINK_OPTION_FIND_LONGEST |
                   PATLINK_OPTION_FIND_NOT_EMPTY | PATLINK_OPTION_NEGATE_SINGLELINE |
                   PATLINK_OPTION_DONT_CAPTURE_GROUP | PATLINK_OPTION_CAPTURE_GROUP |
                   PATLINK_OPTION_NOTBOL | PATLINK_OPTION_NOTEOL |
                   PATLINK_OPTION_CHECK_VALIDITY_OF_STRING | PATLINK_OPTION_IGNORECASE_IS_ASCII |
                   PATLINK_OPTION_WORD_IS_ASCII | PATLINK_OPTION_DIGIT_IS_ASCII |
                   PATLINK_OPTION_SPACE_IS_ASCII | PATLINK_OPTION_POSIX_IS_ASCII |
                   PATLINK_OPTION_TEXT_SEGMENT_EXTENDED_GRAPHEME_CLUSTER |
                   PATLINK_OPTION_TEXT_SEGMENT_WORD | PATLINK_OPTION_NOT_BEGIN_STRING |
                   PATLINK_OPTION_NOT_END_STRING | PATLINK_OPTION_NOT_BEGIN_POSITION |
                   PATLINK_OPTION_CALLBACK_EACH_MATCH),
              "an engine option without a constant");

static_assert(PATLINK_MISMATCH == ONIG_MISMATCH, "mismatch");
static_assert(PATLINK_OUT_OF_MEMORY == ONIGERR_MEMORY, "memory");
static_assert(PATLINK_INVALID_ARGUMENT == ONIGERR_INVALID_ARGUMENT, "invalid argument");
// The two names differ here: the engine's code is the one for an invalid wide character value.
static_assert(PATLINK_INVALID_STRING == ONIGERR_INVALID_WIDE_CHAR_VALUE, "invalid string");
// Keeps a buffer sized with this constant as long as the engine requires for its error messages.
static_assert(PATLINK_ERROR_BUFFER_SIZE == ONIG_MAX_ERROR_MESSAGE_LEN, "error buffer");

// Each encoding constant compiles with the engine's object of that name.
TEST(FfiHeader, EncodingConstants) {
  // Code and object name come from one token, so a row cannot pair two different encodings: UTF8
  // gives PATLINK_ENC_UTF8 and "OnigEncodingUTF8".
  const struct {
    int32_t code;
    const char* object;
  } rows[] = {
#define PATLINK_FFI_ENCODING(name) {PATLINK_ENC_##name, "OnigEncoding" #name}
      PATLINK_FFI_ENCODING(ASCII),      PATLINK_FFI_ENCODING(ISO_8859_1),
      PATLINK_FFI_ENCODING(ISO_8859_2), PATLINK_FFI_ENCODING(ISO_8859_3),
      PATLINK_FFI_ENCODING(ISO_8859_4), PATLINK_FFI_ENCODING(ISO_8859_5),
      PATLINK_FFI_ENCODING(ISO_8859_6), PATLINK_FFI_ENCODING(ISO_8859_7),
      PATLINK_FFI_ENCODING(ISO_8859_8), PATLINK_FFI_ENCODING(ISO_8859_9),
      PATLINK_FFI_ENCODING(ISO_8859_10), PATLINK_FFI_ENCODING(ISO_8859_11),
      PATLINK_FFI_ENCODING(ISO_8859_13), PATLINK_FFI_ENCODING(ISO_8859_14),
      PATLINK_FFI_ENCODING(ISO_8859_15), PATLINK_FFI_ENCODING(ISO_8859_16),
      PATLINK_FFI_ENCODING(UTF8),       PATLINK_FFI_ENCODING(UTF16_BE),
      PATLINK_FFI_ENCODING(UTF16_LE),   PATLINK_FFI_ENCODING(UTF32_BE),
      PATLINK_FFI_ENCODING(UTF32_LE),   PATLINK_FFI_ENCODING(EUC_JP),
      PATLINK_FFI_ENCODING(EUC_TW),     PATLINK_FFI_ENCODING(EUC_KR),
      PATLINK_FFI_ENCODING(EUC_CN),     PATLINK_FFI_ENCODING(SJIS),
      PATLINK_FFI_ENCODING(KOI8_R),     PATLINK_FFI_ENCODING(CP1251),
      PATLINK_FFI_ENCODING(BIG5),       PATLINK_FFI_ENCODING(GB18030),
#undef PATLINK_FFI_ENCODING
  };
  for (const auto& row : rows) {
    // The pattern has to be written in the encoding under test: in UTF-16 or UTF-32 a single byte
    // is not a whole character.
    const std::string pattern = support::text(row.code, "a");
    support::Pattern p(pattern, 0, row.code, PATLINK_SYNTAX_RUBY);
    // A failure here ends the test, so later rows are not tried, whereas a mismatch below lets the
    // loop go on.
    ASSERT_TRUE(p) << row.object << ": " << p.error();
    // Compares the addresses of the engine's objects, which tells apart even encodings that treat
    // "a" alike.
    EXPECT_EQ(api().onig_get_encoding(re(p.get())), Api::encoding(row.object)) << row.object;
  }
}

TEST(FfiHeader, SyntaxConstants) {
  // The object names are written out because their spelling does not follow the constants:
  // POSIX_BASIC goes with OnigSyntaxPosixBasic, PERL_NG with OnigSyntaxPerl_NG.
  const struct {
    int32_t code;
    const char* object;
  } rows[] = {
      {PATLINK_SYNTAX_ASIS, "OnigSyntaxASIS"},
      {PATLINK_SYNTAX_POSIX_BASIC, "OnigSyntaxPosixBasic"},
      {PATLINK_SYNTAX_POSIX_EXTENDED, "OnigSyntaxPosixExtended"},
      {PATLINK_SYNTAX_EMACS, "OnigSyntaxEmacs"},
      {PATLINK_SYNTAX_GREP, "OnigSyntaxGrep"},
      {PATLINK_SYNTAX_GNU_REGEX, "OnigSyntaxGnuRegex"},
      {PATLINK_SYNTAX_JAVA, "OnigSyntaxJava"},
      {PATLINK_SYNTAX_PERL, "OnigSyntaxPerl"},
      {PATLINK_SYNTAX_PERL_NG, "OnigSyntaxPerl_NG"},
      {PATLINK_SYNTAX_RUBY, "OnigSyntaxRuby"},
  };
  for (const auto& row : rows) {
    // The encoding stays UTF-8 so that only the syntax varies from row to row.
    support::Pattern p("a", 0, PATLINK_ENC_UTF8, row.code);
    ASSERT_TRUE(p) << row.object << ": " << p.error();
    EXPECT_EQ(api().onig_get_syntax(re(p.get())), Api::syntax(row.object)) << row.object;
  }
  // The default has no fixed object to name in the table, so it is checked apart from the rows.
  support::Pattern p("a", 0, PATLINK_ENC_UTF8, PATLINK_SYNTAX_DEFAULT);
  ASSERT_TRUE(p);
  // default_syntax() gives the address of the engine's setting, read here after the compilation.
  // The check therefore relies on nothing changing the default in between.
  EXPECT_EQ(api().onig_get_syntax(re(p.get())), *Api::default_syntax());
}

}  // namespace
