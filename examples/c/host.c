/*
 * A C host that uses patlink the way a foreign-function interface does: it
 * loads the library by file name at run time and binds every function it
 * calls by name, without linking the library. It walks the typical road
 * step by step and prints what it finds:
 *
 *   compile (UTF-8, Ruby) -> register -> region -> search -> names -> release
 *
 * and then searches a UTF-16 subject, where strings end in two zero bytes
 * and offsets still count bytes.
 *
 *   patlink-c-host [library-file]     (default: the platform's file name)
 *
 * C99; the header is included for the record layouts and the constants only.
 */
#include "patlink.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(_WIN32)
#include <windows.h>
#define DEFAULT_LIBRARY "patlink.dll"
#else
#include <dlfcn.h>
#if defined(__APPLE__)
#define DEFAULT_LIBRARY "libpatlink.dylib"
#else
#define DEFAULT_LIBRARY "libpatlink.so.3"
#endif
#endif

/* What the host binds, one pointer per export it calls. */
static struct {
  patlink_pattern* (PATLINK_CALL* new_pattern)(const char*, uint32_t, int32_t,
                                               int32_t, char*);
  int (PATLINK_CALL* search)(patlink_pattern*, const char*, int, patlink_region*);
  patlink_region* (PATLINK_CALL* region_new)(void);
  void (PATLINK_CALL* region_free)(patlink_region*, int);
  int (PATLINK_CALL* number_of_names)(patlink_pattern*);
  int (PATLINK_CALL* number_of_captures)(patlink_pattern*);
  patlink_name* (PATLINK_CALL* named_group_numbers)(patlink_pattern*, int);
  void (PATLINK_CALL* named_group_number_free)(patlink_name*);
  uint32_t (PATLINK_CALL* register_pattern)(patlink_pattern*);
  void (PATLINK_CALL* release)(uint32_t);
  void (PATLINK_CALL* free_pattern)(patlink_pattern*);
  const char* (PATLINK_CALL* version)(void);
  const char* (PATLINK_CALL* engine_version)(void);
} api;

static void* library;

/* Why the loader refused the file, in its own words. */
static void print_load_error(const char* file) {
#if defined(_WIN32)
  DWORD code = GetLastError();
  char text[512] = "";
  size_t n;
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL, code, 0,
                 text, sizeof text, NULL);
  n = strlen(text);
  while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r')) text[--n] = 0;
  fprintf(stderr, "cannot load %s: %s (error %lu)\n", file, text, (unsigned long)code);
#else
  const char* text = dlerror();
  fprintf(stderr, "cannot load %s: %s\n", file, text != NULL ? text : "unknown reason");
#endif
}

static void* symbol(const char* name) {
  void* found;
#if defined(_WIN32)
  FARPROC proc = GetProcAddress((HMODULE)library, name);
  memcpy(&found, &proc, sizeof found);
#else
  found = dlsym(library, name);
#endif
  if (found == NULL) {
    fprintf(stderr, "the library has no %s\n", name);
    exit(2);
  }
  return found;
}

/* ISO C has no conversion from an object pointer to a function pointer;
 * copying the bytes is the portable way to store what the loader gives. */
#define BIND(field, name)                         \
  do {                                            \
    void* address_ = symbol(name);                \
    memcpy(&api.field, &address_, sizeof address_); \
  } while (0)

static int load(const char* file) {
#if defined(_WIN32)
  library = (void*)LoadLibraryA(file);
#else
  library = dlopen(file, RTLD_NOW | RTLD_LOCAL);
#endif
  if (library == NULL) return 0;
  BIND(new_pattern, "patlink_new");
  BIND(search, "patlink_search");
  BIND(region_new, "patlink_region_new");
  BIND(region_free, "patlink_region_free");
  BIND(number_of_names, "patlink_number_of_names");
  BIND(number_of_captures, "patlink_number_of_captures");
  BIND(named_group_numbers, "patlink_named_group_numbers");
  BIND(named_group_number_free, "patlink_named_group_number_free");
  BIND(register_pattern, "patlink_register");
  BIND(release, "patlink_release");
  BIND(free_pattern, "patlink_free");
  BIND(version, "patlink_version");
  BIND(engine_version, "oniguruma_version");
  return 1;
}

/* `ascii` as UTF-16LE with its terminator of two zero bytes; the result's
 * length in bytes, terminator left out. */
static int utf16le(const char* ascii, char* out) {
  int n = 0;
  for (; *ascii != 0; ++ascii) {
    out[n++] = *ascii;
    out[n++] = 0;
  }
  out[n] = out[n + 1] = 0;
  return n;
}

/* Prints bytes [beg, end) of the subject, or that the group took no part. */
static void print_group(const char* subject, int i, int beg, int end) {
  if (beg < 0) {
    printf("   group %d: no part in the match\n", i);
    return;
  }
  printf("   group %d: %d..%d \"%.*s\"\n", i, beg, end, end - beg, subject + beg);
}

int main(int argc, char** argv) {
  const char* file = argc > 1 ? argv[1] : DEFAULT_LIBRARY;
  /* UTF-8 strings end at their first zero byte: C literals already do. */
  const char* pattern_text = "(?<year>\\d{4})-(?<month>\\d\\d)(?<day>-\\d\\d)?";
  const char* subject = "released on 2026-12 and 2027-01-15";
  char error[PATLINK_ERROR_BUFFER_SIZE];
  patlink_pattern* pattern;
  patlink_region* region;
  uint32_t handle;
  int at, i, start, names;

  if (!load(file)) {
    print_load_error(file);
    return 2;
  }
  printf("0. loaded %s: patlink %s, Oniguruma %s\n", file, api.version(),
         api.engine_version());

  /* A failed compilation leaves the engine's message in the buffer. */
  if (api.new_pattern("a(b", 0, PATLINK_ENC_UTF8, PATLINK_SYNTAX_RUBY, error) == NULL)
    printf("1. compiling \"a(b\" fails: %s\n", error);

  pattern = api.new_pattern(pattern_text, 0, PATLINK_ENC_UTF8, PATLINK_SYNTAX_RUBY, error);
  if (pattern == NULL) {
    fprintf(stderr, "compiling %s: %s\n", pattern_text, error);
    return 2;
  }
  printf("1. compiled %s (UTF-8, Ruby): %d captures, %d names\n", pattern_text,
         api.number_of_captures(pattern), api.number_of_names(pattern));

  /* The registry only keeps the pointer; the host still decides when the
   * pattern goes, now through its handle. */
  handle = api.register_pattern(pattern);
  printf("2. registered under handle %lu\n", (unsigned long)handle);

  region = api.region_new();
  if (region == NULL) return 2;
  printf("3. region record at %p (%u bytes)\n", (void*)region,
         (unsigned)sizeof *region);

  /* Search from each match's end until there is none; offsets are bytes. */
  for (start = 0;; start = region->end[0] > start ? region->end[0] : start + 1) {
    at = api.search(pattern, subject, start, region);
    if (at == PATLINK_MISMATCH) {
      printf("4. no further match from %d\n", start);
      break;
    }
    if (at < 0) {
      fprintf(stderr, "search failed with code %d\n", at);
      return 2;
    }
    printf("4. searching \"%s\" from %d: match at %d\n", subject, start, at);
    for (i = 0; i < region->num_regs; ++i)
      print_group(subject, i, region->beg[i], region->end[i]);
  }

  /* One record per distinct name, in the engine's order; the array is one
   * allocation and the host frees nothing inside it. The text of each name
   * is its groups' in the second match, where every group takes part. */
  names = api.number_of_names(pattern);
  at = api.search(pattern, subject, 19, region);
  if (names > 0 && at >= 0) {
    patlink_name* records = api.named_group_numbers(pattern, 0);
    if (records == NULL) {
      fprintf(stderr, "out of memory reading the names\n");
      return 2;
    }
    for (i = 0; i < names; ++i) {
      int k;
      printf("5. name \"%s\":", records[i].name);
      for (k = 0; k < records[i].count; ++k) {
        int g = records[i].numbers[k];
        printf(" group %d \"%.*s\"", g, region->end[g] - region->beg[g],
               subject + region->beg[g]);
      }
      printf("\n");
    }
    api.named_group_number_free(records);
  }

  api.release(handle);
  printf("6. released handle %lu (and with it the pattern)\n", (unsigned long)handle);

  /* UTF-16LE: each ASCII character is two bytes, the terminator too. */
  {
    char pattern16[64], subject16[64];
    const char* subject_text = "on 2026-12-22";
    int length = utf16le(subject_text, subject16);
    patlink_pattern* p16;
    utf16le("(\\d+)-(\\d+)", pattern16);
    p16 = api.new_pattern(pattern16, 0, PATLINK_ENC_UTF16_LE, PATLINK_SYNTAX_RUBY, error);
    if (p16 == NULL) {
      fprintf(stderr, "compiling in UTF-16LE: %s\n", error);
      return 2;
    }
    at = api.search(p16, subject16, 0, region);
    printf("7. UTF-16LE: searching \"%s\" (%d bytes): match at byte %d\n", subject_text,
           length, at);
    for (i = 0; at >= 0 && i < region->num_regs; ++i)
      printf("   group %d: bytes %d..%d, characters %d..%d \"%.*s\"\n", i, region->beg[i],
             region->end[i], region->beg[i] / 2, region->end[i] / 2,
             (region->end[i] - region->beg[i]) / 2, subject_text + region->beg[i] / 2);
    api.free_pattern(p16);
  }

  api.region_free(region, 1);
  printf("8. released the region\n");
  return 0;
}
