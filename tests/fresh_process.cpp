// Scenarios that depend on what a process has done before: each runs as
// the first thing in a process of its own (one ctest test per scenario).
// Exits 0 when the scenario holds, 1 with a message otherwise.
#include <stdio.h>
#include <string.h>

#include "host.h"

namespace {

int failures = 0;

void check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "FAILED: %s\n", what);
    ++failures;
  }
}

// The engine sets itself up lazily on the first compilation and, in 6.9,
// dereferences the encoding before checking it: a missing encoding as the
// very first call must still fail cleanly.
void missing_encoding_first(const Api& a) {
  char error[PATLINK_ERROR_BUFFER_SIZE];
  memset(error, 'x', sizeof error);
  for (int32_t code : {27, 32, 1000, -1}) {
    check(a.patlink_new("a", 0, code, 9, error) == nullptr, "no pattern without an encoding");
    check(a.message(ONIGERR_DEFAULT_ENCODING_IS_NOT_SET) == error,
          "the engine's message for a missing encoding");
  }
  // And the library works normally afterwards.
  patlink_pattern* p = a.patlink_new("a", 0, 17, 9, error);
  check(p != nullptr && error[0] == 0, "a later compilation succeeds");
  check(p != nullptr && a.patlink_search(p, "ba", 0, nullptr) == 1, "and searches");
  a.patlink_free(p);
}

void entry_key_at_load(const Api& a) {
  check(*a.entry_key == 0, "entry_key reads 0 right after loading");
  int dummy;
  check(a.ptrreg_set(&dummy) == 1, "the first key is 1");
  check(*a.entry_key == 1, "entry_key follows");
  check(a.ptrreg_get(1) == &dummy, "key 1 maps back");
  check(a.ptrreg_get(2) == nullptr, "key 2 is not registered");
  check(a.ptrreg_remove(1) == &dummy, "and is removed");
}

// Codes 10 and above (and negative ones) follow the engine's default
// syntax as it stands at each call; code 9 stays Ruby.
void default_syntax_follows_engine(const Api& a) {
  char error[PATLINK_ERROR_BUFFER_SIZE];
  OnigSyntaxType* at_load = *Api::default_syntax();
  for (int32_t code : {10, 1000, -1}) {
    patlink_pattern* p = a.patlink_new("a", 0, 17, code, error);
    check(p != nullptr && a.onig_get_syntax(re(p)) == at_load, "code >= 10 takes the engine's default");
    a.patlink_free(p);
  }
  OnigSyntaxType* perl = Api::syntax("OnigSyntaxPerl");
  a.onig_set_default_syntax(perl);
  for (int32_t code : {10, 1000, -1, static_cast<int32_t>(0x80000000u)}) {
    patlink_pattern* p = a.patlink_new("a", 0, 17, code, error);
    check(p != nullptr && a.onig_get_syntax(re(p)) == perl, "code >= 10 follows the changed default");
    a.patlink_free(p);
  }
  patlink_pattern* ruby = a.patlink_new("a", 0, 17, 9, error);
  check(ruby != nullptr && a.onig_get_syntax(re(ruby)) == Api::syntax("OnigSyntaxRuby"),
        "code 9 stays Ruby");
  a.patlink_free(ruby);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: fresh_process <scenario>\n");
    return 2;
  }
  const char* s = argv[1];
  // Bind first: binding calls nothing in the library.
  const Api& a = api();
  if (strcmp(s, "missing-encoding-first") == 0) {
    missing_encoding_first(a);
  } else if (strcmp(s, "entry-key-at-load") == 0) {
    entry_key_at_load(a);
  } else if (strcmp(s, "default-syntax-follows-engine") == 0) {
    default_syntax_follows_engine(a);
  } else {
    fprintf(stderr, "unknown scenario %s\n", s);
    return 2;
  }
  return failures == 0 ? 0 : 1;
}
