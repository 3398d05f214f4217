// Finding every match through a subject object, making one, and short
// subjects, each set against the engine given the end (Google Benchmark;
// the library loaded by file name, as a host loads it).
//
//   find-all/<size>/{patlink_search,subject,engine}: `\w+` over English
//     text, each search from the last match's end; the subject object's
//     loop includes making and freeing it. Goal: subject <= 1.10 x engine,
//     and its 1 MiB / 64 KiB ratio within 10 % of the engine's.
//   subject-new/<text>: patlink_subject_new() of 1 MiB against one scan of
//     it plus one memcpy (goal <= 1.2 x), also into a fresh allocation
//     (-vs-fresh-copy); with-map: making one and a first
//     search from an inner start, which builds the map of starts in the
//     legacy encodings, against making one and a search from 0.
//   short/<text>/<bytes>: library - engine on 16-64-byte subjects, for
//     patlink_search and patlink_subject_search: interleaved blocks of
//     calls, the fastest block of each side (counters in ns).
#include <benchmark/benchmark.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "host.h"
#include "scan.h"

namespace {

typedef std::chrono::steady_clock Clock;

double ns_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
}

struct Engine {
#define BIND(name) decltype(&::name) name = host::bind<decltype(::name)>(#name)
  BIND(onig_search);
#undef BIND
};
const Engine& engine() {
  static const Engine* e = new Engine;
  return *e;
}

// The engine's encoding compiled into this program, for the scan compiled
// in here (it tells encodings by these objects).
OnigEncoding encoding_of(int32_t code) {
  switch (code) {
    case 0: return &OnigEncodingASCII;
    case 17: return &OnigEncodingUTF8;
    case 19: return &OnigEncodingUTF16_LE;
    case 22: return &OnigEncodingEUC_JP;
    case 24: return &OnigEncodingEUC_KR;
    case 26: return &OnigEncodingSJIS;
    case 30: return &OnigEncodingBIG5;
    case 31: return &OnigEncodingGB18030;
  }
  abort();
}

// ASCII in the encoding of `code` (one unit a character).
std::string ascii_in(int32_t code, const std::string& s) {
  if (code != 19) return s;
  std::string out;
  for (char c : s) out += std::string(1, c) + '\0';
  return out;
}

patlink_pattern* compile(int32_t code, const char* ascii) {
  char error[PATLINK_ERROR_BUFFER_SIZE];
  const std::string p = ascii_in(code, ascii) + std::string(code == 19 ? 2 : 1, '\0');
  patlink_pattern* r = api().patlink_new(p.data(), 0, code, PATLINK_SYNTAX_RUBY, error);
  if (r == nullptr) {
    fprintf(stderr, "cannot compile %s: %s\n", ascii, error);
    exit(1);
  }
  return r;
}

// English-looking text of `size` bytes.
std::string english(size_t size) {
  static const char* const words[] = {"the", "quick", "brown", "fox", "jumps", "over", "a",
                                      "lazy", "dog", "and", "of", "to", "in", "regular",
                                      "expression", "library", "search", "match"};
  std::string s;
  uint32_t x = 12345;
  while (s.size() < size) {
    x = x * 1103515245u + 12345u;
    s += words[(x >> 16) % (sizeof words / sizeof words[0])];
    s += (x >> 8) % 11 == 0 ? ". " : (x >> 8) % 7 == 0 ? ", " : " ";
  }
  s.resize(size);
  return s;
}

// Characters of Japanese or Chinese text in each encoding, and the ASCII
// bytes between them.
struct Script {
  const char* name;
  int32_t code;
  std::vector<std::string> chars;
};
const std::vector<Script>& scripts() {
  static const std::vector<Script> s = {
      {"utf8-ja", 17, {"\xE3\x81\x82", "\xE6\x97\xA5", "\xE8\xAA\x9E", "\xE3\x80\x81"}},
      {"utf16le-ja", 19, {std::string("\x42\x30", 2), std::string("\xE5\x65", 2)}},
      {"sjis-ja", 26, {"\x82\xA0", "\x93\xFA", "\x83\x41", "\x81\x41"}},
      {"eucjp-ja", 22, {"\xA4\xA2", "\xC6\xFC", "\x8E\xB1", "\xA1\xA2"}},
      {"gb18030-zh", 31, {"\xD6\xD0", "\xCE\xC4", "\x81\x30\x81\x30"}},
      {"big5-zh", 30, {"\xA4\xA4", "\xA4\xE5", "\xA1\x41"}},
      {"euckr-ko", 24, {"\xB0\xA1", "\xC7\xD1"}},
  };
  return s;
}

// `size` bytes of the script, whole characters, with an ASCII space every
// `spacing` characters (0: none).
std::string text_of(const Script& s, size_t size, int spacing) {
  std::string out;
  const std::string space = ascii_in(s.code, " ");
  for (int i = 0;; ++i) {
    const std::string& c =
        spacing > 0 && i % spacing == spacing - 1 ? space : s.chars[static_cast<size_t>(i) % s.chars.size()];
    if (out.size() + c.size() > size) break;
    out += c;
  }
  while (out.size() < size) out += ascii_in(s.code, "a").substr(0, size - out.size());
  return out;
}

// --- Find-all ----------------------------------------------------------------

struct FindAll {
  patlink_pattern* pattern;
  std::string terminated;  // the subject and its terminator
  size_t size;
  patlink_region* region;

  int library() const {
    int n = 0;
    for (int at = 0; api().patlink_search(pattern, terminated.data(), at, region) >= 0;
         at = region->end[0])
      ++n;
    return n;
  }
  int subject() const {
    patlink_subject* s = api().patlink_subject_new(terminated.data(), static_cast<int32_t>(size), 17);
    int n = 0;
    for (int at = 0; api().patlink_subject_search(pattern, s, at, region) >= 0; at = region->end[0])
      ++n;
    api().patlink_subject_free(s);
    return n;
  }
  // The loop alone, over a subject made beforehand.
  int subject_loop(const patlink_subject* s) const {
    int n = 0;
    for (int at = 0; api().patlink_subject_search(pattern, s, at, region) >= 0; at = region->end[0])
      ++n;
    return n;
  }
  int engine_given_end() const {
    const OnigUChar* str = reinterpret_cast<const OnigUChar*>(terminated.data());
    const OnigUChar* end = str + size;
    OnigRegion* r = reinterpret_cast<OnigRegion*>(region);
    int n = 0;
    for (int at = 0; engine().onig_search(re(pattern), str, end, str + at, end, r, 0) >= 0;
         at = r->end[0])
      ++n;
    return n;
  }
};

// `a` and `b` timed in turns; the fastest of each over the runs.
template <class A, class B>
void interleaved(benchmark::State& st, A a, B b, const char* a_name, const char* b_name) {
  double best_a = 1e300, best_b = 1e300;
  bool a_first = false;
  for (auto _ : st) {
    a_first = !a_first;
    for (int k = 0; k < 2; ++k) {
      const bool run_a = (k == 0) == a_first;
      const Clock::time_point t0 = Clock::now();
      benchmark::DoNotOptimize(run_a ? a() : b());
      const double t = ns_since(t0);
      if (run_a)
        best_a = std::min(best_a, t);
      else
        best_b = std::min(best_b, t);
    }
  }
  st.counters[std::string(a_name) + "_ms"] = best_a / 1e6;
  st.counters[std::string(b_name) + "_ms"] = best_b / 1e6;
  st.counters["ratio"] = best_a / best_b;
}

void find_all_benchmarks() {
  patlink_pattern* word = compile(17, "\\w+");
  for (size_t kib : {16, 64, 256, 1024}) {
    FindAll* f = new FindAll{word, english(kib << 10) + '\0', kib << 10, api().patlink_region_new()};
    const int n = f->engine_given_end();
    if (n != f->subject() || (kib <= 64 && n != f->library())) {
      fprintf(stderr, "find-all: the library and the engine disagree\n");
      exit(1);
    }
    const std::string name = "find-all/" + std::to_string(kib) + "K/" + std::to_string(n) + "-matches/";
    benchmark::RegisterBenchmark((name + "subject-vs-engine").c_str(), [f](benchmark::State& st) {
      interleaved(st, [f] { return f->subject(); }, [f] { return f->engine_given_end(); }, "subject",
                  "engine");
    })->Iterations(kib >= 256 ? 20 : 100);
    const patlink_subject* made =
        api().patlink_subject_new(f->terminated.data(), static_cast<int32_t>(f->size), 17);
    benchmark::RegisterBenchmark((name + "searches-only-vs-engine").c_str(), [f, made](benchmark::State& st) {
      interleaved(st, [f, made] { return f->subject_loop(made); }, [f] { return f->engine_given_end(); },
                  "subject", "engine");
    })->Iterations(kib >= 256 ? 20 : 100);
    // Quadratic: at 1 MiB one loop takes seconds.
    benchmark::RegisterBenchmark((name + "patlink_search-vs-engine").c_str(), [f](benchmark::State& st) {
      interleaved(st, [f] { return f->library(); }, [f] { return f->engine_given_end(); },
                  "patlink_search", "engine");
    })->Iterations(kib >= 1024 ? 1 : kib >= 256 ? 2 : 10);
  }
}

// --- Making subjects ---------------------------------------------------------

void subject_new_benchmarks() {
  const size_t size = 1u << 20;
  std::vector<std::pair<std::string, std::pair<int32_t, std::string>>> texts;
  texts.push_back({"utf8-ascii", {17, english(size)}});
  texts.push_back({"ascii", {0, english(size)}});
  for (const Script& s : scripts()) texts.push_back({s.name, {s.code, text_of(s, size, 0)}});
  texts.push_back({"sjis-ja-spaced-12", {26, text_of(scripts()[2], size, 6)}});
  for (const auto& t : texts) {
    const int32_t code = t.second.first;
    const std::string* terminated =
        new std::string(t.second.second + std::string(code == 19 ? 2 : 1, '\0'));
    const int32_t length = static_cast<int32_t>(t.second.second.size());
    const OnigEncoding enc = encoding_of(code);
    char* copy = static_cast<char*>(malloc(terminated->size()));
    auto make = [=] {
      patlink_subject* s = api().patlink_subject_new(terminated->data(), -1, code);
      api().patlink_subject_free(s);
      return s != nullptr;
    };
    auto make_given = [=] {
      patlink_subject* s = api().patlink_subject_new(terminated->data(), length, code);
      api().patlink_subject_free(s);
      return s != nullptr;
    };
    auto scan_copy = [=] {
      const patlink::Scan sc =
          patlink::scan_subject(enc, reinterpret_cast<const OnigUChar*>(terminated->data()));
      memcpy(copy, terminated->data(), sc.length);
      benchmark::DoNotOptimize(copy);
      return sc.well_formed;
    };
    // The same into memory of its own, as the object's copy is: where a
    // block this large is mapped afresh on every allocation (glibc's 32-bit
    // targets, whose mmap threshold stops at 512 KiB), its first writes
    // fault page by page.
    auto scan_malloc_copy = [=] {
      const patlink::Scan sc =
          patlink::scan_subject(enc, reinterpret_cast<const OnigUChar*>(terminated->data()));
      char* fresh = static_cast<char*>(malloc(sc.length + 1));
      memcpy(fresh, terminated->data(), sc.length);
      benchmark::DoNotOptimize(fresh);
      free(fresh);
      return sc.well_formed;
    };
    patlink_pattern* a = compile(code, "a");
    // An inner start that is a character start in every text here: the
    // second character.
    const int inner = static_cast<int>(code == 19 ? 2 : t.second.second[0] & 0x80 ? (code == 17 ? 3 : 2) : 1);
    auto make_and_map = [=] {
      patlink_subject* s = api().patlink_subject_new(terminated->data(), -1, code);
      const int r = api().patlink_subject_search(a, s, inner, nullptr);
      api().patlink_subject_free(s);
      return r;
    };
    // The same without the map: a search from the start.
    auto make_and_search = [=] {
      patlink_subject* s = api().patlink_subject_new(terminated->data(), -1, code);
      const int r = api().patlink_subject_search(a, s, 0, nullptr);
      api().patlink_subject_free(s);
      return r;
    };
    if (!make() || !scan_copy() || make_and_map() == -30) {
      fprintf(stderr, "subject-new/%s: not a well-formed subject\n", t.first.c_str());
      exit(1);
    }
    benchmark::RegisterBenchmark(("subject-new/" + t.first + "/measured").c_str(),
                                 [=](benchmark::State& st) {
                                   interleaved(st, make, scan_copy, "subject_new", "scan_memcpy");
                                 })->Iterations(40);
    benchmark::RegisterBenchmark(("subject-new/" + t.first + "/measured-vs-fresh-copy").c_str(),
                                 [=](benchmark::State& st) {
                                   interleaved(st, make, scan_malloc_copy, "subject_new",
                                               "scan_malloc_memcpy");
                                 })->Iterations(40);
    benchmark::RegisterBenchmark(("subject-new/" + t.first + "/length-given").c_str(),
                                 [=](benchmark::State& st) {
                                   interleaved(st, make_given, scan_copy, "subject_new", "scan_memcpy");
                                 })->Iterations(40);
    benchmark::RegisterBenchmark(("subject-new/" + t.first + "/with-map").c_str(),
                                 [=](benchmark::State& st) {
                                   interleaved(st, make_and_map, make_and_search, "inner_start",
                                               "from_0");
                                 })->Iterations(40);
  }
}

// --- Short subjects ----------------------------------------------------------

// Blocks of `calls` calls of each side in turns; the fastest block of each
// side, per call.
template <class A, class B>
void fastest_blocks(benchmark::State& st, A a, B b) {
  const int calls = 64;
  double best_a = 1e300, best_b = 1e300;
  for (auto _ : st) {
    for (int k = 0; k < 2; ++k) {
      const Clock::time_point t0 = Clock::now();
      if (k == 0)
        for (int i = 0; i < calls; ++i) benchmark::DoNotOptimize(a());
      else
        for (int i = 0; i < calls; ++i) benchmark::DoNotOptimize(b());
      const double t = ns_since(t0) / calls;
      if (k == 0)
        best_a = std::min(best_a, t);
      else
        best_b = std::min(best_b, t);
    }
  }
  st.counters["library_ns"] = best_a;
  st.counters["engine_ns"] = best_b;
  st.counters["overhead_ns"] = best_a - best_b;
}

void short_benchmarks() {
  struct Case {
    std::string name;
    int32_t code;
    std::string bytes;
  };
  std::vector<Case> cases;
  for (size_t n : {16, 32, 64}) {
    for (int32_t code : {0, 17, 26, 22, 31, 30, 24})
      cases.push_back({"ascii-range/" + std::to_string(code), code, english(n)});
    cases.push_back({"ascii-range/19", 19, ascii_in(19, english(n / 2))});
    for (const Script& s : scripts()) cases.push_back({s.name, s.code, text_of(s, n, 0)});
  }
  for (const Case& c : cases) {
    const std::string* terminated = new std::string(c.bytes + std::string(c.code == 19 ? 2 : 1, '\0'));
    patlink_pattern* p = compile(c.code, "zq");
    patlink_region* region = api().patlink_region_new();
    patlink_subject* subject =
        api().patlink_subject_new(terminated->data(), static_cast<int32_t>(c.bytes.size()), c.code);
    const OnigUChar* str = reinterpret_cast<const OnigUChar*>(terminated->data());
    const OnigUChar* end = str + c.bytes.size();
    auto lib = [=] { return api().patlink_search(p, terminated->data(), 0, region); };
    auto obj = [=] { return api().patlink_subject_search(p, subject, 0, region); };
    auto eng = [=] {
      return engine().onig_search(re(p), str, end, str, end, reinterpret_cast<OnigRegion*>(region),
                                  ONIG_OPTION_NONE);
    };
    if (lib() != eng() || obj() != eng()) {
      fprintf(stderr, "short/%s: the library and the engine disagree\n", c.name.c_str());
      exit(1);
    }
    const std::string name = "short/" + c.name + "/" + std::to_string(c.bytes.size()) + "/";
    benchmark::RegisterBenchmark((name + "patlink_search").c_str(),
                                 [=](benchmark::State& st) { fastest_blocks(st, lib, eng); })
        ->Iterations(20000);
    benchmark::RegisterBenchmark((name + "subject_search").c_str(),
                                 [=](benchmark::State& st) { fastest_blocks(st, obj, eng); })
        ->Iterations(20000);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  find_all_benchmarks();
  subject_new_benchmarks();
  short_benchmarks();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
