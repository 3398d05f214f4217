// The subject scan, seen from a host: the length patlink_search() measures
// and its -400 verdict, compared with a plain unit-by-unit scan and with
// the engine's own onigenc_is_valid_mbc_string() over that length. The
// strings sit at every offset from a 64-byte boundary, with bytes before
// and after them that must not count, so that every way a string can meet
// the block path's aligned blocks is taken: heads, block ends, terminators
// in every lane, characters across block boundaries.
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "faults.h"
#include "guarded.h"
#include "host.h"
#include "scan_oracle.h"

namespace {

using namespace scan_oracle;

struct Encoding {
  const char* name;  // the engine's object, for the reference
  int32_t code;
  int width;
};

const Encoding kUtf8 = {"OnigEncodingUTF8", 17, 1};
const Encoding kUtf16Be = {"OnigEncodingUTF16_BE", 18, 2};
const Encoding kUtf16Le = {"OnigEncodingUTF16_LE", 19, 2};
const Encoding kUtf32Be = {"OnigEncodingUTF32_BE", 20, 4};
const Encoding kUtf32Le = {"OnigEncodingUTF32_LE", 21, 4};
const Encoding kEucJp = {"OnigEncodingEUC_JP", 22, 1};
const Encoding kSjis = {"OnigEncodingSJIS", 26, 1};
const Encoding kBig5 = {"OnigEncodingBIG5", 30, 1};
const Encoding kGb18030 = {"OnigEncodingGB18030", 31, 1};
const Encoding kLatin1 = {"OnigEncodingISO_8859_1", 1, 1};

Bytes make(const Encoding& enc, Rng& rng, Mode mode, size_t target) {
  if (enc.code == kUtf8.code) return make_utf8(rng, mode, target);
  if (enc.code == kUtf16Le.code) return make_utf16(rng, mode, target, false);
  if (enc.code == kUtf16Be.code) return make_utf16(rng, mode, target, true);
  if (enc.width == 1 && enc.code != kLatin1.code) return make_legacy(rng, mode, target);
  return make_fixed(rng, target, enc.width);
}

// ---------------------------------------------------------------------------
// The reference and the comparison.

// A `\z` pattern for one encoding, and the engine's encoding object.
class Scanner {
 public:
  explicit Scanner(const Encoding& enc)
      : enc_(enc), engine_(Api::encoding(enc.name)), region_(api().patlink_region_new()) {
    const bool be = enc.code == kUtf16Be.code || enc.code == kUtf32Be.code;
    const Bytes z = encode_ascii("\\z", enc.width, be);
    char error[PATLINK_ERROR_BUFFER_SIZE];
    pattern_ = api().patlink_new(reinterpret_cast<const char*>(z.data()), 0, enc.code, 9, error);
    EXPECT_NE(pattern_, nullptr) << enc.name << ": " << error;
  }
  ~Scanner() {
    api().patlink_free(pattern_);
    api().patlink_region_free(region_, 1);
  }

  // What is wrong with the library's view of the string at `s`, or "".
  // The length shows as the offset where `\z` matches, and as the largest
  // start that is not refused with -1; the verdict as -400 or not.
  std::string check(const uint8_t* s) {
    const Api& a = api();
    const size_t length = unit_scan(s, enc_.width);
    const bool valid = a.onigenc_is_valid_mbc_string(engine_, s, s + length) != 0;
    const int expect = valid ? static_cast<int>(length) : PATLINK_INVALID_STRING;
    const char* subject = reinterpret_cast<const char*>(s);
    const int n = static_cast<int>(length);
    std::string fault;
    int r = a.patlink_search(pattern_, subject, 0, region_);
    if (r != expect)
      fault += " from 0: " + std::to_string(r);
    else if (valid && (region_->num_regs < 1 || region_->beg[0] != n))
      fault += " region";
    if ((r = a.patlink_search(pattern_, subject, n, region_)) != expect)
      fault += " from the length: " + std::to_string(r);
    if ((r = a.patlink_search(pattern_, subject, n + 1, nullptr)) != PATLINK_MISMATCH)
      fault += " from past the length: " + std::to_string(r);
    if (fault.empty()) return fault;
    return std::string(enc_.name) + ": expected length " + std::to_string(length) +
           (valid ? ", well formed;" : ", malformed;") + fault + "\n  at offset " +
           std::to_string(reinterpret_cast<uintptr_t>(s) % 64) + ": " +
           hex(s, length + static_cast<size_t>(enc_.width), 400);
  }

 private:
  Encoding enc_;
  OnigEncoding engine_;
  patlink_region* region_;
  patlink_pattern* pattern_;
};

const Encoding kVarying[] = {kUtf8, kUtf16Le, kUtf16Be};
const Encoding kOthers[] = {kEucJp, kSjis, kBig5, kGb18030, kUtf32Le, kUtf32Be, kLatin1};

// Every length up to 300 bytes at every offset from a 64-byte boundary
// (every alignment to 16 and beyond), in every mode.
TEST(Scan, EveryLengthAtEveryAlignment) {
  Arena arena(512);
  for (const Encoding& enc : kVarying) {
    Scanner scanner(enc);
    Faults faults;
    for (int mode = 0; mode < kModes; ++mode) {
      for (size_t length = 0; length <= 300; ++length) {
        for (size_t offset = 0; offset < 16; ++offset) {
          Rng rng(static_cast<uint32_t>(((enc.code * 8 + mode) * 512 + length) * 16 + offset));
          const Bytes body = make(enc, rng, static_cast<Mode>(mode), length);
          faults.add(scanner.check(arena.place_in_noise(rng, body, enc.width, offset + 16 * (length % 3))));
        }
      }
    }
  }
}

TEST(Scan, OtherEncodingsAtEveryAlignment) {
  Arena arena(512);
  for (const Encoding& enc : kOthers) {
    Scanner scanner(enc);
    Faults faults;
    for (int mode : {kAscii, kSparse, kDense, kNoise, kCutShort}) {
      for (size_t length = 0; length <= 200; ++length) {
        for (size_t offset = 0; offset < 16; ++offset) {
          Rng rng(static_cast<uint32_t>(((enc.code * 8 + mode) * 512 + length) * 16 + offset));
          const Bytes body = make(enc, rng, static_cast<Mode>(mode), length);
          faults.add(scanner.check(arena.place_in_noise(rng, body, enc.width, offset)));
        }
      }
    }
  }
}

// Longer strings, where the scan crosses many blocks and changes between
// the block path and the character path many times.
TEST(Scan, LongRandomStrings) {
  Arena arena(8192 + 128);
  for (const Encoding& enc : kVarying) {
    Scanner scanner(enc);
    Faults faults;
    Rng rng(static_cast<uint32_t>(enc.code));
    for (int i = 0; i < 600; ++i) {
      const Mode mode = static_cast<Mode>(uniform(rng, 0, kModes - 1));
      Bytes body;
      // Runs of different modes, as real text changes script.
      while (body.size() < 4000) {
        const Bytes run = make(enc, rng, chance(rng, 2) ? mode : kAscii,
                               static_cast<size_t>(uniform(rng, 1, 700)));
        body.insert(body.end(), run.begin(), run.end());
        if (enc.width == 2 && body.size() % 2 != 0) body.pop_back();
      }
      faults.add(scanner.check(arena.place_in_noise(rng, body, enc.width, static_cast<size_t>(uniform(rng, 0, 63)))));
    }
  }
}

// Strings in heap blocks of exactly their size, as hosts often pass them:
// in a sanitizer build, any read the scan makes past the terminator outside
// its block path shows here.
TEST(Scan, ExactlySizedHeapStrings) {
  for (const Encoding& enc : {kUtf8, kUtf16Le, kUtf16Be, kUtf32Le, kSjis, kLatin1}) {
    Scanner scanner(enc);
    Faults faults;
    for (int mode : {kAscii, kDense, kFaulty, kCutShort}) {
      for (size_t length = 0; length <= 70; ++length) {
        Rng rng(static_cast<uint32_t>((enc.code * 8 + mode) * 128 + length));
        const Bytes body = make(enc, rng, static_cast<Mode>(mode), length);
        std::vector<uint8_t> exact(body);
        exact.resize(body.size() + static_cast<size_t>(enc.width), 0);
        exact.shrink_to_fit();
        faults.add(scanner.check(exact.data()));
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Strings that end where readable memory ends: the terminator's last byte
// (or, when the string's start is not at unit alignment, the last byte of
// its block that the string can reach) is the last readable byte, so any
// read into the next block faults.

// The string `body` plus terminator, put as late in the page as its
// `skew` (its start's distance from unit alignment) allows.
const uint8_t* place_at_end(GuardedPages& pages, Rng& rng, const Bytes& body, int width, size_t skew) {
  const size_t total = body.size() + static_cast<size_t>(width);
  uint8_t* begin = pages.first_readable();
  uint8_t* end = begin + pages.capacity();
  uint8_t* s = end - total - (skew == 0 ? 0 : static_cast<size_t>(width) - skew);
  for (uint8_t* p = begin; p < end; ++p) *p = static_cast<uint8_t>(uniform(rng, 0, 255));
  if (!body.empty()) memcpy(s, body.data(), body.size());
  memset(s + body.size(), 0, static_cast<size_t>(width));
  return s;
}

TEST(Scan, TerminatorAtTheEndOfReadableMemory) {
  GuardedPages pages;
  const Encoding all[] = {kUtf8, kUtf16Le, kUtf16Be, kUtf32Le, kUtf32Be, kEucJp, kGb18030, kLatin1};
  for (const Encoding& enc : all) {
    Scanner scanner(enc);
    Faults faults;
    for (size_t skew = 0; skew < static_cast<size_t>(enc.width); ++skew) {
      for (int mode : {kAscii, kOneUnit, kSparse, kDense, kFaulty, kCutShort}) {
        // Up to five blocks, so that the start meets every lane of a block.
        for (size_t length = 0; length <= 80; ++length) {
          Rng rng(static_cast<uint32_t>((enc.code * 8 + mode) * 4096 + length * 4 + skew));
          Bytes body = make(enc, rng, static_cast<Mode>(mode), length);
          body.resize(length / static_cast<size_t>(enc.width) * static_cast<size_t>(enc.width));
          // A body cut to length may end inside a character: all the better.
          faults.add(scanner.check(place_at_end(pages, rng, body, enc.width, skew)));
        }
      }
    }
  }
}

// Patterns are measured by the same scan.
TEST(Scan, PatternEndingAtTheEndOfReadableMemory) {
  GuardedPages pages;
  const Api& a = api();
  Rng rng(7);
  for (const Encoding& enc : {kUtf8, kUtf16Le, kUtf32Be}) {
    const bool be = enc.code == kUtf32Be.code;
    for (size_t skew = 0; skew < static_cast<size_t>(enc.width); ++skew) {
      for (const char* text : {"", "a", "ab+c", "(?<n>[a-z]+)\\d{2,}x"}) {
        Bytes body = encode_ascii(text, enc.width, be);
        body.resize(body.size() - static_cast<size_t>(enc.width));
        const uint8_t* s = place_at_end(pages, rng, body, enc.width, skew);
        char error[PATLINK_ERROR_BUFFER_SIZE];
        patlink_pattern* p = a.patlink_new(reinterpret_cast<const char*>(s), 0, enc.code, 9, error);
        ASSERT_NE(p, nullptr) << enc.name << " '" << text << "' skew " << skew << ": " << error;
        a.patlink_free(p);
      }
    }
  }
}

}  // namespace
