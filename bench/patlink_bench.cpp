// What the library adds to the engine, measured side by side in one run.
//
// The library is loaded by file name, as a host loads it, and the engine's
// functions are reached through it. The scan itself (src/scan.cpp) is also
// compiled in, so that the bare terminator scan can be set against memchr.
//
// After the usual table the program prints the ratios docs/performance.md reports,
// computed from the medians when --benchmark_repetitions is above 1.
#include <benchmark/benchmark.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "floor.h"
#include "host.h"
#include "scan.h"
#include "scan_oracle.h"

namespace {

long cores() {
#if defined(_WIN32)
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return static_cast<long>(info.dwNumberOfProcessors);
#else
  return sysconf(_SC_NPROCESSORS_ONLN);
#endif
}

// ---------------------------------------------------------------------------
// The engine's entry points the floor uses, bound through the library.

struct Engine {
  decltype(&::onig_new) onig_new = host::bind<decltype(::onig_new)>("onig_new");
  decltype(&::onig_free) onig_free = host::bind<decltype(::onig_free)>("onig_free");
  decltype(&::onig_search) onig_search = host::bind<decltype(::onig_search)>("onig_search");
};

const Engine& engine() {
  static const Engine* e = new Engine;
  return *e;
}

// ---------------------------------------------------------------------------
// Subjects: text in an encoding, exactly `size` bytes before a terminator,
// in a 64-byte-aligned buffer.

struct Encoding {
  const char* label;
  // The compiled-in scan's own object for the encoding: that scan tells
  // encodings apart by address, and the library's objects are other copies.
  OnigEncoding compiled_in;
  int32_t code;
  int width;
};

const Encoding kUtf8 = {"utf8", ONIG_ENCODING_UTF8, 17, 1};
const Encoding kUtf16Le = {"utf16le", ONIG_ENCODING_UTF16_LE, 19, 2};
const Encoding kUtf32Le = {"utf32le", ONIG_ENCODING_UTF32_LE, 21, 4};
const Encoding kEucJp = {"eucjp", ONIG_ENCODING_EUC_JP, 22, 1};

typedef std::vector<uint8_t> Bytes;

void encode(uint32_t c, const Encoding& enc, Bytes& out) {
  switch (enc.code) {
    case 17:
      if (c < 0x80) {
        out.push_back(static_cast<uint8_t>(c));
      } else if (c < 0x800) {
        out.push_back(static_cast<uint8_t>(0xC0 | c >> 6));
        out.push_back(static_cast<uint8_t>(0x80 | (c & 0x3F)));
      } else {
        out.push_back(static_cast<uint8_t>(0xE0 | c >> 12));
        out.push_back(static_cast<uint8_t>(0x80 | (c >> 6 & 0x3F)));
        out.push_back(static_cast<uint8_t>(0x80 | (c & 0x3F)));
      }
      break;
    case 19:
      out.push_back(static_cast<uint8_t>(c));
      out.push_back(static_cast<uint8_t>(c >> 8));
      break;
    case 21:
      for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(c >> (8 * i)));
      break;
    default:  // EUC-JP: ASCII, the two stops, hiragana and katakana
      if (c < 0x80) {
        out.push_back(static_cast<uint8_t>(c));
      } else if (c == 0x3001 || c == 0x3002) {
        out.push_back(0xA1);
        out.push_back(static_cast<uint8_t>(0xA2 + (c - 0x3001)));
      } else if (c >= 0x3041 && c <= 0x3093) {
        out.push_back(0xA4);
        out.push_back(static_cast<uint8_t>(0xA1 + (c - 0x3041)));
      } else if (c >= 0x30A1 && c <= 0x30F6) {
        out.push_back(0xA5);
        out.push_back(static_cast<uint8_t>(0xA1 + (c - 0x30A1)));
      } else {
        abort();
      }
  }
}

Bytes encode(const std::vector<uint32_t>& text, const Encoding& enc) {
  Bytes out;
  for (uint32_t c : text) encode(c, enc, out);
  return out;
}

std::vector<uint32_t> ascii(const char* s) { return std::vector<uint32_t>(s, s + strlen(s)); }

// English-like text: words, spaces, stops and now and then a number (never
// followed by an x). It starts "I am ".
std::vector<uint32_t> ascii_text(size_t chars) {
  static const char* const words[] = {"the", "quick", "brown", "fox", "jumps", "over", "lazy",
                                      "dog", "and", "runs", "far", "away", "from", "home",
                                      "while", "it", "rains", "in", "spring", "of"};
  std::mt19937 rng(1);
  std::vector<uint32_t> t = ascii("I am ");
  while (t.size() < chars) {
    const unsigned r = rng() % 40;
    const std::string w = r == 0 ? std::to_string(rng() % 10000) : words[r % 20];
    t.insert(t.end(), w.begin(), w.end());
    t.push_back(r == 1 ? '.' : ' ');
  }
  return t;
}

// Japanese-like text: kana with a stop now and then and a line break.
std::vector<uint32_t> japanese_text(size_t chars) {
  std::mt19937 rng(2);
  std::vector<uint32_t> t;
  while (t.size() < chars) {
    const unsigned r = rng() % 64;
    if (r == 0) t.push_back('\n');
    else if (r < 3) t.push_back(0x3001 + r - 1);
    else if (r < 20) t.push_back(0x30A1 + rng() % 0x56);
    else t.push_back(0x3041 + rng() % 0x53);
  }
  return t;
}

struct Subject {
  Bytes storage;
  const uint8_t* start;
  size_t size;
};

// `size` bytes of `text` in `enc`, the last character that does not fit
// replaced by spaces, then the terminator.
Subject* make_subject(const std::vector<uint32_t>& text, const Encoding& enc, size_t size) {
  Bytes body;
  Bytes ch;
  for (uint32_t c : text) {
    ch.clear();
    encode(c, enc, ch);
    if (body.size() + ch.size() > size) break;
    body.insert(body.end(), ch.begin(), ch.end());
  }
  while (body.size() < size) encode(' ', enc, body);
  Subject* s = new Subject;
  s->storage.resize(size + 256);
  uint8_t* p = reinterpret_cast<uint8_t*>(
      (reinterpret_cast<uintptr_t>(s->storage.data()) + 63) & ~uintptr_t(63));
  memcpy(p, body.data(), size);
  memset(p + size, 0, 64);
  s->start = p;
  s->size = size;
  return s;
}

// A pattern compiled by the library; the floor searches the same object.
patlink_pattern* compile(const Bytes& pattern, const Encoding& enc) {
  Bytes z(pattern);
  z.resize(z.size() + static_cast<size_t>(enc.width), 0);
  char error[PATLINK_ERROR_BUFFER_SIZE];
  patlink_pattern* p = api().patlink_new(reinterpret_cast<const char*>(z.data()), 0, enc.code, 9, error);
  if (p == nullptr) {
    fprintf(stderr, "cannot compile a %s pattern: %s\n", enc.label, error);
    exit(1);
  }
  return p;
}

// The encoding object exactly as patlink_search() sees it: the one the
// library's patterns carry. (The benchmark links the engine for the
// compiled-in scan, so its own view of the engine's objects may be copies.)
OnigEncoding library_encoding(const Encoding& enc) {
  patlink_pattern* p = compile(Bytes(), enc);
  OnigEncoding e = api().onig_get_encoding(re(p));
  api().patlink_free(p);
  return e;
}

double median(std::vector<double>& v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

std::string size_label(size_t n) {
  if (n >= (1u << 20)) return std::to_string(n >> 20) + "M";
  if (n >= 1024) return std::to_string(n >> 10) + "K";
  return std::to_string(n);
}

const size_t kSizes[] = {16, 64, 4096, 1u << 20};

// ---------------------------------------------------------------------------
// Searches: the library against the engine given the end, and against the
// engine's own measure then the search.

struct Search {
  patlink_pattern* pattern;
  const Subject* subject;
  patlink_region* region;

  int library() const {
    return api().patlink_search(pattern, reinterpret_cast<const char*>(subject->start), 0, region);
  }
  int floor() const {
    const OnigUChar* str = subject->start;
    const OnigUChar* end = str + subject->size;
    return engine().onig_search(re(pattern), str, end, str, end,
                                reinterpret_cast<OnigRegion*>(region), 0);
  }
  int naive(OnigEncoding enc) const {
    const OnigUChar* str = subject->start;
    const OnigUChar* end = str + api().onigenc_str_bytelen_null(enc, str);
    return engine().onig_search(re(pattern), str, end, str, end,
                                reinterpret_cast<OnigRegion*>(region), 0);
  }
  // The platform's strlen, then the floor: the least any library that
  // measures a subject of one-byte units pays, with no check and no
  // dispatch. A reference for short subjects, where the floor is a few
  // tens of nanoseconds.
  int strlen_then_floor() const {
    const OnigUChar* str = subject->start;
    const OnigUChar* end = str + strlen(reinterpret_cast<const char*>(str));
    return engine().onig_search(re(pattern), str, end, str, end,
                                reinterpret_cast<OnigRegion*>(region), 0);
  }
  // A memchr over the subject's bytes (none of them is FF), then the floor:
  // what any pass over the bytes costs in the library's place.
  int memory_pass() const {
    benchmark::DoNotOptimize(memchr(subject->start, 0xFF, subject->size));
    return floor();
  }
};

// `library` and `floor` called in turns and timed batch by batch: the
// median difference is the library's cost with the drift between separate
// runs taken out. Batches make short calls long enough for the clock.
// Where the calls take tens of nanoseconds, the machine's other jobs move
// the median by several: the fastest batch of each side, which is the one
// nothing else got in the way of, gives the steadier difference
// (fastest_overhead_ns).
template <class Library, class Floor>
void paired(benchmark::State& st, int batch, Library library, Floor floor) {
  typedef std::chrono::steady_clock clock;
  std::vector<double> diffs, libs, floors;
  const size_t room = static_cast<size_t>(std::min<benchmark::IterationCount>(st.max_iterations, 1 << 20));
  diffs.reserve(room);
  libs.reserve(room);
  floors.reserve(room);
  bool library_first = false;
  for (auto _ : st) {
    library_first = !library_first;
    const clock::time_point t0 = clock::now();
    for (int i = 0; i < batch; ++i) library_first ? library() : floor();
    const clock::time_point t1 = clock::now();
    for (int i = 0; i < batch; ++i) library_first ? floor() : library();
    const clock::time_point t2 = clock::now();
    const double first = std::chrono::duration<double, std::nano>(t1 - t0).count() / batch;
    const double second = std::chrono::duration<double, std::nano>(t2 - t1).count() / batch;
    if (diffs.size() < room) {
      libs.push_back(library_first ? first : second);
      floors.push_back(library_first ? second : first);
      diffs.push_back(libs.back() - floors.back());
    }
  }
  if (!libs.empty())
    st.counters["fastest_overhead_ns"] =
        *std::min_element(libs.begin(), libs.end()) - *std::min_element(floors.begin(), floors.end());
  st.counters["overhead_ns"] = median(diffs);
  st.counters["library_ns"] = median(libs);
  st.counters["floor_ns"] = median(floors);
}

// What is set against the floor: the library, a memchr pass then the
// floor, or strlen then the floor.
enum Against { kLibrary, kMemoryPass, kStrlen };

void paired_search(benchmark::State& st, const Search& search, Against against) {
  const int batch = search.subject->size <= 64 ? 64 : search.subject->size <= 4096 ? 8 : 1;
  paired(
      st, batch,
      [&] {
        benchmark::DoNotOptimize(against == kMemoryPass ? search.memory_pass()
                                 : against == kStrlen   ? search.strlen_then_floor()
                                                        : search.library());
      },
      [&] { benchmark::DoNotOptimize(search.floor()); });
}

void search_benchmarks() {
  struct Variant {
    const Encoding* enc;
    const char* text;
  };
  const Variant variants[] = {{&kUtf8, "ascii"}, {&kUtf8, "japanese"}, {&kUtf16Le, "ascii"},
                              {&kUtf16Le, "japanese"}, {&kUtf32Le, "ascii"},
                              {&kEucJp, "ascii"}, {&kEucJp, "japanese"}};
  const std::vector<uint32_t> en = ascii_text(1u << 20);
  const std::vector<uint32_t> ja = japanese_text(1u << 20);
  for (const Variant& v : variants) {
    const Encoding& enc = *v.enc;
    const bool japanese = strcmp(v.text, "japanese") == 0;
    const std::vector<uint32_t>& text = japanese ? ja : en;
    // A literal that never occurs, one that occurs at the second character
    // (inside even a 16-byte subject), and a class pattern.
    const std::vector<uint32_t> early(text.begin() + 1, text.begin() + 3);
    const std::pair<const char*, std::vector<uint32_t> > patterns[] = {
        {"miss", ascii("xyzzy")}, {"early", early}, {"class", ascii("\\d+x")}};
    const OnigEncoding engine_enc = library_encoding(enc);
    for (size_t size : kSizes) {
      const Subject* subject = make_subject(text, enc, size);
      if (memchr(subject->start, 0xFF, size) != nullptr) abort();  // see memory_pass()
      for (const auto& pat : patterns) {
        const Search search = {compile(encode(pat.second, enc), enc), subject,
                               api().patlink_region_new()};
        const std::string name = std::string("search/") + enc.label + "-" + v.text + "/" +
                                 size_label(size) + "/" + pat.first + "/";
        if (search.library() != search.floor()) {
          fprintf(stderr, "%s: the library and the engine disagree\n", name.c_str());
          exit(1);
        }
        benchmark::RegisterBenchmark((name + "patlink").c_str(), [=](benchmark::State& st) {
          for (auto _ : st) benchmark::DoNotOptimize(search.library());
        });
        benchmark::RegisterBenchmark((name + "floor").c_str(), [=](benchmark::State& st) {
          for (auto _ : st) benchmark::DoNotOptimize(search.floor());
        });
        const double min_time = size > 4096 ? 0.5 : 0.05;
        benchmark::RegisterBenchmark((name + "paired").c_str(), paired_search, search, kLibrary)
            ->MinTime(min_time);
        if (size == (1u << 20))
          benchmark::RegisterBenchmark((name + "memchr-paired").c_str(), paired_search, search,
                                       kMemoryPass)
              ->MinTime(min_time);
        if (size <= 64 && enc.width == 1)
          benchmark::RegisterBenchmark((name + "strlen-paired").c_str(), paired_search, search, kStrlen)
              ->MinTime(min_time);
        benchmark::RegisterBenchmark((name + "naive").c_str(), [=](benchmark::State& st) {
          for (auto _ : st) benchmark::DoNotOptimize(search.naive(engine_enc));
        });
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Every varying-width encoding in the text shapes of the scan oracle: 1 MiB
// of each (literal miss), and 16 and 64 bytes of ASCII and of the family's
// script, each paired as the searches are.

// `body` exactly, then the terminator, at a 64-byte boundary.
Subject* raw_subject(const Bytes& body) {
  Subject* s = new Subject;
  s->storage.resize(body.size() + 256);
  uint8_t* p = reinterpret_cast<uint8_t*>(
      (reinterpret_cast<uintptr_t>(s->storage.data()) + 63) & ~uintptr_t(63));
  memcpy(p, body.data(), body.size());
  memset(p + body.size(), 0, 64);
  s->start = p;
  s->size = body.size();
  return s;
}

std::string shape_label(scan_oracle::Shape shape) {
  std::string l = scan_oracle::shape_name(shape);
  for (char& c : l)
    if (c == ' ') c = '-';
  return l;
}

void mixed_benchmarks() {
  for (const scan_oracle::FamilyInfo& f : scan_oracle::kFamilies) {
    int32_t code = -1;
    for (const patlink::EncodingRow& row : patlink::kRows)
      if (row.engine == f.engine) code = row.code;
    const Encoding* enc = new Encoding{f.engine->name, f.engine, code, f.width};
    Bytes miss = scan_oracle::encode_ascii("xyzzy", f.width, f.big_endian);
    miss.resize(miss.size() - static_cast<size_t>(f.width));
    patlink_pattern* pattern = compile(miss, *enc);
    const OnigEncoding engine_enc = library_encoding(*enc);
    auto add = [&](const std::string& name, const Subject* subject, double min_time) {
      if (memchr(subject->start, 0xFF, subject->size) != nullptr) abort();  // see memory_pass()
      const Search search = {pattern, subject, api().patlink_region_new()};
      if (search.library() != search.floor()) {
        fprintf(stderr, "%s: the library and the engine disagree\n", name.c_str());
        exit(1);
      }
      benchmark::RegisterBenchmark((name + "paired").c_str(), paired_search, search, kLibrary)->MinTime(min_time);
      if (subject->size > 64) return;
      // The checks alone, back to back: what a short search's check costs
      // when nothing waits for its answer, the library's and the engine's.
      benchmark::RegisterBenchmark((name + "check").c_str(), [=](benchmark::State& st) {
        for (auto _ : st) benchmark::DoNotOptimize(patlink::scan_subject(f.engine, subject->start));
      });
      benchmark::RegisterBenchmark((name + "engine-check").c_str(), [=](benchmark::State& st) {
        for (auto _ : st)
          benchmark::DoNotOptimize(
              api().onigenc_is_valid_mbc_string(engine_enc, subject->start, subject->start + subject->size));
      });
    };
    for (int sh = 0; sh < scan_oracle::kShapes; ++sh) {
      const scan_oracle::Shape shape = static_cast<scan_oracle::Shape>(sh);
      add(std::string("mixed/") + f.engine->name + "/" + shape_label(shape) + "/1M/",
          raw_subject(scan_oracle::shaped_text(f, shape, 1u << 20)), 0.2);
    }
    for (size_t size : {size_t(16), size_t(64)}) {
      Bytes ascii;
      scan_oracle::put_ascii(f, ascii, "I am a line of ASCII text, as short subjects often are: 0123456789.");
      ascii.resize(size);
      add(std::string("short/") + f.engine->name + "/ascii/" + std::to_string(size) + "/", raw_subject(ascii), 0.05);
      add(std::string("short/") + f.engine->name + "/script/" + std::to_string(size) + "/",
          raw_subject(scan_oracle::shaped_text(f, scan_oracle::kProse, size)), 0.05);
    }
  }
}

// ---------------------------------------------------------------------------
// Bare scans over the same bytes: memchr (the memory floor), the library's
// scan, and the engine's measure and check.

void scan_benchmarks() {
  const std::vector<uint32_t> en = ascii_text(1u << 20);
  const std::vector<uint32_t> ja = japanese_text(1u << 20);
  for (size_t size : kSizes) {
    const std::string tail = "/" + size_label(size);
    const Subject* a8 = make_subject(en, kUtf8, size);
    benchmark::RegisterBenchmark(("scan/memchr" + tail).c_str(), [=](benchmark::State& st) {
      for (auto _ : st) benchmark::DoNotOptimize(memchr(a8->start, 0, a8->size + 1));
    });
    benchmark::RegisterBenchmark(("scan/floor" + tail).c_str(), [=](benchmark::State& st) {
      for (auto _ : st) benchmark::DoNotOptimize(floor_scan(a8->start, a8->size));
    });
    struct Case {
      const char* label;
      const Encoding* enc;
      bool japanese;
    };
    const Case cases[] = {{"utf8-ascii", &kUtf8, false},   {"utf8-japanese", &kUtf8, true},
                          {"utf16le-ascii", &kUtf16Le, false}, {"utf16le-japanese", &kUtf16Le, true},
                          {"utf32le-ascii", &kUtf32Le, false}, {"eucjp-ascii", &kEucJp, false},
                          {"eucjp-japanese", &kEucJp, true}};
    for (const Case& c : cases) {
      const Subject* s = make_subject(c.japanese ? ja : en, *c.enc, size);
      OnigEncoding enc = library_encoding(*c.enc);
      const int width = c.enc->width;
      const std::string label = c.label;
      if (!c.japanese)
        benchmark::RegisterBenchmark(("scan/terminator-w" + std::to_string(width) + tail).c_str(),
                                     [=](benchmark::State& st) {
                                       for (auto _ : st)
                                         benchmark::DoNotOptimize(patlink::measure(s->start, width));
                                     });
      OnigEncoding own = c.enc->compiled_in;
      benchmark::RegisterBenchmark(("scan/library-" + label + tail).c_str(), [=](benchmark::State& st) {
        for (auto _ : st) benchmark::DoNotOptimize(patlink::scan_subject(own, s->start));
      });
      benchmark::RegisterBenchmark(("scan/engine-bytelen-" + label + tail).c_str(),
                                   [=](benchmark::State& st) {
                                     for (auto _ : st)
                                       benchmark::DoNotOptimize(api().onigenc_str_bytelen_null(enc, s->start));
                                   });
      benchmark::RegisterBenchmark(("scan/engine-valid-" + label + tail).c_str(), [=](benchmark::State& st) {
        for (auto _ : st)
          benchmark::DoNotOptimize(api().onigenc_is_valid_mbc_string(enc, s->start, s->start + s->size));
      });
    }
  }
}

// ---------------------------------------------------------------------------
// Compiling: the library against the engine, each with its release.

void compile_benchmarks() {
  const char* const shorts = "ab[cd]+e";  // 8 bytes
  const char* const longs =
      "(?<year>\\d{4})-(?<month>\\d{2})-(?<day>\\d{2})T(?<hour>\\d{2}):(?<min>\\d{2})"
      "(?::(?<sec>\\d{2}))?|(?i:foo(?:bar|baz)+qux)[a-z&&[^aeiou]]{3,}\\b|\\p{Alpha}+@\\w+\\.com";
  // The engine is handed exactly the objects the library hands it.
  patlink_pattern* model = compile(Bytes(), kUtf8);
  OnigEncoding utf8 = api().onig_get_encoding(re(model));
  OnigSyntaxType* ruby = api().onig_get_syntax(re(model));
  for (const auto& c : {std::make_pair("short", shorts), std::make_pair("long", longs)}) {
    const char* pattern = c.second;
    const std::string name = std::string("new/") + c.first + "-" + std::to_string(strlen(pattern)) + "B/";
    auto library = [pattern] {
      char error[PATLINK_ERROR_BUFFER_SIZE];
      patlink_pattern* p = api().patlink_new(pattern, 0, 17, 9, error);
      benchmark::DoNotOptimize(p);
      api().patlink_free(p);
    };
    auto floor = [pattern, utf8, ruby] {
      const OnigUChar* s = reinterpret_cast<const OnigUChar*>(pattern);
      OnigErrorInfo info;
      OnigRegex r = nullptr;
      benchmark::DoNotOptimize(engine().onig_new(&r, s, s + strlen(pattern), 0, utf8, ruby, &info));
      engine().onig_free(r);
    };
    benchmark::RegisterBenchmark((name + "patlink").c_str(), [=](benchmark::State& st) {
      for (auto _ : st) library();
    });
    benchmark::RegisterBenchmark((name + "onig").c_str(), [=](benchmark::State& st) {
      for (auto _ : st) floor();
    });
    benchmark::RegisterBenchmark((name + "paired").c_str(), [=](benchmark::State& st) {
      paired(st, 4, library, floor);
    });
  }
}

// ---------------------------------------------------------------------------
// The registry, per operation, at a given number of live entries. The
// entries stay between benchmarks; filling a million takes a while.

std::vector<uint32_t>& live() {
  static std::vector<uint32_t>* keys = new std::vector<uint32_t>;
  return *keys;
}

int registry_value;

void populate(size_t n) {
  std::vector<uint32_t>& keys = live();
  while (keys.size() < n) keys.push_back(api().ptrreg_set(&registry_value));
  while (keys.size() > n) {
    api().ptrreg_remove(keys.back());
    keys.pop_back();
  }
}

struct Xorshift {
  uint32_t x = 2463534242u;
  uint32_t operator()() {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  }
};

void registry_benchmarks() {
  for (size_t n : {size_t(1000), size_t(100000), size_t(1000000)}) {
    const std::string tail = "/" + std::to_string(n);
    benchmark::RegisterBenchmark(("registry/get" + tail).c_str(), [=](benchmark::State& st) {
      populate(n);
      const std::vector<uint32_t>& keys = live();
      Xorshift rng;
      for (auto _ : st) benchmark::DoNotOptimize(api().ptrreg_get(keys[rng() % n]));
    });
    // New entries, removed in batches outside the timing.
    benchmark::RegisterBenchmark(("registry/set" + tail).c_str(), [=](benchmark::State& st) {
      populate(n);
      std::vector<uint32_t> fresh;
      fresh.reserve(1000);
      for (auto _ : st) {
        fresh.push_back(api().ptrreg_set(&registry_value));
        if (fresh.size() == 1000) {
          st.PauseTiming();
          for (uint32_t k : fresh) api().ptrreg_remove(k);
          fresh.clear();
          st.ResumeTiming();
        }
      }
      for (uint32_t k : fresh) api().ptrreg_remove(k);
    });
    // Random live entries, replaced in batches outside the timing.
    benchmark::RegisterBenchmark(("registry/remove" + tail).c_str(), [=](benchmark::State& st) {
      populate(n);
      std::vector<uint32_t>& keys = live();
      Xorshift rng;
      for (auto _ : st) {
        const size_t i = rng() % keys.size();
        benchmark::DoNotOptimize(api().ptrreg_remove(keys[i]));
        keys[i] = keys.back();
        keys.pop_back();
        if (keys.size() + 1000 == n) {
          st.PauseTiming();
          populate(n);
          st.ResumeTiming();
        }
      }
      populate(n);
    });
  }
}

// ---------------------------------------------------------------------------
// The summary: the goals' ratios from the medians.

// Short subjects, library - engine in ns: the 32-bit targets pass their
// arguments on the stack and keep fewer registers, and get more room.
constexpr double kShortAsciiGoal = sizeof(void*) == 4 ? 8 : 5;
constexpr double kShortScriptGoal = sizeof(void*) == 4 ? 12 : 8;

class Summary : public benchmark::ConsoleReporter {
 public:
  Summary() : ConsoleReporter(isatty(1) ? OO_Defaults : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      const bool single = r.repetitions <= 1 && r.run_type == Run::RT_Iteration;
      if (r.error_occurred || !(single || r.aggregate_name == "median")) continue;
      const double ns = r.GetAdjustedCPUTime() * benchmark::GetTimeUnitMultiplier(benchmark::kNanosecond) /
                        benchmark::GetTimeUnitMultiplier(r.time_unit);
      times_[r.run_name.function_name] = ns;
      if (r.repetitions > repetitions_) repetitions_ = r.repetitions;
      for (const char* counter : {"overhead_ns", "fastest_overhead_ns", "library_ns", "floor_ns"}) {
        auto c = r.counters.find(counter);
        if (c != r.counters.end()) counters_[r.run_name.function_name + "/" + counter] = c->second.value;
      }
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    FILE* out = stdout;
    fprintf(out, "\n## Ratios (CPU time, median of %lld runs; %ld cores)\n",
            static_cast<long long>(repetitions_), cores());
    search_table(out);
    goals(out);
    scan_table(out);
    compile_table(out);
    registry_table(out);
  }

 private:
  std::map<std::string, double> times_;
  int64_t repetitions_ = 1;
  std::map<std::string, double> counters_;  // "<paired benchmark>/<counter>"

  double counter(const std::string& prefix, const char* name, const char* run = "paired/") const {
    auto i = counters_.find(prefix + run + name);
    return i == counters_.end() ? 0 : i->second;
  }
  // From the paired runs: the library's cost over the floor, and both.
  double overhead(const std::string& p) const { return counter(p, "overhead_ns"); }
  // What a memchr pass over the subject costs in the same place.
  double memory_pass(const std::string& p) const { return counter(p, "overhead_ns", "memchr-paired/"); }
  double paired_ratio(const std::string& p) const {
    const double f = counter(p, "floor_ns");
    return f > 0 ? counter(p, "library_ns") / f : 0;
  }

  double at(const std::string& k) const {
    auto i = times_.find(k);
    return i == times_.end() ? 0 : i->second;
  }

  // search/<variant>/<size>/<pattern>/ prefixes that were run, alone or
  // paired.
  std::vector<std::string> searches() const {
    std::set<std::string> v;
    auto add = [&v](const std::string& k, const std::string& suffix) {
      if (k.compare(0, 7, "search/") == 0 && k.size() > suffix.size() &&
          k.compare(k.size() - suffix.size(), suffix.size(), suffix) == 0)
        v.insert(k.substr(0, k.size() - suffix.size() + 1));
    };
    for (const auto& t : times_) add(t.first, "/floor");
    for (const auto& c : counters_) add(c.first, "/paired/floor_ns");
    return std::vector<std::string>(v.begin(), v.end());
  }

  static std::string size_of(const std::string& prefix) {
    // search/<variant>/<size>/<pattern>/
    const size_t a = prefix.find('/', 7) + 1;
    return prefix.substr(a, prefix.find('/', a) - a);
  }

  double memchr_ns(const std::string& size) const { return at("scan/memchr/" + size); }

  void search_table(FILE* out) const {
    fprintf(out,
            "\n| search | floor ns | library / floor | paired | naive / floor | paired overhead ns |"
            " / memchr | / memchr pass there |\n");
    fprintf(out, "|---|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const std::string& p : searches()) {
      const double floor = at(p + "floor"), lib = at(p + "patlink"), naive = at(p + "naive");
      const double m = memchr_ns(size_of(p)), pass = memory_pass(p);
      fprintf(out, "| %s | %.1f | %.3f | %.3f | %.2f | %.1f | %.2f |", p.substr(7, p.size() - 8).c_str(), floor,
              lib / floor, paired_ratio(p), naive / floor, overhead(p), m > 0 ? overhead(p) / m : 0.0);
      if (pass != 0) fprintf(out, " %.2f |\n", overhead(p) / pass);
      else fprintf(out, " |\n");
    }
  }

  void goals(FILE* out) const {
    fprintf(out, "\n### Goals\n\n");
    // 1 MiB subjects, literal miss and early match: library - engine in
    // floor passes (floor.h), worst over the variants that match `variant`.
    const double pass = at("scan/floor/1M");
    struct Goal {
      const char* label;
      const char* variant;  // a prefix of <variant>, or "-ascii" for all of those
      double most;
    };
    const Goal big[] = {{"ASCII-range, every width and EUC-JP", "-ascii", 2},
                        {"Japanese UTF-8", "utf8-japanese", 3},
                        {"Japanese UTF-16LE", "utf16le-japanese", 2},
                        {"Japanese EUC-JP (Shift_JIS, GB18030, Big5: scan_bench)", "eucjp-japanese", 8}};
    double worst = 0;
    std::string worst_at;
    for (const Goal& g : big) {
      worst = 0;
      worst_at.clear();
      for (const std::string& p : searches()) {
        if (size_of(p) != "1M" || (p.find("/miss/") == std::string::npos && p.find("/early/") == std::string::npos))
          continue;
        const std::string v = p.substr(7, p.find('/', 7) - 7);
        const bool wanted = strcmp(g.variant, "-ascii") == 0 ? v.find("-ascii") != std::string::npos
                                                            : v == g.variant;
        if (!wanted || counter(p, "floor_ns") == 0) continue;
        const double r = overhead(p) / pass;
        if (r > worst || worst_at.empty()) worst = r, worst_at = p;
      }
      if (worst_at.empty()) continue;
      if (pass > 0)
        fprintf(out, "- 1 MiB %s: paired library - floor at most %.2f floor passes (%s); goal <= %g\n", g.label,
                worst, worst_at.c_str(), g.most);
      else
        fprintf(out, "- 1 MiB %s: run scan/floor/1M too for floor passes\n", g.label);
    }
    // Mixed text, each family's worst shape of the sweep, prose and markup
    // (its rarer forms apart): library - engine in floor passes. Short
    // subjects per family: library - engine in ns.
    {
      struct Worst {
        double fp = -1e9, rare = 0;
        std::string at;
        double ascii_ns = -1e9, script_ns = -1e9;
      };
      std::map<std::string, Worst> by_family;
      const std::string suffix = "/paired/overhead_ns";
      for (const auto& c : counters_) {
        const std::string& k = c.first;
        if (k.size() < suffix.size() || k.compare(k.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
        const bool mixed = k.compare(0, 6, "mixed/") == 0, short_subject = k.compare(0, 6, "short/") == 0;
        if (!mixed && !short_subject) continue;
        const size_t a = k.find('/') + 1, b = k.find('/', a), e = k.find('/', b + 1);
        Worst& w = by_family[k.substr(a, b - a)];
        const std::string kind = k.substr(b + 1, e - b - 1);
        if (mixed) {
          if (pass <= 0) continue;
          const double fp = c.second / pass;
          if (kind == "rarer-forms") w.rare = fp;
          else if (fp > w.fp) w.fp = fp, w.at = kind;
        } else {
          double& ns = kind == "ascii" ? w.ascii_ns : w.script_ns;
          const std::string fastest = k.substr(0, k.size() - 11) + "fastest_overhead_ns";
          auto f = counters_.find(fastest);
          ns = std::max(ns, f != counters_.end() ? f->second : c.second);
        }
      }
      for (const auto& w : by_family) {
        const double goal = w.first == "UTF-8" ? 3 : w.first.compare(0, 6, "UTF-16") == 0 ? 2 : 8;
        if (!w.second.at.empty())
          fprintf(out,
                  "- 1 MiB mixed %s: paired library - floor at most %.2f floor passes (%s; its rarer forms "
                  "%.2f); goal <= %g\n",
                  w.first.c_str(), w.second.fp, w.second.at.c_str(), w.second.rare, goal);
        if (w.second.ascii_ns > -1e9)
          fprintf(out,
                  "- 16 B and 64 B %s, fastest batches: library - floor at most %.1f ns ASCII (goal <= %g), "
                  "%.1f ns its script (goal <= %g)\n",
                  w.first.c_str(), w.second.ascii_ns, kShortAsciiGoal, w.second.script_ns, kShortScriptGoal);
      }
    }
    // 16 B and 64 B: library - floor in ns, from the fastest batches, and
    // the ratio; strlen then the floor as the reference.
    worst = 0;
    worst_at.clear();
    double least_ns = 0, most_ns = 0, strlen_worst = 0;
    std::string most_at;
    bool first = true;
    for (const std::string& p : searches()) {
      const std::string s = size_of(p);
      if (s != "16" && s != "64") continue;
      const double r = paired_ratio(p);
      if (r > worst) worst = r, worst_at = p;
      const double ns = counter(p, "fastest_overhead_ns");
      if (first || ns < least_ns) least_ns = ns;
      if (first || ns > most_ns) most_ns = ns, most_at = p;
      first = false;
      const double f = counter(p, "floor_ns", "strlen-paired/");
      if (f > 0) strlen_worst = std::max(strlen_worst, counter(p, "library_ns", "strlen-paired/") / f);
    }
    if (!first)
      fprintf(out,
              "- 16 B and 64 B searches, fastest batches: library - floor %.1f to %.1f ns (%s; goals <= %g "
              "ASCII, <= %g Japanese); paired library / floor at most %.3f (%s)\n",
              least_ns, most_ns, most_at.c_str(), kShortAsciiGoal, kShortScriptGoal, worst, worst_at.c_str());
    if (strlen_worst > 0)
      fprintf(out, "- the same with strlen in the library's place (one-byte units): at most %.3f\n",
              strlen_worst);
    const std::string paired_floor = "/paired/floor_ns";
    for (const auto& c : counters_) {
      const std::string& k = c.first;
      if (k.compare(0, 4, "new/") != 0 || k.size() < paired_floor.size() ||
          k.compare(k.size() - paired_floor.size(), paired_floor.size(), paired_floor) != 0)
        continue;
      const std::string base = k.substr(0, k.size() - paired_floor.size() + 1);  // new/<case>/
      fprintf(out, "- %s: paired patlink_new / onig_new %.3f; goal <= 1.02\n",
              base.substr(4, base.size() - 5).c_str(), paired_ratio(base));
    }
  }

  void scan_table(FILE* out) const {
    fprintf(out, "\n| scan | ns | / memchr | engine measure / memchr | engine check / memchr |\n");
    fprintf(out, "|---|---:|---:|---:|---:|\n");
    for (const auto& t : times_) {
      const std::string& k = t.first;
      if (k.compare(0, 5, "scan/") != 0 || k.compare(0, 11, "scan/engine") == 0 ||
          k.compare(0, 11, "scan/memchr") == 0)
        continue;
      const std::string size = k.substr(k.rfind('/') + 1);
      const double m = memchr_ns(size);
      const std::string rest = k.compare(0, 13, "scan/library-") == 0 ? k.substr(13) : "";
      fprintf(out, "| %s | %.0f | %.2f |", k.substr(5).c_str(), t.second, t.second / m);
      if (!rest.empty())
        fprintf(out, " %.2f | %.2f |\n", at("scan/engine-bytelen-" + rest) / m, at("scan/engine-valid-" + rest) / m);
      else
        fprintf(out, " | |\n");
    }
    fprintf(out, "\nmemchr:");
    for (size_t size : kSizes) fprintf(out, " %s %.1f ns;", size_label(size).c_str(), memchr_ns(size_label(size)));
    fprintf(out, "\n");
  }

  void compile_table(FILE* out) const {
    fprintf(out,
            "\n| compile and free | onig_new ns | patlink_new / onig_new | paired | paired overhead ns |\n"
            "|---|---:|---:|---:|---:|\n");
    for (const auto& t : times_) {
      const std::string& k = t.first;
      if (k.compare(0, 4, "new/") != 0 || k.find("/onig") == std::string::npos) continue;
      const std::string base = k.substr(0, k.size() - 4);
      fprintf(out, "| %s | %.0f | %.3f | %.3f | %.1f |\n", base.substr(4, base.size() - 5).c_str(), t.second,
              at(base + "patlink") / t.second, paired_ratio(base), overhead(base));
    }
  }

  void registry_table(FILE* out) const {
    fprintf(out, "\n| registry ns/op | 1000 | 100000 | 1000000 | 1e6 / 1e3 |\n|---|---:|---:|---:|---:|\n");
    for (const char* op : {"get", "set", "remove"}) {
      const std::string k = std::string("registry/") + op + "/";
      const double a = at(k + "1000"), b = at(k + "100000"), c = at(k + "1000000");
      fprintf(out, "| %s | %.1f | %.1f | %.1f | %.0f |\n", op, a, b, c, a > 0 ? c / a : 0.0);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  search_benchmarks();
  mixed_benchmarks();
  scan_benchmarks();
  compile_benchmarks();
  registry_benchmarks();
  Summary summary;
  benchmark::RunSpecifiedBenchmarks(&summary);
  benchmark::Shutdown();
  return 0;
}

// ---------------------------------------------------------------------------
// Finding every match: a host's loop of searches, each from the end of the
// last match. patlink_search measures and checks the subject from its first
// byte on every call, so the loop costs the subject's length per match on
// top of the engine's work. Against it: the engine given the end (no check
// at all), and what a host that knows the length can do instead, checking
// the subject once with the engine's onigenc_is_valid_mbc_string and then
// calling onig_search with the end. Self-contained: it registers itself.

namespace {

struct FindAll {
  patlink_pattern* pattern;
  const Subject* subject;
  patlink_region* region;
  OnigEncoding enc;

  // Every loop starts where the last match ended; no match of the pattern
  // is empty, so each start is a character start.
  int library() const {
    int n = 0;
    const char* s = reinterpret_cast<const char*>(subject->start);
    for (int at = 0; api().patlink_search(pattern, s, at, region) >= 0; at = region->end[0]) ++n;
    return n;
  }
  int engine_given_end() const {
    int n = 0;
    const OnigUChar* str = subject->start;
    const OnigUChar* end = str + subject->size;
    OnigRegion* r = reinterpret_cast<OnigRegion*>(region);
    for (int at = 0; engine().onig_search(re(pattern), str, end, str + at, end, r, 0) >= 0;
         at = r->end[0])
      ++n;
    return n;
  }
  int checked_once() const {
    if (!api().onigenc_is_valid_mbc_string(enc, subject->start, subject->start + subject->size))
      return -1;
    return engine_given_end();
  }
};

void find_all_benchmarks() {
  const size_t size = 64u << 10;
  const Subject* subject = make_subject(ascii_text(size), kUtf8, size);
  const FindAll f = {compile(encode(ascii("the|fox|dog|of"), kUtf8), kUtf8), subject, api().patlink_region_new(),
                     library_encoding(kUtf8)};
  const int n = f.library();
  if (n != f.engine_given_end() || n != f.checked_once()) {
    fprintf(stderr, "find-all: the library and the engine disagree\n");
    exit(1);
  }
  const std::string name = "find-all/utf8-ascii/64K/" + std::to_string(n) + "-matches/";
  benchmark::RegisterBenchmark((name + "patlink").c_str(), [=](benchmark::State& st) {
    for (auto _ : st) benchmark::DoNotOptimize(f.library());
  });
  benchmark::RegisterBenchmark((name + "floor").c_str(), [=](benchmark::State& st) {
    for (auto _ : st) benchmark::DoNotOptimize(f.engine_given_end());
  });
  benchmark::RegisterBenchmark((name + "checked-once").c_str(), [=](benchmark::State& st) {
    for (auto _ : st) benchmark::DoNotOptimize(f.checked_once());
  });
  // Paired as the searches are; the counters give library / floor.
  benchmark::RegisterBenchmark((name + "paired").c_str(), [=](benchmark::State& st) {
    paired(st, 1, [&] { benchmark::DoNotOptimize(f.library()); },
           [&] { benchmark::DoNotOptimize(f.engine_given_end()); });
    st.counters["library/floor"] = st.counters["library_ns"] / st.counters["floor_ns"];
  })->MinTime(0.5);
  benchmark::RegisterBenchmark((name + "checked-once-paired").c_str(), [=](benchmark::State& st) {
    paired(st, 1, [&] { benchmark::DoNotOptimize(f.checked_once()); },
           [&] { benchmark::DoNotOptimize(f.engine_given_end()); });
    st.counters["checked/floor"] = st.counters["library_ns"] / st.counters["floor_ns"];
  })->MinTime(0.5);
}

// Registered before main() runs, as Google Benchmark's own macros do.
const bool find_all_registered = (find_all_benchmarks(), true);

}  // namespace
