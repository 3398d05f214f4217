// What several test programs share: the encoding table as a host sees it,
// strings spelled in any of those encodings, owners for patterns and
// regions, and the engine's own compiler and searcher for differential
// checks (bound by name through the loaded library like everything else).
#ifndef PATLINK_TESTS_SUPPORT_H
#define PATLINK_TESTS_SUPPORT_H

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "host.h"

namespace support {

struct EncodingRow {
  int32_t code;
  const char* object;  // the engine's exported encoding object
  const char* name;    // the name the engine gives it
  int min_width;
};

// Every code that has an encoding; 12 is a second name for ISO-8859-11.
inline const std::vector<EncodingRow>& encodings() {
  static const std::vector<EncodingRow> rows = {
      {0, "OnigEncodingASCII", "US-ASCII", 1},
      {1, "OnigEncodingISO_8859_1", "ISO-8859-1", 1},
      {2, "OnigEncodingISO_8859_2", "ISO-8859-2", 1},
      {3, "OnigEncodingISO_8859_3", "ISO-8859-3", 1},
      {4, "OnigEncodingISO_8859_4", "ISO-8859-4", 1},
      {5, "OnigEncodingISO_8859_5", "ISO-8859-5", 1},
      {6, "OnigEncodingISO_8859_6", "ISO-8859-6", 1},
      {7, "OnigEncodingISO_8859_7", "ISO-8859-7", 1},
      {8, "OnigEncodingISO_8859_8", "ISO-8859-8", 1},
      {9, "OnigEncodingISO_8859_9", "ISO-8859-9", 1},
      {10, "OnigEncodingISO_8859_10", "ISO-8859-10", 1},
      {11, "OnigEncodingISO_8859_11", "ISO-8859-11", 1},
      {12, "OnigEncodingISO_8859_11", "ISO-8859-11", 1},
      {13, "OnigEncodingISO_8859_13", "ISO-8859-13", 1},
      {14, "OnigEncodingISO_8859_14", "ISO-8859-14", 1},
      {15, "OnigEncodingISO_8859_15", "ISO-8859-15", 1},
      {16, "OnigEncodingISO_8859_16", "ISO-8859-16", 1},
      {17, "OnigEncodingUTF8", "UTF-8", 1},
      {18, "OnigEncodingUTF16_BE", "UTF-16BE", 2},
      {19, "OnigEncodingUTF16_LE", "UTF-16LE", 2},
      {20, "OnigEncodingUTF32_BE", "UTF-32BE", 4},
      {21, "OnigEncodingUTF32_LE", "UTF-32LE", 4},
      {22, "OnigEncodingEUC_JP", "EUC-JP", 1},
      {23, "OnigEncodingEUC_TW", "EUC-TW", 1},
      {24, "OnigEncodingEUC_KR", "EUC-KR", 1},
      {25, "OnigEncodingEUC_CN", "EUC-CN", 1},
      {26, "OnigEncodingSJIS", "Shift_JIS", 1},
      {28, "OnigEncodingKOI8_R", "KOI8-R", 1},
      {29, "OnigEncodingCP1251", "CP1251", 1},
      {30, "OnigEncodingBIG5", "Big5", 1},
      {31, "OnigEncodingGB18030", "GB18030", 1},
  };
  return rows;
}

inline const EncodingRow& row(int32_t code) {
  for (const EncodingRow& r : encodings())
    if (r.code == code) return r;
  abort();
}

inline OnigEncoding encoding(int32_t code) { return Api::encoding(row(code).object); }

// Codes whose characters vary in width: the ones whose subjects are checked.
inline const std::vector<int32_t>& varying_width_codes() {
  static const std::vector<int32_t> codes = {17, 18, 19, 22, 23, 24, 25, 26, 30, 31};
  return codes;
}

// `ascii` spelled in the encoding of `code`, one code unit per character,
// without a terminator.
inline std::string in(int32_t code, const std::string& ascii) {
  std::string out;
  for (char c : ascii) {
    switch (code) {
      case 18: out += std::string(1, '\0') + c; break;
      case 19: out += std::string(1, c) + '\0'; break;
      case 20: out += std::string(3, '\0') + c; break;
      case 21: out += std::string(1, c) + std::string(3, '\0'); break;
      default: out += c;
    }
  }
  return out;
}

// `bytes` followed by the terminator of the encoding of `code`.
inline std::string z(int32_t code, const std::string& bytes) {
  return bytes + std::string(static_cast<size_t>(row(code).min_width), '\0');
}

// `ascii` in the encoding of `code`, terminated: ready to hand over.
inline std::string text(int32_t code, const std::string& ascii) { return z(code, in(code, ascii)); }

// Owns a compiled pattern and keeps the error buffer of its compilation.
class Pattern {
 public:
  Pattern(const std::string& pattern, uint32_t options, int32_t encoding_code,
          int32_t syntax_code = 9)
      : Pattern(pattern.data(), options, encoding_code, syntax_code) {}
  Pattern(const char* pattern, uint32_t options, int32_t encoding_code, int32_t syntax_code = 9) {
    memset(error_, 0, sizeof error_);
    p_ = api().patlink_new(pattern, options, encoding_code, syntax_code, error_);
  }
  ~Pattern() { api().patlink_free(p_); }
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

  patlink_pattern* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  std::string error() const { return std::string(error_, strnlen(error_, sizeof error_)); }

 private:
  patlink_pattern* p_ = nullptr;
  char error_[PATLINK_ERROR_BUFFER_SIZE];
};

class Region {
 public:
  Region() : r_(api().patlink_region_new()) {}
  ~Region() { api().patlink_region_free(r_, 1); }
  Region(const Region&) = delete;
  Region& operator=(const Region&) = delete;
  patlink_region* get() const { return r_; }
  patlink_region* operator->() const { return r_; }

 private:
  patlink_region* r_;
};

// The engine's own entry points, for answers to compare the library with.
struct Engine {
#define PATLINK_ENGINE(name) decltype(&::name) name = host::bind<decltype(::name)>(#name)
  PATLINK_ENGINE(onig_new);
  PATLINK_ENGINE(onig_free);
  PATLINK_ENGINE(onig_search);
  PATLINK_ENGINE(onig_region_new);
  PATLINK_ENGINE(onig_region_free);
  PATLINK_ENGINE(onig_initialize_encoding);
#undef PATLINK_ENGINE

  // What the engine says to compiling bytes [s, s + length): 0, or the
  // error code with `message` set as onig_error_code_to_str() words it.
  int compile(const std::string& bytes, size_t length, uint32_t options, OnigEncoding enc,
              OnigSyntaxType* syntax, std::string* message) const {
    onig_initialize_encoding(enc);
    OnigRegex reg = nullptr;
    OnigErrorInfo info;
    const OnigUChar* s = reinterpret_cast<const OnigUChar*>(bytes.data());
    const int r = onig_new(&reg, s, s + length, options, enc, syntax, &info);
    if (r != ONIG_NORMAL) {
      OnigUChar buf[ONIG_MAX_ERROR_MESSAGE_LEN] = {0};
      api().onig_error_code_to_str(buf, r, &info);
      if (message != nullptr) *message = reinterpret_cast<const char*>(buf);
      return r;
    }
    onig_free(reg);
    return 0;
  }
};

inline const Engine& engine() {
  static const Engine* e = new Engine;
  return *e;
}

// Characters of the encoding of `code` beyond ASCII, one of each width it
// has and the awkward ones: zero bytes inside (UTF-16/32), trail bytes
// that look like ASCII (Shift_JIS, Big5), four-byte forms.
inline std::vector<std::string> samples(int32_t code) {
  auto b = [](const char* s, size_t n) { return std::string(s, n); };
  switch (code) {
    // The engine's UTF-8 is structural: it takes overlong forms, and
    // F5-FF as characters of one byte.
    case 17: return {"\xC3\xA9", "\xE3\x81\x82", "\xF0\x9F\x98\x80", "\xEF\xBF\xBD",
                     "\xC0\x80", "\xF5"};
    case 18: return {b("\x01\x00", 2), b("\x00\xE9", 2), b("\xD8\x3D\xDE\x00", 4),
                     b("\xD8\x00\xDC\x00", 4)};
    case 19: return {b("\x00\x01", 2), b("\xE9\x00", 2), b("\x3D\xD8\x00\xDE", 4),
                     b("\x00\xD8\x00\xDC", 4)};
    case 20: return {b("\x00\x00\x01\x00", 4), b("\x00\x01\xF6\x00", 4),
                     b("\x00\x10\xFF\xFF", 4)};
    case 21: return {b("\x00\x01\x00\x00", 4), b("\x00\xF6\x01\x00", 4),
                     b("\xFF\xFF\x10\x00", 4)};
    case 22: return {"\xA4\xA2", "\x8E\xB1", "\x8F\xB0\xA1"};
    case 23: return {"\xC4\xA1", "\x8E\xA2\xA1\xA1", "\x8E\xA1\xC4\xA1"};
    case 24: return {"\xB0\xA1", "\xC7\xD1"};
    case 25: return {"\xB0\xA1", "\xD6\xD0"};
    case 26: return {"\x82\xA0", "\x83\x41", "\x81\x5C", "\xB1", "\xE0\x40"};
    case 30: return {"\xA4\x40", "\xA4\x61", "\xA4\x5C", "\xF9\xD5"};
    case 31: return {"\x81\x40", "\x81\x30\x81\x30", "\xB0\xA1", "\x95\x32\x82\x36"};
    default: return {"\xE9", "\xFF", "\x80"};
  }
}

inline bool well_formed(OnigEncoding enc, const std::string& bytes) {
  const OnigUChar* s = reinterpret_cast<const OnigUChar*>(bytes.data());
  return api().onigenc_is_valid_mbc_string(enc, s, s + bytes.size()) != 0;
}

// Printable form of a byte string for failure messages.
inline std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

}  // namespace support

#endif
