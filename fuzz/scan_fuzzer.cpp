// The scan's paths, every one this processor runs, against the engine's
// own onigenc_is_valid_mbc_string() and a plain unit-by-unit scan. The
// first input byte picks the encoding, the second the string's offset
// from a 64-byte boundary; the rest is the string (a zero unit in it ends
// it early). Each string is also put where readable memory ends. The
// scan's sources are compiled in and the engine linked, as in the tests'
// scan_paths_test.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "guarded.h"
#include "scan/path.h"

namespace {

namespace ps = patlink::scan;

struct Family {
  ps::Family family;
  OnigEncoding engine;
  int width;
};

const Family kFamilies[] = {
    {ps::kUtf8, ONIG_ENCODING_UTF8, 1},       {ps::kUtf16Le, ONIG_ENCODING_UTF16_LE, 2},
    {ps::kUtf16Be, ONIG_ENCODING_UTF16_BE, 2}, {ps::kEucJp, ONIG_ENCODING_EUC_JP, 1},
    {ps::kEucKr, ONIG_ENCODING_EUC_KR, 1},    {ps::kEucKr, ONIG_ENCODING_EUC_CN, 1},
    {ps::kEucTw, ONIG_ENCODING_EUC_TW, 1},    {ps::kSjis, ONIG_ENCODING_SJIS, 1},
    {ps::kBig5, ONIG_ENCODING_BIG5, 1},       {ps::kGb18030, ONIG_ENCODING_GB18030, 1},
};

size_t unit_scan(const uint8_t* s, int width) {
  for (size_t n = 0;; n += static_cast<size_t>(width)) {
    bool zero = true;
    for (int i = 0; i < width; ++i) zero = zero && s[n + static_cast<size_t>(i)] == 0;
    if (zero) return n;
  }
}

void check(const Family& f, const uint8_t* s) {
  const size_t length = unit_scan(s, f.width);
  const bool valid = onigenc_is_valid_mbc_string(f.engine, s, s + length) != 0;
  for (int id = 0; id < ps::kPaths; ++id) {
    const ps::Path* path = ps::path(static_cast<ps::PathId>(id));
    if (path == nullptr) continue;
    const patlink::Scan r = path->check[f.family](s);
    const size_t measured = static_cast<size_t>(path->end[f.width == 2 ? 1 : 0](s) - s);
    if (r.length != length || r.well_formed != valid || measured != length) {
      fprintf(stderr, "%s path, %s: %zu bytes %s expected, %zu %s (measured %zu)\n", path->name,
              f.engine->name, length, valid ? "well formed" : "malformed", r.length,
              r.well_formed ? "well formed" : "malformed", measured);
      abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 3000) return 0;
  const Family& f = kFamilies[data[0] % (sizeof kFamilies / sizeof kFamilies[0])];
  const size_t offset = data[1] % 64;
  std::string body(reinterpret_cast<const char*>(data + 2), size - 2);
  body.resize(body.size() / static_cast<size_t>(f.width) * static_cast<size_t>(f.width));
  body.append(static_cast<size_t>(f.width), '\0');

  // Among bytes that would pass for trails if they were taken for part of
  // the string.
  static std::vector<uint8_t> room(3000 + 256);
  uint8_t* base = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(room.data()) + 63) & ~uintptr_t(63));
  memset(room.data(), 0xA1, room.size());
  memcpy(base + offset, body.data(), body.size());
  check(f, base + offset);

  // At the end of readable memory, and at its start.
  static GuardedPages pages;
  std::string at_end = body;
  if (offset % static_cast<size_t>(f.width) != 0) at_end.push_back('\x41');
  check(f, reinterpret_cast<const uint8_t*>(pages.at_end(at_end)));
  const size_t skew = offset % static_cast<size_t>(f.width);
  check(f, reinterpret_cast<const uint8_t*>(pages.at_start(std::string(skew, 'x') + body)) + skew);
  return 0;
}
