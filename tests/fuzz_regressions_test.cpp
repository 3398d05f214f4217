// Subjects on which the engine reads past the end of the subject, or walks
// from the middle of a character, unless patlink_search refuses them first.
// The fuzzer found each one with the library's subject checks switched off
// (the engine function that faults is named per case); fuzz/regressions/
// holds them as fuzz inputs. In the fuzz build the engine itself carries
// AddressSanitizer, so a case that got through would be reported as a read
// past the block, not just as a different result.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "host.h"

namespace {

struct Case {
  const char* name;
  int32_t encoding;
  uint32_t options;
  const char* pattern;  // ASCII, widened to the encoding's code units
  std::string subject;  // the subject's bytes, without terminator
  std::vector<int> starts;
  int expected;
};

// ASCII text in the unit width and byte order of the encoding.
std::string widen(const char* ascii, int32_t encoding) {
  const int width = api().patlink_enc_mbc_minlen(encoding);
  const bool big_endian = encoding == 18 || encoding == 20;
  std::string out;
  for (const char* p = ascii; *p != 0; ++p) {
    std::string unit(static_cast<size_t>(width), '\0');
    unit[big_endian ? unit.size() - 1 : 0] = *p;
    out += unit;
  }
  return out;
}

// A host's string: the bytes and one zero unit, in a block that ends right
// after it.
class Block {
 public:
  Block(const std::string& bytes, int width)
      : data_(static_cast<char*>(malloc(bytes.size() + static_cast<size_t>(width)))) {
    memcpy(data_, bytes.data(), bytes.size());
    memset(data_ + bytes.size(), 0, static_cast<size_t>(width));
  }
  ~Block() { free(data_); }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  const char* get() const { return data_; }

 private:
  char* data_;
};

const int kMalformed = ONIGERR_INVALID_WIDE_CHAR_VALUE;
const int kInsideCharacter = ONIGERR_INVALID_ARGUMENT;

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      // A lead byte with nothing after it: the engine steps over the end.
      {"utf8-lone-lead-nonword-boundary (utf8 mbc_enc_len)",
       17, 0, "\\W\\B", "\xD7", {0}, kMalformed},
      {"utf8-lone-lead-negated-class (utf8 left_adjust_char_head)",
       17, 0, "[^a]\\B", "\xE3", {0}, kMalformed},
      {"utf8-lone-lead-grapheme-boundary (utf8 left_adjust_char_head)",
       17, ONIG_OPTION_CAPTURE_GROUP, "(\\w\\y)$", "\xE3", {0}, kMalformed},
      {"sjis-lone-lead-nonword-boundary (sjis mbc_enc_len)",
       26, 0, "\\W\\B", "\x81", {0}, kMalformed},
      {"eucjp-lone-lead-nonword-boundary (euc_jp mbc_enc_len)",
       22, 0, "\\W\\B", "\xA4", {0}, kMalformed},
      {"euccn-lone-lead-nonword-boundary (euckr_mbc_enc_len)",
       25, 0, "\\W\\B", "\xB0", {0}, kMalformed},
      {"euctw-lone-lead-nonword-boundary (euctw_left_adjust_char_head)",
       23, 0, "\\W\\B", "\x8E", {0}, kMalformed},
      {"big5-lone-lead-nonword-boundary (big5_mbc_enc_len)",
       30, 0, "\\W\\B", "\xA4", {0}, kMalformed},
      // A high surrogate before an ordinary unit: the engine's decoding
      // shifts a negative value (undefined behaviour) and yields a code
      // point that is no character.
      {"utf16le-high-surrogate-before-ascii (utf16le_mbc_to_code)",
       19, 0, "\\W", std::string("\x00\xD8\x46\x00", 4), {0, 2}, kMalformed},
      // Starts inside a code unit: the engine walks misaligned off the end.
      {"utf16le-start-inside-unit (utf16le_mbc_to_code)",
       19, 0, "\\W\\B", std::string("\x20\x00", 2), {1}, kInsideCharacter},
      {"utf16be-start-inside-unit (utf16be_mbc_to_code)",
       18, 0, "(\\w)(x)?\\b", std::string("\x00\x7A", 2), {1}, kInsideCharacter},
      {"utf32le-start-inside-unit (utf32le_mbc_to_code)",
       21, 0, "(\\w)(x)?\\b", std::string("\x00\x30\x00\x00", 4), {1, 2, 3},
       kInsideCharacter},
  };
  return all;
}

TEST(FuzzRegressions, RefusedBeforeTheEngineSeesThem) {
  const Api& a = api();
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    char error[PATLINK_ERROR_BUFFER_SIZE];
    const int width = a.patlink_enc_mbc_minlen(c.encoding);
    Block pattern(widen(c.pattern, c.encoding), width);
    patlink_pattern* p = a.patlink_new(pattern.get(), c.options, c.encoding, 9, error);
    ASSERT_NE(p, nullptr) << error;
    Block subject(c.subject, width);
    patlink_region* region = a.patlink_region_new();
    for (int start : c.starts) {
      EXPECT_EQ(a.patlink_search(p, subject.get(), start, region), c.expected)
          << "start " << start;
      EXPECT_EQ(a.patlink_search(p, subject.get(), start, nullptr), c.expected)
          << "start " << start << ", no region";
    }
    a.patlink_region_free(region, 1);
    a.patlink_free(p);
  }
}

// The same patterns on the same subjects made whole, or from the starts
// of characters, search normally.
TEST(FuzzRegressions, WellFormedNeighboursStillSearch) {
  const Api& a = api();
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    char error[PATLINK_ERROR_BUFFER_SIZE];
    const int width = a.patlink_enc_mbc_minlen(c.encoding);
    Block pattern(widen(c.pattern, c.encoding), width);
    patlink_pattern* p = a.patlink_new(pattern.get(), c.options, c.encoding, 9, error);
    ASSERT_NE(p, nullptr) << error;
    const int length = static_cast<int>(c.subject.size());
    if (c.expected == kInsideCharacter) {
      Block subject(c.subject, width);
      for (int start : {0, length}) {
        const int r = a.patlink_search(p, subject.get(), start, nullptr);
        EXPECT_GE(r, ONIG_MISMATCH) << "start " << start;
      }
    } else {
      // An ASCII subject is well formed in every one of these encodings.
      Block subject(widen("a b", c.encoding), width);
      EXPECT_GE(a.patlink_search(p, subject.get(), 0, nullptr), ONIG_MISMATCH);
    }
    a.patlink_free(p);
  }
}

}  // namespace
