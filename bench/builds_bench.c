/* builds_bench: short subjects through several builds of the library at once.
 *
 *   builds_bench ENCODING SUBJECT LIBRARY...
 *
 * Loads each library file by name (a copy of each, so that two builds of
 * the same name load side by side), compiles the literal "xyz" in the
 * encoding code ENCODING with each, and searches SUBJECT from its start:
 * 64 patlink_search() calls through each library in turn, each followed by
 * 64 calls of the engine's own onig_search() given the end through the
 * same library, 30000 rounds. Prints the engine's fastest batch in the
 * first library and, for each library, its fastest batch less that of the
 * engine it carries, per search, in ns. Each build is measured against its
 * own engine: a change in the library moves the engine's code too, and
 * that alone can move a short search by several ns either way.
 *
 * On a shared machine the figure of one build moves by several ns from run
 * to run, and so does the engine's; builds measured in one process, in
 * turns, see the same machine. SUBJECT is taken as it stands, or as bytes
 * in hex after "hex:" (for encodings the command line would change);
 * OFFSET=n places it n bytes before a 64-byte boundary instead; ROUNDS=n
 * sets the rounds (the fastest batch changes little after a few thousand,
 * which tools/layouts takes to go through many cases). In the
 * encodings of wider units (UTF-16 and UTF-32) the pattern is encoded in
 * them, and SUBJECT must be given in hex: its length is the hex's.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#ifdef _WIN32
#include <windows.h>
static void* load(const char* file) { return (void*)LoadLibraryA(file); }
static void* symbol(void* h, const char* name) { return (void*)GetProcAddress((HMODULE)h, name); }
static double now(void) {
  LARGE_INTEGER c, f;
  QueryPerformanceCounter(&c);
  QueryPerformanceFrequency(&f);
  return (double)c.QuadPart * 1e9 / (double)f.QuadPart;
}
#define COPY_NAME "builds_bench_%08lx_%d.dll"
#else
#include <dlfcn.h>
static void* load(const char* file) { return dlopen(file, RTLD_NOW | RTLD_LOCAL); }
static void* symbol(void* h, const char* name) { return dlsym(h, name); }
static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1e9 + (double)t.tv_nsec;
}
#define COPY_NAME "/tmp/builds_bench_%08lx_%d.so"
#endif

typedef void* (*new_fn)(const char*, int, int, int, char*);
typedef int (*search_fn)(void*, const char*, int, void*);
typedef void* (*region_new_fn)(void);
typedef int (*minlen_fn)(int);
typedef int (*onig_search_fn)(void*, const unsigned char*, const unsigned char*, const unsigned char*,
                              const unsigned char*, void*, unsigned);

enum { kMaxLibraries = 8, kBatch = 64, kDefaultRounds = 30000 };

/* A copy's name: from the library's path, so that runs at once for other
 * builds (tools/layouts for two targets) do not write over each other's
 * loaded copies, which ends the process that has one mapped with SIGBUS,
 * while a run again takes the same files; and kept, so that a profiler
 * finds their symbols after the run. */
static void copy_name(char* name, size_t size, const char* library, int k) {
  unsigned long h = 2166136261ul;
  for (; *library != 0; ++library) h = ((h ^ (unsigned char)*library) * 16777619ul) & 0xFFFFFFFFul;
  snprintf(name, size, COPY_NAME, h, k);
}

static int copy_file(const char* from, const char* to) {
  FILE* in = fopen(from, "rb");
  FILE* out = in != NULL ? fopen(to, "wb") : NULL;
  char buffer[65536];
  size_t n;
  int ok = out != NULL;
  while (ok && (n = fread(buffer, 1, sizeof buffer, in)) > 0) ok = fwrite(buffer, 1, n, out) == n;
  if (in != NULL) fclose(in);
  if (out != NULL && fclose(out) != 0) ok = 0;
  return ok;
}

int main(int argc, char** argv) {
  static char room[4096 + 128];
  const char* subject;
  size_t length, j = 0;
  int libraries, k, round, i;
  search_fn search[kMaxLibraries];
  void *pattern[kMaxLibraries], *region[kMaxLibraries];
  onig_search_fn onig_search[kMaxLibraries];
  double best[kMaxLibraries], best_engine[kMaxLibraries];
  char* place;
  const char* offset = getenv("OFFSET");
  const char* rounds_asked = getenv("ROUNDS");
  const int rounds_given = rounds_asked != NULL ? atoi(rounds_asked) : 0;
  const int rounds = rounds_given > 0 ? rounds_given : kDefaultRounds;
  int hex;

  if (argc < 4) {
    fprintf(stderr, "usage: builds_bench ENCODING SUBJECT LIBRARY...\n");
    return 2;
  }
  libraries = argc - 3 > kMaxLibraries ? kMaxLibraries : argc - 3;
  /* The subject's bytes, then its terminator, at the offset asked for. */
  place = room + 64 - (offset != NULL ? atoi(offset) % 64 : 0);
  hex = strncmp(argv[2], "hex:", 4) == 0;
  if (hex) {
    const char* h;
    for (h = argv[2] + 4; h[0] != 0 && h[1] != 0 && j < 4096; h += 2) {
      unsigned byte;
      if (sscanf(h, "%2x", &byte) != 1) return 2;
      place[j++] = (char)byte;
    }
  } else {
    for (j = 0; argv[2][j] != 0 && j < 4096; ++j) place[j] = argv[2][j];
  }
  /* A whole terminator of the widest unit (the room is zeroed). */
  memset(place + j, 0, 4);
  subject = place;
  length = hex ? j : strlen(subject);

  for (k = 0; k < libraries; ++k) {
    char copy[64], error[128];
    void* h;
    copy_name(copy, sizeof copy, argv[3 + k], k);
    if (!copy_file(argv[3 + k], copy) || (h = load(copy)) == NULL) {
      fprintf(stderr, "cannot load %s\n", argv[3 + k]);
      return 1;
    }
    search[k] = (search_fn)symbol(h, "patlink_search");
    onig_search[k] = (onig_search_fn)symbol(h, "onig_search");
    {
      /* "xyz" in the encoding's units: UTF-16BE 18, UTF-16LE 19,
       * UTF-32BE 20, UTF-32LE 21. */
      const int code = atoi(argv[1]);
      const int width = ((minlen_fn)symbol(h, "patlink_enc_mbc_minlen"))(code);
      const int big_endian = code == 18 || code == 20;
      char literal[16] = {0};
      int c;
      for (c = 0; c < 3 && width > 0 && width <= 4; ++c)
        literal[c * width + (big_endian ? width - 1 : 0)] = (char)("xyz"[c]);
      pattern[k] = ((new_fn)symbol(h, "patlink_new"))(literal, 0, code, 0, error);
    }
    region[k] = ((region_new_fn)symbol(h, "patlink_region_new"))();
    if (pattern[k] == NULL || region[k] == NULL || onig_search[k] == NULL) {
      fprintf(stderr, "%s: %s\n", argv[3 + k], pattern[k] == NULL ? error : "no engine or region");
      return 1;
    }
    best[k] = best_engine[k] = 1e300;
  }

  for (round = 0; round < rounds; ++round) {
    double t0, t1;
    for (k = 0; k < libraries; ++k) {
      t0 = now();
      for (i = 0; i < kBatch; ++i) search[k](pattern[k], subject, 0, region[k]);
      t1 = now();
      if (t1 - t0 < best[k]) best[k] = t1 - t0;
      t0 = now();
      for (i = 0; i < kBatch; ++i)
        onig_search[k](pattern[k], (const unsigned char*)subject, (const unsigned char*)subject + length,
                       (const unsigned char*)subject, (const unsigned char*)subject + length, region[k], 0);
      t1 = now();
      if (t1 - t0 < best_engine[k]) best_engine[k] = t1 - t0;
    }
  }
  printf("engine %.1f ns |", best_engine[0] / kBatch);
  for (k = 0; k < libraries; ++k) printf(" %.1f", (best[k] - best_engine[k]) / kBatch);
  printf("\n");
  return 0;
}
