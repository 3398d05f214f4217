/* A host whose own executable defines functions and data under the names
 * of the engine's and of the library's own functions, as a runtime that
 * carries its own copy of the engine does (libruby exports a fork of it).
 * Linked with -rdynamic, so all of them are in the process's global scope
 * before the library is loaded. Each decoy function stops the process if
 * it is ever called; the decoy data hold bytes no engine object has.
 *
 * The host loads the library by file name, with RTLD_LOCAL or RTLD_GLOBAL
 * (the argument), walks the typical road through names bound from the
 * library's handle, and exits 0 when every answer is right.
 *
 *   decoy_host local|global */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "patlink.h"

static void decoy(const char* name) {
  fprintf(stderr, "decoy_host: the host's own %s was called\n", name);
  fflush(stderr);
  abort();
}

/* Named like the engine's (signatures do not matter: only the names
 * compete in the global scope). */
#define DECOY(name) \
  void name(void);  \
  void name(void) { decoy(#name); }
DECOY(onig_new)
DECOY(onig_search)
DECOY(onig_free)
DECOY(onig_region_new)
DECOY(onig_region_resize)
DECOY(onig_region_clear)
DECOY(onig_number_of_captures)
DECOY(onig_foreach_name)
DECOY(onig_error_code_to_str)
DECOY(onig_initialize_encoding)
DECOY(onigenc_str_bytelen_null)
DECOY(onigenc_is_valid_mbc_string)
#undef DECOY

unsigned char OnigEncodingUTF8[256];
unsigned char OnigSyntaxRuby[256];
void* OnigDefaultSyntax = OnigSyntaxRuby;

/* Named like the library's own, which it calls itself. */
uint32_t ptrreg_set(void* value) {
  (void)value;
  decoy("ptrreg_set");
  return 0;
}
void* ptrreg_get(uint32_t key) {
  (void)key;
  decoy("ptrreg_get");
  return NULL;
}
void* ptrreg_remove(uint32_t key) {
  (void)key;
  decoy("ptrreg_remove");
  return NULL;
}
void patlink_free(patlink_pattern* pattern) {
  (void)pattern;
  decoy("patlink_free");
}
patlink_pattern* patlink_unregister(uint32_t handle) {
  (void)handle;
  decoy("patlink_unregister");
  return NULL;
}

static const char* const decoy_names[] = {
    "onig_new", "onig_search", "onig_free", "onig_region_new", "onig_region_resize",
    "onig_region_clear", "onig_number_of_captures", "onig_foreach_name",
    "onig_error_code_to_str", "onig_initialize_encoding", "onigenc_str_bytelen_null",
    "onigenc_is_valid_mbc_string", "OnigEncodingUTF8", "OnigSyntaxRuby", "OnigDefaultSyntax",
    "ptrreg_set", "ptrreg_get", "ptrreg_remove", "patlink_free", "patlink_unregister"};

static int failures = 0;

static void expect(int ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "decoy_host: wrong: %s\n", what);
    ++failures;
  }
}

static void* library;

static void* need(const char* name) {
  void* p = dlsym(library, name);
  if (p == NULL) {
    fprintf(stderr, "decoy_host: %s is not reachable through the library\n", name);
    exit(1);
  }
  return p;
}

#define BIND(name) __typeof__(&name) name##_ = (__typeof__(&name))need(#name)

int main(int argc, char** argv) {
  const char* path;
  int mode;
  size_t i;

  if (argc != 2 || (strcmp(argv[1], "local") != 0 && strcmp(argv[1], "global") != 0)) {
    fprintf(stderr, "usage: decoy_host local|global\n");
    return 2;
  }
  mode = strcmp(argv[1], "local") == 0 ? RTLD_LOCAL : RTLD_GLOBAL;
  memset(OnigEncodingUTF8, 0xA5, sizeof OnigEncodingUTF8);
  memset(OnigSyntaxRuby, 0xA5, sizeof OnigSyntaxRuby);

  /* The decoys must be what the process's global scope offers, or this
   * host shows nothing. */
  for (i = 0; i < sizeof decoy_names / sizeof decoy_names[0]; ++i) {
    void* global = dlsym(RTLD_DEFAULT, decoy_names[i]);
    if (global == NULL) {
      fprintf(stderr, "decoy_host: the decoy %s is not in the global scope (-rdynamic?)\n",
              decoy_names[i]);
      return 1;
    }
  }

  path = getenv("PATLINK_LIBRARY");
  if (path == NULL || *path == 0) path = PATLINK_LIBRARY_FILE;
  library = dlopen(path, RTLD_NOW | mode);
  if (library == NULL) {
    fprintf(stderr, "decoy_host: cannot load %s: %s\n", path, dlerror());
    return 1;
  }

  {
    BIND(patlink_new);
    BIND(patlink_search);
    BIND(patlink_region_new);
    BIND(patlink_region_free);
    BIND(patlink_number_of_names);
    BIND(patlink_number_of_captures);
    BIND(patlink_named_group_numbers);
    BIND(patlink_named_group_number_free);
    BIND(patlink_register);
    BIND(patlink_unregister);
    BIND(patlink_release);
    BIND(patlink_free);
    BIND(ptrreg_get);
    BIND(oniguruma_version);
    const char* (*onig_version_)(void) = (const char* (*)(void))need("onig_version");
    char error[PATLINK_ERROR_BUFFER_SIZE];
    patlink_pattern* pattern;
    patlink_pattern* other;
    patlink_region* region;
    patlink_name* names;
    uint32_t handle;
    int at;

    /* The handle gives the library's definitions, not the host's. */
    for (i = 0; i < sizeof decoy_names / sizeof decoy_names[0]; ++i)
      expect(need(decoy_names[i]) != dlsym(RTLD_DEFAULT, decoy_names[i]),
             "a name through the library's handle is the library's");

    /* Compile with named groups (UTF-8, Ruby syntax). */
    pattern = patlink_new_("(?<year>\\d{4})-(?<month>\\d\\d)", 0, 17, 9, error);
    if (pattern == NULL) {
      fprintf(stderr, "decoy_host: patlink_new: %s\n", error);
      return 1;
    }
    expect(error[0] == 0, "an empty message after compiling");
    expect(patlink_number_of_names_(pattern) == 2, "two names");
    expect(patlink_number_of_captures_(pattern) == 2, "two captures");

    /* A handle. */
    handle = patlink_register_(pattern);
    expect(handle != 0, "a handle");
    expect(ptrreg_get_(handle) == pattern, "the handle's pattern");

    /* Search. */
    region = patlink_region_new_();
    if (region == NULL) return 1;
    at = patlink_search_(pattern, "released on 2026-12-22", 0, region);
    expect(at == 12, "the match offset");
    expect(region->num_regs == 3, "three groups in the region");
    if (region->num_regs == 3) {
      expect(region->beg[0] == 12 && region->end[0] == 19, "group 0 at [12,19]");
      expect(region->beg[1] == 12 && region->end[1] == 16, "group 1 at [12,16]");
      expect(region->beg[2] == 17 && region->end[2] == 19, "group 2 at [17,19]");
    }

    /* Names. */
    names = patlink_named_group_numbers_(pattern, 0);
    expect(names != NULL, "name records");
    if (names != NULL) {
      int seen = 0;
      for (i = 0; i < 2; ++i) {
        if (strcmp(names[i].name, "year") == 0 && names[i].count == 1 && names[i].numbers[0] == 1)
          seen |= 1;
        if (strcmp(names[i].name, "month") == 0 && names[i].count == 1 && names[i].numbers[0] == 2)
          seen |= 2;
      }
      expect(seen == 3, "year is group 1, month group 2");
      patlink_named_group_number_free_(names);
    }

    /* A malformed subject. */
    expect(patlink_search_(pattern, "2026-12-\xE3\x81", 0, region) == -400,
           "-400 for a malformed subject");

    /* A compile error, and its message. */
    memset(error, 'x', sizeof error);
    other = patlink_new_("a(b", 0, 17, 9, error);
    expect(other == NULL, "no pattern for a(b");
    expect(strcmp(error, "end pattern with unmatched parenthesis") == 0,
           "the engine's message for a(b");

    /* Releasing, by handle and directly. */
    patlink_region_free_(region, 1);
    expect(patlink_unregister_(handle) == pattern, "unregistering gives the pattern back");
    handle = patlink_register_(pattern);
    patlink_release_(handle);
    expect(ptrreg_get_(handle) == NULL, "released");
    other = patlink_new_("b", 0, 17, 9, error);
    expect(other != NULL, "compiling again");
    patlink_free_(other);

    expect(strcmp(oniguruma_version_(), onig_version_()) == 0, "the engine's version");
    printf("decoy_host (%s): engine %s, match at %d, %s\n", argv[1], oniguruma_version_(), at,
           failures == 0 ? "all right" : "WRONG");
  }
  /* Left loaded, as hosts leave it: unloading would drop the engine's
   * set-up tables with the library's data, and memory checkers would count
   * them as lost. */
  return failures == 0 ? 0 : 1;
}
