/* A C host as a host's developer runs it under valgrind: no suppression
 * file. Patterns and subjects in every encoding sit in stack buffers whose
 * bytes after the terminator nobody wrote, and in heap blocks of exactly
 * their size; memcheck must report nothing, and the results must be
 * right. The test runs this program under plain valgrind. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "patlink.h"

static patlink_pattern* (*new_pattern)(const char*, uint32_t, int32_t, int32_t, char*);
static int (*search)(patlink_pattern*, const char*, int, patlink_region*);
static void (*free_pattern)(patlink_pattern*);

static int failures;

/* Characters of one encoding: a few well-formed ones, and one that makes
 * any string it ends malformed (none in fixed-width encodings). */
struct Repertoire {
  int32_t code;
  int width;
  int big_endian;
  const char* chars[4]; /* byte strings; lengths in `lengths` */
  int lengths[4];
  const char* bad;
  int bad_length;
};

static const struct Repertoire repertoires[] = {
    {17, 1, 0, {"\xC3\xA9", "\xE3\x81\x82", "\xF0\x9F\x98\x80"}, {2, 3, 4}, "\xE3\x81", 2},
    {18, 2, 1, {"\x30\x42", "\xD8\x3D\xDE\x00", "\x00\xE9"}, {2, 4, 2}, "\xD8\x00", 2},
    {19, 2, 0, {"\x42\x30", "\x3D\xD8\x00\xDE", "\xE9\x00"}, {2, 4, 2}, "\x00\xDC", 2},
    {20, 4, 1, {"\x00\x00\x30\x42", "\x00\x01\xF6\x00"}, {4, 4}, NULL, 0},
    {21, 4, 0, {"\x42\x30\x00\x00", "\x00\xF6\x01\x00"}, {4, 4}, NULL, 0},
    {22, 1, 0, {"\xA4\xA2", "\x8E\xB1", "\x8F\xA1\xA1"}, {2, 2, 3}, "\x80", 1},
    {23, 1, 0, {"\xA1\xA1", "\x8E\xA1\xA1\xA1"}, {2, 4}, "\x8E\xA1", 2},
    {24, 1, 0, {"\xB0\xA1", "\xC7\xD1"}, {2, 2}, "\xB0", 1},
    {25, 1, 0, {"\xB0\xA1", "\xD6\xD0"}, {2, 2}, "\xA0", 1},
    {26, 1, 0, {"\x82\xA0", "\xB1", "\x88\x9F"}, {2, 1, 2}, "\x82", 1},
    {30, 1, 0, {"\xA4\x40", "\xA4\xA1"}, {2, 2}, "\x80", 1},
    {31, 1, 0, {"\xB0\xA1", "\x81\x30\x81\x30", "\x81\x40"}, {2, 4, 2}, "\x81\x30", 2},
};

static unsigned lcg = 12345;
static unsigned next_random(void) {
  lcg = lcg * 1103515245u + 12345u;
  return lcg >> 16;
}

/* `text` in units of `width` bytes; returns the byte count. */
static size_t ascii_units(char* out, const char* text, int width, int big_endian) {
  size_t n = 0;
  for (; *text; ++text)
    for (int i = 0; i < width; ++i) out[n++] = (big_endian ? i == width - 1 : i == 0) ? *text : 0;
  return n;
}

/* The string in a stack buffer at `offset`, its terminator after it and
 * nothing written beyond. */
static __attribute__((noinline)) int search_on_stack(patlink_pattern* p, const char* bytes,
                                                     size_t n, int width, size_t offset) {
  char buffer[256 + 64];
  memcpy(buffer + offset, bytes, n);
  memset(buffer + offset + n, 0, (size_t)width);
  return search(p, buffer + offset, 0, NULL);
}

static int search_on_heap(patlink_pattern* p, const char* bytes, size_t n, int width) {
  char* block = malloc(n + (size_t)width);
  if (block == NULL) abort();
  memcpy(block, bytes, n);
  memset(block + n, 0, (size_t)width);
  int r = search(p, block, 0, NULL);
  free(block);
  return r;
}

static __attribute__((noinline)) patlink_pattern* compile_on_stack(const char* bytes, size_t n,
                                                                   int32_t code, int width,
                                                                   size_t offset) {
  char buffer[64 + 16];
  char error[PATLINK_ERROR_BUFFER_SIZE];
  memcpy(buffer + offset, bytes, n);
  memset(buffer + offset + n, 0, (size_t)width);
  return new_pattern(buffer + offset, 0, code, 9, error);
}

static void expect(int got, int want, int32_t code, const char* where, size_t n, size_t offset) {
  if (got == want) return;
  if (++failures <= 10)
    fprintf(stderr, "encoding %d, %s, %zu bytes at %zu: %d, expected %d\n", code, where, n,
            offset, got, want);
}

/* Subjects of every length up to about 100 bytes at every offset, ending
 * well formed or not. */
static void run(const struct Repertoire* r) {
  char pattern[16];
  const size_t pattern_length = ascii_units(pattern, "\\z", r->width, r->big_endian);
  patlink_pattern* p = NULL;
  for (size_t offset = 0; offset < 16; ++offset) {
    patlink_pattern* q = compile_on_stack(pattern, pattern_length, r->code, r->width, offset);
    if (q == NULL) {
      expect(-1, 0, r->code, "compiling", pattern_length, offset);
      return;
    }
    if (p != NULL) free_pattern(p);
    p = q;
  }
  char subject[256];
  for (int length = 0; length <= 100; ++length) {
    size_t n = 0;
    while (n < (size_t)length) {
      const unsigned k = next_random() % 6;
      if (k < 2 || r->chars[k - 2] == NULL || k - 2 >= 4) {
        n += ascii_units(subject + n, "a", r->width, r->big_endian);
      } else {
        memcpy(subject + n, r->chars[k - 2], (size_t)r->lengths[k - 2]);
        n += (size_t)r->lengths[k - 2];
      }
    }
    for (int bad = 0; bad <= (r->bad != NULL); ++bad) {
      size_t m = n;
      if (bad) {
        memcpy(subject + m, r->bad, (size_t)r->bad_length);
        m += (size_t)r->bad_length;
      }
      const int want = bad ? PATLINK_INVALID_STRING : (int)m;
      for (size_t offset = 0; offset < 64; offset += (size_t)r->width)
        expect(search_on_stack(p, subject, m, r->width, offset), want, r->code, "stack", m, offset);
      expect(search_on_heap(p, subject, m, r->width), want, r->code, "heap", m, 0);
    }
  }
  free_pattern(p);
}

int main(void) {
  void* library = dlopen(PATLINK_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "cannot load %s: %s\n", PATLINK_LIBRARY_FILE, dlerror());
    return 1;
  }
  *(void**)&new_pattern = dlsym(library, "patlink_new");
  *(void**)&search = dlsym(library, "patlink_search");
  *(void**)&free_pattern = dlsym(library, "patlink_free");
  if (new_pattern == NULL || search == NULL || free_pattern == NULL) return 1;

  for (size_t i = 0; i < sizeof repertoires / sizeof repertoires[0]; ++i) run(&repertoires[i]);
  /* The single-byte encodings: every byte but zero is a character. */
  for (int32_t code = 0; code <= 31; ++code) {
    if (code == 27 || (code >= 17 && code <= 26) || code >= 30) continue;
    struct Repertoire single = {code, 1, 0, {"\xE9", "\xFF", "\x80"}, {1, 1, 1}, NULL, 0};
    run(&single);
  }
  dlclose(library);
  if (failures != 0) fprintf(stderr, "%d wrong results\n", failures);
  return failures != 0;
}
