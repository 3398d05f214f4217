// Compiling: what reaches the error buffer and how much of it, the engine's
// messages (asked of the engine, never spelled here), and the options the
// library refuses.
#include <gtest/gtest.h>

#include "support.h"

using support::in;
using support::Pattern;
using support::z;

namespace {

// A buffer larger than the library may touch, filled with a sentinel, so
// that writes past the 90 bytes show.
struct Buffer {
  char sentinel;
  char bytes[256];
  explicit Buffer(char fill = '#') : sentinel(fill) { memset(bytes, fill, sizeof bytes); }
  std::string message() const { return std::string(bytes, strnlen(bytes, sizeof bytes)); }
  // The first byte at or after `from` that is not the sentinel, or -1.
  int touched_from(size_t from) const {
    for (size_t i = from; i < sizeof bytes; ++i)
      if (bytes[i] != sentinel) return static_cast<int>(i);
    return -1;
  }
};

// Fails to compile into two buffers filled differently: all 90 bytes were
// written when both hold the same 90 bytes and nothing after them changed.
void expect_ninety_bytes_written(const std::string& pattern, uint32_t options, int32_t code) {
  Buffer one('#'), other('\xA5');
  EXPECT_EQ(api().patlink_new(pattern.data(), options, code, 9, one.bytes), nullptr);
  EXPECT_EQ(api().patlink_new(pattern.data(), options, code, 9, other.bytes), nullptr);
  EXPECT_EQ(memcmp(one.bytes, other.bytes, PATLINK_ERROR_BUFFER_SIZE), 0)
      << "bytes of the 90 were left unwritten";
  EXPECT_EQ(one.touched_from(PATLINK_ERROR_BUFFER_SIZE), -1);
  EXPECT_EQ(other.touched_from(PATLINK_ERROR_BUFFER_SIZE), -1);
  EXPECT_LT(strnlen(one.bytes, PATLINK_ERROR_BUFFER_SIZE),
            static_cast<size_t>(PATLINK_ERROR_BUFFER_SIZE))
      << "the message ends inside the 90 bytes";
}

TEST(ErrorBuffer, SuccessWritesOnlyTheFirstByte) {
  struct Case {
    std::string pattern;
    uint32_t options;
    int32_t code;
    int32_t syntax;
  } cases[] = {
      {"a", 0, 17, 9},
      {"(?<n>x)\\k<n>", ONIG_OPTION_IGNORECASE, 17, 9},
      {z(19, in(19, "a(b)c")), 0, 19, 9},
      {z(21, in(21, "[a-z]+")), 0, 21, 10},
      {"", 0, 0, 0},
  };
  for (const Case& c : cases) {
    Buffer buffer;
    patlink_pattern* p = api().patlink_new(c.pattern.data(), c.options, c.code, c.syntax,
                                           buffer.bytes);
    ASSERT_NE(p, nullptr) << support::hex(c.pattern) << ": " << buffer.message();
    EXPECT_EQ(buffer.bytes[0], 0);
    EXPECT_EQ(buffer.touched_from(1), -1) << support::hex(c.pattern);
    api().patlink_free(p);
  }
}

struct Failure {
  const char* what;
  std::string pattern;  // without terminator
  uint32_t options;
  int32_t code;         // syntax code 9 throughout
  int expected;        // the engine's code for it
  const char* quoted;  // what the message must quote, if anything
};

// Every failure leaves the engine's own message, exactly as the engine
// words it for the same pattern with its measured end, in exactly 90
// bytes.
TEST(ErrorBuffer, FailureWritesTheEngineMessageInExactlyNinetyBytes) {
  const std::string long_name(200, 'n');
  const Failure cases[] = {
      {"unmatched parenthesis", "a(b", 0, 17, ONIGERR_END_PATTERN_WITH_UNMATCHED_PARENTHESIS,
       nullptr},
      {"capture and no-capture", "a(b)",
       ONIG_OPTION_DONT_CAPTURE_GROUP | ONIG_OPTION_CAPTURE_GROUP, 17,
       ONIGERR_INVALID_COMBINATION_OF_OPTIONS, nullptr},
      {"undefined name", "(?<one>a)\\k<two>", 0, 17, ONIGERR_UNDEFINED_NAME_REFERENCE, "two"},
      {"undefined property", "\\p{Nope}", 0, 17, ONIGERR_INVALID_CHAR_PROPERTY_NAME, "Nope"},
      {"undefined name, long", "\\k<" + long_name + ">", 0, 17,
       ONIGERR_UNDEFINED_NAME_REFERENCE, "nnnnnnnnnn"},
      {"undefined name in UTF-16LE", in(19, "\\k<two>"), 0, 19,
       ONIGERR_UNDEFINED_NAME_REFERENCE, "two"},
      {"undefined name in UTF-32BE", in(20, "(?<one>a)\\k<two>"), 0, 20,
       ONIGERR_UNDEFINED_NAME_REFERENCE, "two"},
      {"malformed UTF-8", "a\xE3\x81", 0, 17, ONIGERR_INVALID_WIDE_CHAR_VALUE, nullptr},
      {"escaped short UTF-8", "\\xE3\\x81", 0, 17, ONIGERR_TOO_SHORT_MULTI_BYTE_STRING,
       nullptr},
      {"lone high surrogate", in(19, "a") + std::string("\x3D\xD8", 2), 0, 19,
       ONIGERR_INVALID_WIDE_CHAR_VALUE, nullptr},
      {"lead byte alone", "a\x81", 0, 26, ONIGERR_INVALID_WIDE_CHAR_VALUE, nullptr},
      {"Ruby has no variable look-behind", "(?<=ab*)c", 0, 17,
       ONIGERR_INVALID_LOOK_BEHIND_PATTERN, nullptr},
  };
  for (const Failure& c : cases) {
    SCOPED_TRACE(c.what);
    std::string expected;
    ASSERT_EQ(support::engine().compile(c.pattern, c.pattern.size(), c.options,
                                        support::encoding(c.code), Api::syntax("OnigSyntaxRuby"),
                                        &expected),
              c.expected);

    Buffer buffer;
    const std::string pattern = z(c.code, c.pattern);
    EXPECT_EQ(api().patlink_new(pattern.data(), c.options, c.code, 9, buffer.bytes),
              nullptr);
    EXPECT_EQ(buffer.message(), expected);
    expect_ninety_bytes_written(pattern, c.options, c.code);
    if (c.quoted != nullptr) {
      EXPECT_NE(buffer.message().find(c.quoted), std::string::npos);
    }
  }
  // The fixed texts are the engine's messages for their codes.
  Buffer buffer;
  EXPECT_EQ(api().patlink_new("a(b", 0, 17, 9, buffer.bytes), nullptr);
  EXPECT_EQ(buffer.message(), api().message(ONIGERR_END_PATTERN_WITH_UNMATCHED_PARENTHESIS));
  EXPECT_EQ(api().patlink_new("a", 0x180, 17, 9, buffer.bytes), nullptr);
  EXPECT_EQ(buffer.message(), api().message(ONIGERR_INVALID_COMBINATION_OF_OPTIONS));
}

// With the POSIX-region bit the engine would write offset pairs over the
// region record at every search, so no such pattern is made.
TEST(Options, PosixRegionIsRefused) {
  const std::string message = api().message(ONIGERR_INVALID_ARGUMENT);
  struct Case {
    std::string pattern;
    uint32_t options;
    int32_t code;
  } cases[] = {
      {"a", ONIG_OPTION_POSIX_REGION, 17},
      {"(a)(b)", ONIG_OPTION_POSIX_REGION | ONIG_OPTION_IGNORECASE, 17},
      {z(19, in(19, "a")), ONIG_OPTION_POSIX_REGION, 19},
      {"a", ONIG_OPTION_POSIX_REGION | ONIG_OPTION_NOTBOL | ONIG_OPTION_NOTEOL, 0},
      {"a", 0xFFFFFFFFu, 17},
  };
  for (const Case& c : cases) {
    Buffer buffer;
    EXPECT_EQ(api().patlink_new(c.pattern.data(), c.options, c.code, 9, buffer.bytes), nullptr)
        << std::hex << c.options;
    EXPECT_EQ(buffer.message(), message);
    expect_ninety_bytes_written(c.pattern, c.options, c.code);
  }
}

// Options below the POSIX-region bit reach the engine and stay with the
// pattern.
TEST(Options, AreHandedOverAndStored) {
  for (uint32_t options : {0u, 1u, 2u, 4u, 8u, 0x10u, 0x20u, 0x40u, 0x80u, 0x100u, 0x200u,
                           0x400u, 0x1u | 0x200u | 0x400u}) {
    Pattern p("a", options, 17, 9);
    ASSERT_TRUE(p) << std::hex << options << ": " << p.error();
    EXPECT_EQ(api().onig_get_options(re(p.get())) & options, options) << std::hex << options;
  }
}

}  // namespace
