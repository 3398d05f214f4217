// The scan's paths, every one this processor runs, against the engine's
// own onigenc_is_valid_mbc_string() and a plain unit-by-unit scan. The
// first input byte picks the encoding, the second the string's offset
// from a 64-byte boundary; the rest is the string (a zero unit in it ends
// it early). Each string is also put where readable memory ends. The
// scan's sources are compiled in and the engine linked, as in the tests'
// scan_paths_test; so is the scan a search makes, with its inline one of
// short subjects.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "guarded.h"
#include "scan.h"
#include "scan/path.h"
#include "scan_oracle.h"

namespace {

using namespace scan_oracle;

#if PATLINK_FIRST_ASCII
// The inline scan of short subjects for `f`, where it takes the string.
PATLINK_SSE2 const uint8_t* first_plain(const FamilyInfo& f, const uint8_t* s) {
  if (f.family == ps::kUtf8) return ps::first_utf8(s);
  if (f.width == 1) return ps::first_plain<ps::kAsciiBytes>(s);
  if (reinterpret_cast<uintptr_t>(s) % 2 != 0) return nullptr;
  return f.big_endian ? ps::first_plain<ps::kUtf16BeBmp>(s) : ps::first_plain<ps::kUtf16LeBmp>(s);
}
#endif

void check(const FamilyInfo& f, const uint8_t* s) {
  for (ps::PathId id : paths()) {
    const std::string fault = scan_oracle::check(*ps::path(id), f, s);
    if (!fault.empty()) {
      fprintf(stderr, "%s\n", fault.c_str());
      abort();
    }
  }
  // What a search sees: the scan of short subjects it makes inline, where
  // it answers, and the chosen path through the dispatch.
  const size_t length = unit_scan(s, f.width);
  const bool valid = onigenc_is_valid_mbc_string(f.engine, s, s + length) != 0;
  const patlink::Scan r = patlink::scan_subject(f.engine, s);
  const uint8_t* plain = nullptr;
#if PATLINK_FIRST_ASCII
  if (ps::dispatcher().plain_sse2.load()) plain = first_plain(f, s);
#endif
  if (r.length != length || r.well_formed != valid ||
      (plain != nullptr && (static_cast<size_t>(plain - s) != length || !valid))) {
    fprintf(stderr, "%s: the search's scan: expected %zu%s, got %zu%s%s\n", f.engine->name, length,
            valid ? " well formed" : " malformed", r.length, r.well_formed ? " well formed" : " malformed",
            plain != nullptr ? " (inline scan answered)" : "");
    abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 3000) return 0;
  const FamilyInfo& f = kFamilies[data[0] % kFamilyRows];
  const size_t offset = data[1] % 64;
  std::string body(reinterpret_cast<const char*>(data + 2), size - 2);
  body.resize(body.size() / static_cast<size_t>(f.width) * static_cast<size_t>(f.width));
  body.append(static_cast<size_t>(f.width), '\0');

  // Among bytes that would pass for trails if they were taken for part of
  // the string.
  static Arena room(3000);
  room.fill(0xA1);
  check(f, room.place(Bytes(body.begin(), body.end() - f.width), f.width, offset));

  // At the end of readable memory, and at its start.
  static GuardedPages pages;
  std::string at_end = body;
  if (offset % static_cast<size_t>(f.width) != 0) at_end.push_back('\x41');
  check(f, reinterpret_cast<const uint8_t*>(pages.at_end(at_end)));
  const size_t skew = offset % static_cast<size_t>(f.width);
  check(f, reinterpret_cast<const uint8_t*>(pages.at_start(std::string(skew, 'x') + body)) + skew);
  return 0;
}
