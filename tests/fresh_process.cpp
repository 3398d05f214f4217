// Scenarios that depend on what a process has done before: each runs as
// the first thing in a process of its own (one ctest test per scenario).
// Exits 0 when the scenario holds, 1 with a message otherwise.
#include <stdio.h>
#include <string.h>

#include "failing_alloc.h"
#include "host.h"

#include <stdlib.h>

#if defined(_WIN32)
#include <process.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

// LeakSanitizer, where the program is built with it, asked directly: a
// child leaves through _exit(), which skips the check at exit.
#if defined(__SANITIZE_ADDRESS__)
#define FRESH_PROCESS_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FRESH_PROCESS_LSAN 1
#endif
#endif
#if defined(FRESH_PROCESS_LSAN)
#include <sanitizer/lsan_interface.h>
#endif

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

// The engine takes its default case-fold setting at each compilation; a
// change affects later patterns only.
void case_fold_default_read_per_call(const Api& a) {
  auto get_default = host::bind<decltype(onig_get_default_case_fold_flag)>(
      "onig_get_default_case_fold_flag");
  auto set_default = host::bind<decltype(onig_set_default_case_fold_flag)>(
      "onig_set_default_case_fold_flag");
  auto flag_of = host::bind<decltype(onig_get_case_fold_flag)>("onig_get_case_fold_flag");
  char error[PATLINK_ERROR_BUFFER_SIZE];
  const OnigCaseFoldType at_load = get_default();
  check((at_load & ONIGENC_CASE_FOLD_ASCII_ONLY) == 0, "the engine folds beyond ASCII at load");

  // e-acute against E-acute, in UTF-8.
  patlink_pattern* before = a.patlink_new("\xC3\xA9", ONIG_OPTION_IGNORECASE, 17, 9, error);
  check(before != nullptr && flag_of(re(before)) == at_load, "compiled with the default");
  check(before != nullptr && a.patlink_search(before, "\xC3\x89", 0, nullptr) == 0,
        "folds e-acute");

  set_default(at_load | ONIGENC_CASE_FOLD_ASCII_ONLY);
  patlink_pattern* after = a.patlink_new("\xC3\xA9|b", ONIG_OPTION_IGNORECASE, 17, 9, error);
  check(after != nullptr && flag_of(re(after)) == (at_load | ONIGENC_CASE_FOLD_ASCII_ONLY),
        "compiled with the changed default");
  check(after != nullptr && a.patlink_search(after, "\xC3\x89", 0, nullptr) == -1,
        "ASCII-only folding leaves E-acute alone");
  check(after != nullptr && a.patlink_search(after, "B", 0, nullptr) == 0, "and folds ASCII");
  check(before != nullptr && a.patlink_search(before, "\xC3\x89", 0, nullptr) == 0,
        "an earlier pattern keeps its setting");

  set_default(at_load);
  patlink_pattern* again = a.patlink_new("\xC3\xA9", ONIG_OPTION_IGNORECASE, 17, 9, error);
  check(again != nullptr && a.patlink_search(again, "\xC3\x89", 0, nullptr) == 0,
        "the restored default applies again");
  a.patlink_free(before);
  a.patlink_free(after);
  a.patlink_free(again);
}

// The engine sets up only the first encoding a process compiles with; the
// built-in callouts of UTF-16 patterns must work after a UTF-8 compilation.
void callouts_in_utf16_after_utf8(const Api& a) {
  char error[PATLINK_ERROR_BUFFER_SIZE];
  // Callouts belong to the engine's own syntax; syntax code 10 reaches it.
  a.onig_set_default_syntax(Api::syntax("OnigSyntaxOniguruma"));
  patlink_pattern* first = a.patlink_new("a(*FAIL)|b", 0, 17, 10, error);
  check(first != nullptr, error);
  check(first != nullptr && a.patlink_search(first, "ab", 0, nullptr) == 1, "(*FAIL) in UTF-8");
  a.patlink_free(first);
  for (int32_t code : {19, 18}) {
    const char* pattern = code == 19 ? "a\0(\0*\0F\0A\0I\0L\0)\0|\0b\0\0"
                                     : "\0a\0(\0*\0F\0A\0I\0L\0)\0|\0b\0";
    const char* subject = code == 19 ? "a\0b\0\0" : "\0a\0b\0";
    patlink_pattern* p = a.patlink_new(pattern, 0, code, 10, error);
    check(p != nullptr, code == 19 ? "(*FAIL) compiles in UTF-16LE" : "(*FAIL) compiles in UTF-16BE");
    if (p == nullptr) fprintf(stderr, "  %s\n", error);
    check(p != nullptr && a.patlink_search(p, subject, 0, nullptr) == 2, "and fails the branch");
    a.patlink_free(p);
  }
}

// The engine sets itself up on a process's first compilation (and our
// library the encoding's built-in callouts): every allocation of that first
// call is made to fail in turn, each time in a process that has called
// nothing yet. The call must fail cleanly and the process must then compile
// and search normally, callouts included. A child per allocation: fork()
// copies this process before anything has been called; where there is no
// fork() (Windows), the child is this program started afresh with the
// allocation to fail on its command line.
// Exit status 77: cannot be run here.

// The child's part: fail allocation k of the first compilation. Exit
// status 0 when it holds, 1 when not, 10 when the compilation needed fewer
// than k + 1 allocations (nothing left to fail). What the set-up keeps
// stays reachable from the engine's tables; anything it drops on the
// failure path is a leak, which LeakSanitizer (checked below) or memcheck
// (at the child's exit) reports.
int first_compilation_child(const Api& a, size_t k, failing_alloc::Mode mode) {
  const std::string memory = a.message(ONIGERR_MEMORY);  // calls only the engine
  char error[PATLINK_ERROR_BUFFER_SIZE];
  patlink_pattern* p;
  bool tripped;
  {
    failing_alloc::Armed armed(k, mode);
    p = a.patlink_new("a", 0, 17, 9, error);
    tripped = armed.tripped();
  }
  if (!tripped) {
    const bool compiled = p != nullptr;
    a.patlink_free(p);
    return compiled ? 10 : 1;
  }
  check(p == nullptr, "a failed allocation gives no pattern");
  check(p != nullptr || memory == error, "and the engine's out-of-memory message");
  a.patlink_free(p);
  patlink_pattern* q = a.patlink_new("(*FAIL)|b", 0, 17, 10, error);
  check(q != nullptr, "the next compilation succeeds");
  check(q != nullptr && a.patlink_search(q, "ab", 0, nullptr) == 1, "and searches");
  a.patlink_free(q);
#if defined(FRESH_PROCESS_LSAN)
  check(__lsan_do_recoverable_leak_check() == 0, "nothing is lost");
#endif
  return failures == 0 ? 0 : 1;
}

const char* const child_scenario = "first-compilation-out-of-memory-child";

// Runs the child for allocation k in a new process; its exit status, or -1.
int run_child(const Api& a, size_t k, failing_alloc::Mode mode) {
  fflush(stderr);
#if defined(_WIN32)
  (void)a;
  char program[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, program, sizeof program);
  if (n == 0 || n >= sizeof program) return -1;
  char number[32];
  snprintf(number, sizeof number, "%u", static_cast<unsigned>(k));
  const char* how = mode == failing_alloc::Mode::once ? "once" : "onwards";
  // The runtime joins the arguments into one command line unquoted.
  const std::string quoted = std::string("\"") + program + "\"";
  const intptr_t status =
      _spawnl(_P_WAIT, program, quoted.c_str(), child_scenario, number, how, nullptr);
  return status < 0 ? -1 : static_cast<int>(status);
#else
  const pid_t child = fork();
  if (child == 0) _exit(first_compilation_child(a, k, mode));
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
#endif
}

int first_compilation_out_of_memory(const Api& a) {
  if (!failing_alloc::available()) {
    fprintf(stderr, "SKIPPED: %s\n", failing_alloc::unavailable_reason());
    return 77;
  }
  for (failing_alloc::Mode mode : {failing_alloc::Mode::once, failing_alloc::Mode::onwards}) {
    size_t k = 0;
    for (; k < 5000; ++k) {
      const int status = run_child(a, k, mode);
      if (status == 10) break;
      if (status != 0) {
        fprintf(stderr, "FAILED: allocation %zu of the first compilation (%s): status %d\n", k,
                mode == failing_alloc::Mode::once ? "once" : "onwards", status);
        ++failures;
        if (status < 0) return 1;
      }
    }
    check(k > 0 && k < 5000, "the first compilation allocates, a bounded number of times");
  }
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Bind first: binding calls nothing in the library.
  if (argc == 4 && strcmp(argv[1], child_scenario) == 0) {
    const failing_alloc::Mode mode =
        strcmp(argv[3], "once") == 0 ? failing_alloc::Mode::once : failing_alloc::Mode::onwards;
    return first_compilation_child(api(), strtoul(argv[2], nullptr, 10), mode);
  }
  if (argc != 2) {
    fprintf(stderr, "usage: fresh_process <scenario>\n");
    return 2;
  }
  const char* s = argv[1];
  const Api& a = api();
  if (strcmp(s, "missing-encoding-first") == 0) {
    missing_encoding_first(a);
  } else if (strcmp(s, "entry-key-at-load") == 0) {
    entry_key_at_load(a);
  } else if (strcmp(s, "default-syntax-follows-engine") == 0) {
    default_syntax_follows_engine(a);
  } else if (strcmp(s, "case-fold-default-read-per-call") == 0) {
    case_fold_default_read_per_call(a);
  } else if (strcmp(s, "callouts-in-utf16-after-utf8") == 0) {
    callouts_in_utf16_after_utf8(a);
  } else if (strcmp(s, "first-compilation-out-of-memory") == 0) {
    return first_compilation_out_of_memory(a);
  } else {
    fprintf(stderr, "unknown scenario %s\n", s);
    return 2;
  }
  return failures == 0 ? 0 : 1;
}
