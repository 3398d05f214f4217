/*
 * A host whose threads have small stacks: musl's default thread stack is
 * 128 KiB (glibc's follows the stack limit, usually 8 MiB), and hosts on
 * Alpine create theirs with the default. The library is loaded by file
 * name; then threads started together make the process's first
 * compilations (the engine's set-up runs in one of them), compile ordinary
 * patterns and search, and check every answer. Half the threads take the
 * C library's default attributes, half ask for 128 KiB explicitly, so
 * the glibc builds run the same stack size.
 *
 *   small_stack_host <library> [--small-default-stack] [--hostile-patterns]
 *
 * With --small-default-stack, a default thread whose stack is larger than
 * what a request for 128 KiB got fails the run: on musl it shows that the
 * default threads had musl's small stack (the C library counts its thread
 * data in, so both are a little more than 128 KiB).
 *
 * With --hostile-patterns (builds with the embedded engine, whose parser
 * and passes check the stack), each thread then compiles patterns nested
 * far deeper than its stack holds: each must compile or be refused with
 * the engine's depth error, and none may take the process down.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "patlink.h"

enum { kThreads = 8, kRounds = 20, kSmallStack = 128 * 1024 };

static struct {
  patlink_pattern* (*new_pattern)(const char*, uint32_t, int32_t, int32_t, char*);
  int (*search)(patlink_pattern*, const char*, int, patlink_region*);
  patlink_region* (*region_new)(void);
  void (*region_free)(patlink_region*, int);
  void (*free_pattern)(patlink_pattern*);
} api;

/* A pattern, a subject, and where the match and group 1 must be (-1: no
 * match; group 1 -1..-1: no such group or no part in the match). */
struct Case {
  const char* pattern;
  int32_t encoding;
  const char* subject;
  int at, beg1, end1;
};

/* "é2026" and "(\d+)" as UTF-16LE, terminators included. */
static const char utf16_subject[] = "\xe9\0" "2\0" "0\0" "2\0" "6\0" "\0";
static const char utf16_pattern[] = "(\0\\\0d\0+\0)\0\0";

static const struct Case cases[] = {
    {"(?<year>\\d{4})-(?<month>\\d\\d)", PATLINK_ENC_UTF8, "released on 2026-12-22", 12, 12, 16},
    {"(\\p{Greek}+)\\s", PATLINK_ENC_UTF8, "say \xce\xb1\xce\xb2\xce\xb3 now", 4, 4, 10},
    {"(?i)(stra(?:ss|\xc3\x9f)e)", PATLINK_ENC_UTF8, "die STRASSE hier", 4, 4, 11},
    {"(?<=\\$)(\\d+)\\.\\d\\d", PATLINK_ENC_UTF8, "costs $42.50 in all", 7, 7, 9},
    {"\\b(\\w+) \\1\\b", PATLINK_ENC_UTF8, "it is is so", 3, 3, 5},
    {"^(a|b)*?c$", PATLINK_ENC_UTF8, "ababababc", 0, 7, 8},
    {"x(y)?z", PATLINK_ENC_ASCII, "axzb", 1, -1, -1},
    {"[[:upper:]]{3}", PATLINK_ENC_ISO_8859_1, "abc DEF", 4, -1, -1},
    {"(\\d+)", PATLINK_ENC_UTF8, "no digits here", -1, -1, -1},
    {utf16_pattern, PATLINK_ENC_UTF16_LE, utf16_subject, 2, 2, 10},
};
enum { kCases = sizeof cases / sizeof cases[0] };

static pthread_barrier_t start_line;
static int hostile;

/* The constructs that cost the most stack a level, nested `depth` times. */
static int check_nesting(int thread, patlink_region* region) {
  static const char* const opens[] = {"(", "[", "(?~", "(a|", "(?=", "(?<n>"};
  static const char* const closes[] = {")", "]", ")", ")", ")", ")"};
  static const int depths[] = {100, 1000, 100000};
  char error[PATLINK_ERROR_BUFFER_SIZE];
  int failures = 0;
  size_t k, d;
  for (k = 0; k < sizeof opens / sizeof opens[0]; ++k) {
    for (d = 0; d < sizeof depths / sizeof depths[0]; ++d) {
      const size_t open_length = strlen(opens[k]), close_length = strlen(closes[k]);
      const int depth = depths[d];
      char* pattern = malloc((open_length + close_length) * (size_t)depth + 2);
      char* p = pattern;
      patlink_pattern* compiled;
      int i;
      if (pattern == NULL) return failures + 1;
      for (i = 0; i < depth; ++i, p += open_length) memcpy(p, opens[k], open_length);
      *p++ = 'a';
      for (i = 0; i < depth; ++i, p += close_length) memcpy(p, closes[k], close_length);
      *p = '\0';
      compiled = api.new_pattern(pattern, 0, PATLINK_ENC_UTF8, PATLINK_SYNTAX_RUBY, error);
      if (compiled != NULL) {
        if (api.search(compiled, "a", 0, region) < PATLINK_MISMATCH) {
          fprintf(stderr, "thread %d: %s x %d: the search failed\n", thread, opens[k], depth);
          ++failures;
        }
        api.free_pattern(compiled);
      } else if (strcmp(error, "parse depth limit over") != 0) {
        fprintf(stderr, "thread %d: %s x %d: %s\n", thread, opens[k], depth, error);
        ++failures;
      }
      free(pattern);
    }
  }
  return failures;
}

struct Result {
  int index;
  int failures;
  size_t stack_size;
  int default_attributes;
};

static int check_case(int thread, const struct Case* c, patlink_region* region) {
  char error[PATLINK_ERROR_BUFFER_SIZE];
  patlink_pattern* pattern = api.new_pattern(c->pattern, 0, c->encoding, PATLINK_SYNTAX_RUBY, error);
  int at, beg1 = -1, end1 = -1;
  if (pattern == NULL) {
    fprintf(stderr, "thread %d: compiling case %d failed: %s\n", thread, (int)(c - cases), error);
    return 1;
  }
  at = api.search(pattern, c->subject, 0, region);
  if (at >= 0 && region->num_regs > 1) {
    beg1 = region->beg[1];
    end1 = region->end[1];
  }
  api.free_pattern(pattern);
  if (at == PATLINK_MISMATCH) at = -1;
  if (at != c->at || (at >= 0 && (beg1 != c->beg1 || end1 != c->end1))) {
    fprintf(stderr, "thread %d: case %d: match at %d, group 1 %d..%d; expected %d, %d..%d\n",
            thread, (int)(c - cases), at, beg1, end1, c->at, c->beg1, c->end1);
    return 1;
  }
  return 0;
}

static void* work(void* arg) {
  struct Result* result = (struct Result*)arg;
  pthread_attr_t attr;
  patlink_region* region;
  int round, i;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstacksize(&attr, &result->stack_size);
    pthread_attr_destroy(&attr);
  }
  pthread_barrier_wait(&start_line);
  region = api.region_new();
  if (region == NULL) {
    result->failures = 1;
    return NULL;
  }
  /* The first round starts in every thread at once: the first compilations. */
  for (round = 0; round < kRounds; ++round)
    for (i = 0; i < kCases; ++i) result->failures += check_case(result->index, &cases[(i + round) % kCases], region);
  if (hostile) result->failures += check_nesting(result->index, region);
  api.region_free(region, 1);
  return NULL;
}

static void* bind(void* library, const char* name) {
  void* found = dlsym(library, name);
  if (found == NULL) {
    fprintf(stderr, "the library has no %s\n", name);
    exit(2);
  }
  return found;
}

#define BIND(field, name)                            \
  do {                                               \
    void* address_ = bind(library, name);            \
    memcpy(&api.field, &address_, sizeof address_);  \
  } while (0)

int main(int argc, char** argv) {
  struct Result results[kThreads];
  pthread_t threads[kThreads];
  void* library;
  int i, failures = 0, small_default;
  size_t requested_stack = 0;

  if (argc < 2) {
    fprintf(stderr, "usage: small_stack_host <library> [--small-default-stack] [--hostile-patterns]\n");
    return 2;
  }
  small_default = 0;
  for (i = 2; i < argc; ++i) {
    if (strcmp(argv[i], "--small-default-stack") == 0) {
      small_default = 1;
    } else if (strcmp(argv[i], "--hostile-patterns") == 0) {
      hostile = 1;
    } else {
      fprintf(stderr, "unknown option %s\n", argv[i]);
      return 2;
    }
  }
  library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
    return 2;
  }
  BIND(new_pattern, "patlink_new");
  BIND(search, "patlink_search");
  BIND(region_new, "patlink_region_new");
  BIND(region_free, "patlink_region_free");
  BIND(free_pattern, "patlink_free");

  pthread_barrier_init(&start_line, NULL, kThreads);
  for (i = 0; i < kThreads; ++i) {
    pthread_attr_t attr, *use = NULL;
    memset(&results[i], 0, sizeof results[i]);
    results[i].index = i;
    results[i].default_attributes = i % 2 == 0;
    if (!results[i].default_attributes) {
      pthread_attr_init(&attr);
      pthread_attr_setstacksize(&attr, kSmallStack);
      use = &attr;
    }
    if (pthread_create(&threads[i], use, work, &results[i]) != 0) {
      fprintf(stderr, "cannot start thread %d\n", i);
      return 2;
    }
    if (use != NULL) pthread_attr_destroy(use);
  }
  for (i = 0; i < kThreads; ++i) {
    pthread_join(threads[i], NULL);
    printf("thread %d: %s attributes, stack %zu bytes, %d failures\n", i,
           results[i].default_attributes ? "default" : "128 KiB", results[i].stack_size,
           results[i].failures);
    failures += results[i].failures;
    if (!results[i].default_attributes && results[i].stack_size > requested_stack)
      requested_stack = results[i].stack_size;
  }
  for (i = 0; small_default && i < kThreads; ++i) {
    if (results[i].default_attributes &&
        (results[i].stack_size == 0 || results[i].stack_size > requested_stack)) {
      fprintf(stderr, "thread %d: default stack %zu bytes, larger than 128 KiB asked for (%zu)\n",
              i, results[i].stack_size, requested_stack);
      ++failures;
    }
  }
  pthread_barrier_destroy(&start_line);
  printf("%d cases in %d threads, %d rounds: %d failures\n", kCases, kThreads, kRounds, failures);
  return failures == 0 ? 0 : 1;
}
