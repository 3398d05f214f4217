// The named-group table: one array of flat records per pattern, checked
// against what the engine itself enumerates, in several encodings and in
// every syntax, and read the way a host reads it.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include "failing_alloc.h"
#include "host.h"

namespace {

// The engine's own functions for the same questions, reached through the
// loaded library.
struct Engine {
#define ENGINE_BIND(name) decltype(&::name) name = host::bind<decltype(::name)>(#name)
  ENGINE_BIND(onig_new);
  ENGINE_BIND(onig_free);
  ENGINE_BIND(onig_number_of_names);
  ENGINE_BIND(onig_foreach_name);
#undef ENGINE_BIND
};
const Engine& engine() {
  static const Engine* e = new Engine;
  return *e;
}

// One name with its group numbers; the name without its terminator.
struct Record {
  std::string name;
  std::vector<int> numbers;
  bool operator==(const Record& o) const { return name == o.name && numbers == o.numbers; }
};

std::ostream& operator<<(std::ostream& os, const Record& r) {
  os << "{";
  for (unsigned char c : r.name) os << (c >= 0x20 && c < 0x7f ? std::string(1, c) : "\\x" + std::to_string(c));
  os << ":";
  for (int n : r.numbers) os << " " << n;
  return os << "}";
}

// What the engine enumerates for a pattern it compiled, in its order.
std::vector<Record> engine_records(OnigRegex reg) {
  std::vector<Record> out;
  engine().onig_foreach_name(
      reg,
      [](const OnigUChar* name, const OnigUChar* end, int count, int* numbers, OnigRegex,
         void* arg) {
        static_cast<std::vector<Record>*>(arg)->push_back(
            {std::string(reinterpret_cast<const char*>(name), end - name),
             std::vector<int>(numbers, numbers + count)});
        return 0;
      },
      &out);
  return out;
}

// Code points as an encoded string in UTF-8 (17), UTF-16BE/LE (18, 19) or
// UTF-32BE/LE (20, 21), without the terminator.
std::string encode(const std::u32string& text, int code) {
  std::string out;
  auto unit = [&](uint32_t u, int bytes, bool big) {
    for (int i = 0; i < bytes; ++i) {
      const int shift = 8 * (big ? bytes - 1 - i : i);
      out.push_back(static_cast<char>((u >> shift) & 0xFF));
    }
  };
  for (char32_t c : text) {
    switch (code) {
      case 17:
        if (c < 0x80) {
          out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
          out.push_back(static_cast<char>(0xC0 | (c >> 6)));
          out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
          out.push_back(static_cast<char>(0xE0 | (c >> 12)));
          out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
          out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
          out.push_back(static_cast<char>(0xF0 | (c >> 18)));
          out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
          out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
          out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
        break;
      case 18:
      case 19:
        if (c < 0x10000) {
          unit(c, 2, code == 18);
        } else {
          unit(0xD800 + ((c - 0x10000) >> 10), 2, code == 18);
          unit(0xDC00 + ((c - 0x10000) & 0x3FF), 2, code == 18);
        }
        break;
      default:
        unit(c, 4, code == 20);
        break;
    }
  }
  return out;
}

class Names : public ::testing::Test {
 protected:
  const Api& a = api();
  char error[PATLINK_ERROR_BUFFER_SIZE];

  static void SetUpTestSuite() {
    // The engine's one-time set-up, outside any allocation count below.
    char error[PATLINK_ERROR_BUFFER_SIZE];
    api().patlink_free(api().patlink_new("(?<a>x)", 0, 17, 9, error));
  }

  patlink_pattern* compile(const std::string& pattern, int encoding, int syntax = 9) {
    std::string terminated = pattern + std::string(a.patlink_enc_mbc_minlen(encoding), '\0');
    patlink_pattern* p = a.patlink_new(terminated.data(), 0, encoding, syntax, error);
    EXPECT_NE(p, nullptr) << error;
    return p;
  }

  // The records as a host reads them: count, numbers, and the name up to
  // its terminator, which must be exactly minimum-width zero bytes.
  std::vector<Record> read(patlink_pattern* p, const patlink_name* names) {
    std::vector<Record> out;
    const int n = a.patlink_number_of_names(p);
    if (n > 0) EXPECT_NE(names, nullptr);
    if (names == nullptr) return out;
    OnigEncoding enc = a.onig_get_encoding(re(p));
    const int width = ONIGENC_MBC_MINLEN(enc);
    for (int i = 0; i < n; ++i) {
      const patlink_name& r = names[i];
      EXPECT_GE(r.count, 1);
      const OnigUChar* name = reinterpret_cast<const OnigUChar*>(r.name);
      const int length = a.onigenc_str_bytelen_null(enc, name);
      EXPECT_EQ(length % width, 0);
      EXPECT_EQ(std::string(r.name + length, width), std::string(width, '\0'));
      out.push_back({std::string(r.name, length), std::vector<int>(r.numbers, r.numbers + r.count)});
    }
    return out;
  }

  std::vector<Record> records(patlink_pattern* p) {
    patlink_name* names = a.patlink_named_group_numbers(p, 0);
    std::vector<Record> out = read(p, names);
    a.patlink_named_group_number_free(names);
    return out;
  }
};

TEST_F(Names, OneNameOnTwoGroups) {
  patlink_pattern* p = compile("(?<a>x)|(?<a>y)", 17);
  ASSERT_EQ(a.patlink_number_of_names(p), 1);
  patlink_name* names = a.patlink_named_group_numbers(p, 0);
  ASSERT_NE(names, nullptr);
  ASSERT_EQ(names[0].count, 2);
  EXPECT_EQ(names[0].numbers[0], 1);
  EXPECT_EQ(names[0].numbers[1], 2);
  EXPECT_EQ(memcmp(names[0].name, "a\0", 2), 0);
  a.patlink_named_group_number_free(names);
  a.patlink_free(p);
}

TEST_F(Names, RecordsFollowTheEnginesEnumeration) {
  // Enough names that the engine's hash order differs from the pattern's.
  for (const char* pattern :
       {"(?<first>a)(?<second>b)",
        "(?<minute>a)(?<day>b)(?<hour>c)(?<month>d)(?<second>e)(?<year>f)(?<day>g)(?<x>h)"
        "(?<minute>i)(?<day>j)"}) {
    SCOPED_TRACE(pattern);
    patlink_pattern* p = compile(pattern, 17);
    EXPECT_EQ(records(p), engine_records(re(p)));
    a.patlink_free(p);
  }
}

TEST_F(Names, SecondArgumentChangesNothing) {
  patlink_pattern* p = compile("(?<first>a)(?<second>b)(?<first>c)", 17);
  const std::vector<Record> want = engine_records(re(p));
  for (int unused : {0, 1, -1, 12345, INT32_MIN, INT32_MAX}) {
    patlink_name* names = a.patlink_named_group_numbers(p, unused);
    EXPECT_EQ(read(p, names), want) << unused;
    a.patlink_named_group_number_free(names);
  }
  a.patlink_free(p);
}

TEST_F(Names, PatternWithoutNames) {
  for (const char* pattern : {"abc", "(a)(b)", "(?:a)"}) {
    patlink_pattern* p = compile(pattern, 17);
    EXPECT_EQ(a.patlink_number_of_names(p), 0) << pattern;
    const failing_alloc::Counts before = failing_alloc::counts();
    patlink_name* names = a.patlink_named_group_numbers(p, 0);  // NULL or not
    a.patlink_named_group_number_free(names);
    if (failing_alloc::available())
      EXPECT_EQ(failing_alloc::outstanding(before, failing_alloc::counts()), 0) << pattern;
    a.patlink_free(p);
  }
  a.patlink_named_group_number_free(nullptr);
}

TEST_F(Names, OneReleaseFreesEverything) {
  patlink_pattern* p = compile("(?<first>a)(?<second>b)(?<first>c)(?<third>d)", 17);
  const failing_alloc::Counts before = failing_alloc::counts();
  patlink_name* names = a.patlink_named_group_numbers(p, 0);
  ASSERT_NE(names, nullptr);
  a.patlink_named_group_number_free(names);
  const failing_alloc::Counts after = failing_alloc::counts();
  a.patlink_free(p);
  if (!failing_alloc::available()) GTEST_SKIP() << failing_alloc::unavailable_reason();
  EXPECT_EQ(failing_alloc::outstanding(before, after), 0);
}

TEST_F(Names, RecordsOutliveThePattern) {
  const std::string pattern = "(?<first>a)(?<second>b)(?<first>c)";
  for (bool by_handle : {false, true}) {
    SCOPED_TRACE(by_handle ? "released by handle" : "freed");
    patlink_pattern* p = compile(pattern, 17);
    const std::vector<Record> want = engine_records(re(p));
    patlink_name* names = a.patlink_named_group_numbers(p, 0);
    ASSERT_NE(names, nullptr);
    const int n = a.patlink_number_of_names(p);
    if (by_handle)
      a.patlink_release(a.patlink_register(p));
    else
      a.patlink_free(p);
    // Let freed memory be handed out and written again.
    for (int i = 0; i < 8; ++i) a.patlink_free(compile("(?<zzzzzzzz>q)(?<yyyyyyyy>r)", 17));
    std::vector<Record> got;
    for (int i = 0; i < n; ++i)
      got.push_back({names[i].name, std::vector<int>(names[i].numbers, names[i].numbers + names[i].count)});
    EXPECT_EQ(got, want);
    a.patlink_named_group_number_free(names);
  }
}

// Name copies in wide encodings, where the name's own units contain zero
// bytes ('\u00e4' is E4 00 in UTF-16LE, 00 E4 in UTF-16BE) and only a whole
// zero unit ends it.
TEST_F(Names, NameCopiesInEachUnicodeEncoding) {
  const std::u32string ab = U"ab", ae = U"\u00e4", deseret = U"\U00010400";
  const std::u32string pattern =
      U"(?<" + ab + U">x)|(?<" + ab + U">y)(?<" + ae + U">z)(?<" + deseret + U">w)";
  for (int code : {17, 18, 19, 20, 21}) {
    SCOPED_TRACE(code);
    patlink_pattern* p = compile(encode(pattern, code), code);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(a.patlink_number_of_names(p), 3);
    patlink_name* names = a.patlink_named_group_numbers(p, 0);
    ASSERT_NE(names, nullptr);
    // read() measures each copy and checks its terminator of `width` zero
    // bytes; here the bytes before it must be the name, encoded.
    const std::vector<Record> got = read(p, names);
    const std::vector<std::pair<std::u32string, std::vector<int>>> want = {
        {ab, {1, 2}}, {ae, {3}}, {deseret, {4}}};
    for (const auto& [name, numbers] : want) {
      const std::string bytes = encode(name, code);
      int found = 0;
      for (const Record& r : got) {
        if (r.name != bytes) continue;
        ++found;
        EXPECT_EQ(r.numbers, numbers);
      }
      EXPECT_EQ(found, 1) << "name of " << bytes.size() << " bytes";
    }
    EXPECT_EQ(got, engine_records(re(p)));
    a.patlink_named_group_number_free(names);
    a.patlink_free(p);
  }
}

// Which syntaxes know group names is the engine's business: each syntax
// code must give what the engine gives for the same syntax object, errors
// included, and names exactly where the syntax has '(?<name>...)'.
TEST_F(Names, EachSyntaxAsTheEngineDefinesIt) {
  const char* objects[10] = {"OnigSyntaxASIS",    "OnigSyntaxPosixBasic", "OnigSyntaxPosixExtended",
                             "OnigSyntaxEmacs",   "OnigSyntaxGrep",       "OnigSyntaxGnuRegex",
                             "OnigSyntaxJava",    "OnigSyntaxPerl",       "OnigSyntaxPerl_NG",
                             "OnigSyntaxRuby"};
  const std::string pattern = "(?<a>x)|(?<a>y)";
  const OnigUChar* start = reinterpret_cast<const OnigUChar*>(pattern.c_str());
  int with_names = 0, without = 0, refused = 0;
  for (int32_t code = 0; code <= 10; ++code) {
    OnigSyntaxType* syntax = code < 10 ? Api::syntax(objects[code]) : *Api::default_syntax();
    SCOPED_TRACE(code < 10 ? objects[code] : "default syntax");
    OnigRegex reg = nullptr;
    OnigErrorInfo info;
    const int r = engine().onig_new(&reg, start, start + pattern.size(), 0,
                                    Api::encoding("OnigEncodingUTF8"), syntax, &info);
    patlink_pattern* p = a.patlink_new(pattern.c_str(), 0, 17, code, error);
    if (r != ONIG_NORMAL) {
      ++refused;
      OnigUChar message[ONIG_MAX_ERROR_MESSAGE_LEN] = {0};
      a.onig_error_code_to_str(message, r, &info);
      EXPECT_EQ(p, nullptr);
      EXPECT_STREQ(error, reinterpret_cast<const char*>(message));
      a.patlink_free(p);
      continue;
    }
    ASSERT_NE(p, nullptr) << error;
    const int n = a.patlink_number_of_names(p);
    EXPECT_EQ(n, engine().onig_number_of_names(reg));
    EXPECT_EQ(n > 0, (syntax->op2 & ONIG_SYN_OP2_QMARK_LT_NAMED_GROUP) != 0);
    EXPECT_EQ(records(p), engine_records(reg));
    (n > 0 ? with_names : without) += 1;
    a.patlink_free(p);
    engine().onig_free(reg);
  }
  // Not vacuous: this engine's syntaxes take all three ways.
  EXPECT_GT(with_names, 0);
  EXPECT_GT(without, 0);
  EXPECT_GT(refused, 0);
}

// Hosts read the records by offset, as the header documents them: on 32-bit
// targets 12 bytes a record (count 0, numbers 4, name 8), on 64-bit ones 24
// (0, 8, 16); records back to back, no terminating record.
TEST_F(Names, RecordLayoutAsDocumented) {
  const size_t word = sizeof(void*);
  const size_t stride = word == 4 ? 12 : 24;
  const size_t at_numbers = word, at_name = 2 * word;
  ASSERT_EQ(sizeof(patlink_name), stride);

  patlink_pattern* p = compile("(?<first>a)(?<second>b)(?<first>c)", 17);
  patlink_name* names = a.patlink_named_group_numbers(p, 0);
  ASSERT_NE(names, nullptr);
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(names);
  std::vector<Record> got;
  for (int i = 0; i < a.patlink_number_of_names(p); ++i) {
    const unsigned char* record = bytes + i * stride;
    int32_t count;
    const int32_t* numbers;
    const char* name;
    memcpy(&count, record, sizeof count);
    memcpy(&numbers, record + at_numbers, sizeof numbers);
    memcpy(&name, record + at_name, sizeof name);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(numbers) % alignof(int32_t), 0u);
    got.push_back({name, std::vector<int>(numbers, numbers + count)});
  }
  EXPECT_EQ(got, engine_records(re(p)));
  a.patlink_named_group_number_free(names);
  a.patlink_free(p);
}

}  // namespace
