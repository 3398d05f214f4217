// The scan's paths alone over 1 MiB subjects, in floor passes: one SSE2
// byte scan for the terminator over the same bytes, the least any scan can
// cost. Then every varying-width encoding in every text shape (the spacing
// sweep, prose, markup, each family's rarer forms), each path against the
// engine's own onigenc_is_valid_mbc_string(), and the worst shape per
// family and path, by floor passes and against the engine's check. Needs nothing but the scan's sources and the engine, so
// it builds and runs on every target (tools/bench TARGET); the paired
// figures of the library against the engine are patlink_bench's.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "floor.h"
#include "scan/path.h"
#include "../tests/scan_oracle.h"

namespace {

namespace ps = patlink::scan;
typedef std::vector<uint8_t> Bytes;

// Text of 1 MiB: two-byte (or other) characters from `pick`, with a stop
// or a line break now and then, as the benchmark's Japanese text has.
template <class Pick>
Bytes text(Pick pick, int width = 1) {
  std::mt19937 rng(2);
  Bytes out;
  while (out.size() < (1u << 20) - 8) {
    if (rng() % 64 == 0) {
      out.push_back('\n');
      for (int i = 1; i < width; ++i) out.push_back(0);
    } else {
      pick(rng, out);
    }
  }
  return out;
}

void put(Bytes& out, unsigned a, unsigned b) {
  out.push_back(static_cast<uint8_t>(a));
  out.push_back(static_cast<uint8_t>(b));
}

struct Case {
  const char* name;
  ps::Family family;  // kFamilies: measure only
  int width;
  Bytes bytes;
};

std::vector<Case> cases() {
  std::vector<Case> out;
  Bytes ascii;
  std::mt19937 rng(1);
  while (ascii.size() < (1u << 20)) ascii.push_back(static_cast<uint8_t>(rng() % 10 == 0 ? ' ' : 'a' + rng() % 26));
  out.push_back({"ascii utf-8", ps::kUtf8, 1, ascii});
  Bytes ascii16, ascii32;
  for (size_t i = 0; i < ascii.size() / 2; ++i) put(ascii16, ascii[i], 0);
  for (size_t i = 0; i < ascii.size() / 4; ++i) {
    put(ascii32, ascii[i], 0);
    put(ascii32, 0, 0);
  }
  out.push_back({"ascii utf-16le", ps::kUtf16Le, 2, ascii16});
  out.push_back({"ascii utf-32le", ps::kFamilies, 4, ascii32});
  out.push_back({"ascii euc-jp", ps::kEucJp, 1, ascii});
  out.push_back({"japanese utf-8", ps::kUtf8, 1, text([](std::mt19937& r, Bytes& o) {
                   const unsigned c = 0x3041 + r() % 0x53;
                   o.push_back(static_cast<uint8_t>(0xE0 | c >> 12));
                   o.push_back(static_cast<uint8_t>(0x80 | (c >> 6 & 0x3F)));
                   o.push_back(static_cast<uint8_t>(0x80 | (c & 0x3F)));
                 })});
  out.push_back({"japanese utf-16le", ps::kUtf16Le, 2, text([](std::mt19937& r, Bytes& o) {
                   const unsigned c = 0x3041 + r() % 0x53;
                   put(o, c & 0xFF, c >> 8);
                 }, 2)});
  out.push_back({"japanese euc-jp", ps::kEucJp, 1, text([](std::mt19937& r, Bytes& o) {
                   if (r() % 3 == 0) put(o, 0xB0 + r() % 0x40, 0xA1 + r() % 0x5E);  // kanji
                   else put(o, 0xA4 + r() % 2, 0xA1 + r() % 0x53);               // kana
                 })});
  out.push_back({"japanese shift_jis", ps::kSjis, 1, text([](std::mt19937& r, Bytes& o) {
                   const unsigned k = r() % 3;
                   if (k == 0) put(o, 0x89 + r() % 0x17, 0x40 + r() % 0x3F);  // kanji
                   else if (k == 1) put(o, 0x82, 0x9F + r() % 0x53);          // hiragana
                   else put(o, 0x83, 0x40 + r() % 0x3F);                      // katakana
                 })});
  out.push_back({"chinese gb18030", ps::kGb18030, 1, text([](std::mt19937& r, Bytes& o) {
                   put(o, 0xB0 + r() % 0x48, 0xA1 + r() % 0x5E);
                 })});
  out.push_back({"chinese big5", ps::kBig5, 1, text([](std::mt19937& r, Bytes& o) {
                   const unsigned t = r() % 157;
                   put(o, 0xA4 + r() % 0x23, t < 63 ? 0x40 + t : 0xA1 + (t - 63));
                 })});
  out.push_back({"korean euc-kr", ps::kEucKr, 1, text([](std::mt19937& r, Bytes& o) {
                   if (r() % 5 == 0) o.push_back(' ');
                   else put(o, 0xB0 + r() % 0x19, 0xA1 + r() % 0x5E);
                 })});
  return out;
}

template <class F>
double best_ns(F f, int rounds) {
  double best = 1e30;
  for (int i = 0; i < rounds; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    const auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::nano>(t1 - t0).count());
  }
  return best;
}

volatile size_t sink;

// 1 MiB placed at a 64-byte boundary, terminator after.
struct Placed {
  Bytes storage;
  uint8_t* s;
  size_t size;
  explicit Placed(const Bytes& body, int width) : storage(body.size() + 256), size(body.size()) {
    s = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(storage.data()) + 63) & ~uintptr_t(63));
    memcpy(s, body.data(), body.size());
    memset(s + body.size(), 0, static_cast<size_t>(width) + 8);
  }
};

// Every family and shape, in floor passes; then the worst shape per family
// and path, and every case where a path is slower than the engine's check.
void sweep(const std::vector<ps::PathId>& ids, int rounds) {
  using scan_oracle::FamilyInfo;
  using scan_oracle::Shape;
  printf("\n| 1 MiB, %d rounds | shape | floor ns | engine check |", rounds);
  for (ps::PathId id : ids) printf(" %s |", ps::path(id)->name);
  printf("\n|---|---|---:|---:|");
  for (size_t i = 0; i < ids.size(); ++i) printf("---:|");
  printf("\n");
  struct Worst {
    double fp = 0, engine = 0;
    Shape shape = scan_oracle::kNoAscii;
  };
  std::vector<std::vector<Worst> > worst(scan_oracle::kFamilyRows, std::vector<Worst>(ids.size()));
  // The shape where each path comes closest to the engine's check, or
  // furthest past it.
  std::vector<std::vector<Worst> > against(scan_oracle::kFamilyRows, std::vector<Worst>(ids.size()));
  std::string slower;
  for (size_t row = 0; row < scan_oracle::kFamilyRows; ++row) {
    const FamilyInfo& f = scan_oracle::kFamilies[row];
    for (int sh = 0; sh < scan_oracle::kShapes; ++sh) {
      const Shape shape = static_cast<Shape>(sh);
      const Placed t(scan_oracle::shaped_text(f, shape, 1u << 20), f.width);
      const bool valid = onigenc_is_valid_mbc_string(f.engine, t.s, t.s + t.size) != 0;
      const double floor = best_ns([&] { sink = floor_scan(t.s, t.size); }, rounds);
      const double engine = best_ns([&] { sink = static_cast<size_t>(onigenc_is_valid_mbc_string(f.engine, t.s, t.s + t.size)); }, rounds) / floor;
      printf("| %s | %s | %.0f | %.2f%s |", f.engine->name, scan_oracle::shape_name(shape), floor, engine,
             valid ? "" : " (malformed text)");
      for (size_t i = 0; i < ids.size(); ++i) {
        const ps::Path& p = *ps::path(ids[i]);
        const std::string fault = scan_oracle::check(p, f, t.s);
        const double fp = best_ns([&] { sink = p.check[f.family](t.s).length; }, rounds) / floor;
        printf(fault.empty() ? " %.2f |" : " %.2f (wrong) |", fp);
        if (fp > worst[row][i].fp) worst[row][i] = {fp, engine, shape};
        const Worst& a = against[row][i];
        if (a.engine == 0 || fp / engine > a.fp / a.engine) against[row][i] = {fp, engine, shape};
        if (ids[i] != ps::kExact && fp > engine)
          slower += std::string("- ") + p.name + ", " + f.engine->name + ", " + scan_oracle::shape_name(shape) + "\n";
      }
      printf("\n");
    }
  }
  // A table's head: its first column's title, then a column per path.
  const auto head = [&](const char* title) {
    printf("\n| %s |", title);
    for (ps::PathId id : ids) printf(" %s |", ps::path(id)->name);
    printf("\n|---|");
    for (size_t i = 0; i < ids.size(); ++i) printf("---|");
    printf("\n");
  };
  head("worst shape, floor passes (engine check there)");
  for (size_t row = 0; row < scan_oracle::kFamilyRows; ++row) {
    printf("| %s |", scan_oracle::kFamilies[row].engine->name);
    for (const Worst& w : worst[row]) printf(" %.2f, %s (%.2f) |", w.fp, scan_oracle::shape_name(w.shape), w.engine);
    printf("\n");
  }
  head("worst shape against the engine's check: path / engine (floor passes, engine's there)");
  for (size_t row = 0; row < scan_oracle::kFamilyRows; ++row) {
    printf("| %s |", scan_oracle::kFamilies[row].engine->name);
    for (const Worst& w : against[row])
      printf(" %.2f, %s (%.2f, %.2f) |", w.fp / w.engine, scan_oracle::shape_name(w.shape), w.fp, w.engine);
    printf("\n");
  }
  printf("\nslower than the engine's check (the exact path aside): %s\n%s", slower.empty() ? "none" : "",
         slower.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? atoi(argv[1]) : 200;
  printf("chosen path: %s\n\n| 1 MiB subject | floor ns |", ps::chosen().name);
  std::vector<ps::PathId> ids;
  for (int id = 0; id < ps::kPaths; ++id)
    if (ps::path(static_cast<ps::PathId>(id)) != nullptr) {
      ids.push_back(static_cast<ps::PathId>(id));
      printf(" %s |", ps::path(static_cast<ps::PathId>(id))->name);
    }
  printf("\n|---|---:|");
  for (size_t i = 0; i < ids.size(); ++i) printf("---:|");
  printf("\n");
  for (Case& c : cases()) {
    Bytes storage(c.bytes.size() + 256);
    uint8_t* s = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(storage.data()) + 63) & ~uintptr_t(63));
    memcpy(s, c.bytes.data(), c.bytes.size());
    memset(s + c.bytes.size(), 0, 8);
    const double floor = best_ns([&] { sink = floor_scan(s, c.bytes.size()); }, rounds);
    printf("| %s | %.0f |", c.name, floor);
    for (ps::PathId id : ids) {
      const ps::Path& p = *ps::path(id);
      bool ok = true;
      const double ns = best_ns([&] {
        if (c.family == ps::kFamilies) {
          sink = static_cast<size_t>(p.end[c.width == 4 ? 2 : c.width == 2 ? 1 : 0](s) - s);
        } else {
          const patlink::Scan r = p.check[c.family](s);
          ok = ok && r.well_formed && r.length == c.bytes.size();
          sink = r.length;
        }
      }, rounds);
      printf(ok ? " %.2f |" : " %.2f (wrong) |", ns / floor);
    }
    printf("\n");
  }
  sweep(ids, argc > 2 ? atoi(argv[2]) : 40);
  return 0;
}
