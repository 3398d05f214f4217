// Scenarios that depend on what a process has done before: each runs as
// the first thing in a process of its own (one ctest test per scenario).
// Exits 0 when the scenario holds, 1 with a message otherwise.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "failing_alloc.h"
#include "host.h"
#include "spawn_self.h"

#include <stdlib.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support.h"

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
// than k + 1 allocations (nothing left to fail), 11 when it holds but the
// failed allocation went unreported: the engine's registration of the
// library's end call (onig_add_end_call) gives no result, so one
// allocation of the set-up may fail without failing the compilation. What
// the set-up keeps stays reachable from the engine's tables; anything it
// drops on the failure path is a leak, which LeakSanitizer (checked below)
// or memcheck (at the child's exit) reports.
int first_compilation_child(const Api& a, size_t k, failing_alloc::Mode mode) {
  failures = 0;  // a forked child starts with the parent's count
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
  const bool unreported = p != nullptr && mode == failing_alloc::Mode::once;
  check(p == nullptr || unreported, "a failed allocation gives no pattern");
  check(p != nullptr || memory == error, "and the engine's out-of-memory message");
  a.patlink_free(p);
  patlink_pattern* q = a.patlink_new("(*FAIL)|b", 0, 17, 10, error);
  check(q != nullptr, "the next compilation succeeds");
  check(q != nullptr && a.patlink_search(q, "ab", 0, nullptr) == 1, "and searches");
  a.patlink_free(q);
  // And the encodings other than the first have their callouts too.
  patlink_pattern* wide =
      a.patlink_new("(\0*\0F\0A\0I\0L\0)\0|\0b\0\0", 0, 19, 10, error);
  check(wide != nullptr, "UTF-16LE callouts after the failed set-up");
  check(wide != nullptr && a.patlink_search(wide, "a\0b\0\0", 0, nullptr) == 2,
        "and search");
  a.patlink_free(wide);
#if defined(FRESH_PROCESS_LSAN)
  check(__lsan_do_recoverable_leak_check() == 0, "nothing is lost");
#endif
  if (failures != 0) return 1;
  return unreported ? 11 : 0;
}


// Eight threads make the process's first compilations at once, each in
// another encoding, with the engine's built-in callouts where the encoding
// has them (UTF-32 has none in the engine). The engine's own set-up is
// unguarded; the library's must run it once, whoever comes first. A race
// shows as a corrupted heap, a crash, or "undefined callout name".
const int32_t first_thread_codes[8] = {17, 19, 18, 0, 22, 21, 26, 31};

bool has_callouts(int32_t code) { return code != 20 && code != 21; }

// "(*FAIL)|b" (or "a|b" where there are no callouts) against "ab": 1 unit in.
int first_compilation_in(const Api& a, int32_t code, std::string* why) {
  const std::string pattern = support::text(code, has_callouts(code) ? "(*FAIL)|b" : "c|b");
  char error[PATLINK_ERROR_BUFFER_SIZE];
  // Syntax code 10: the engine's default, its own syntax, which has callouts.
  patlink_pattern* p = a.patlink_new(pattern.data(), 0, code, 10, error);
  if (p == nullptr) {
    *why = std::string("compiling in ") + support::row(code).name + ": " + error;
    return 1;
  }
  const std::string subject = support::text(code, "ab");
  const int at = a.patlink_search(p, subject.data(), 0, nullptr);
  a.patlink_free(p);
  const int unit = support::row(code).min_width;
  if (at != unit) {
    *why = std::string("searching in ") + support::row(code).name + ": " + std::to_string(at);
    return 1;
  }
  return 0;
}

void check_compilation_in(const Api& a, int32_t code) {
  std::string why;
  if (first_compilation_in(a, code, &why) != 0) check(false, why.c_str());
}

int first_compilations_in_threads_child(const Api& a) {
  failures = 0;
  std::atomic<int> waiting(8);
  std::string why[8];
  int status[8] = {0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      // All eight reach the library together.
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();
      status[i] = first_compilation_in(a, first_thread_codes[i], &why[i]);
    });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < 8; ++i) check(status[i] == 0, why[i].c_str());
  // Every encoding is set up now, not only the eight.
  for (const support::EncodingRow& row : support::encodings()) check_compilation_in(a, row.code);
  // As the engine has it: no callouts in UTF-32.
  char error[PATLINK_ERROR_BUFFER_SIZE];
  for (int32_t code : {20, 21}) {
    patlink_pattern* p = a.patlink_new(support::text(code, "(*FAIL)|b").data(), 0, code, 10, error);
    check(p == nullptr && a.message(ONIGERR_UNDEFINED_CALLOUT_NAME) == error,
          "UTF-32 has no built-in callouts");
    a.patlink_free(p);
  }
  return failures == 0 ? 0 : 1;
}

// A host may undo the engine's set-up through the engine's own onig_end(),
// with no other call in progress. Patterns compiled before it keep working;
// the next compilation sets the engine up again, for every encoding.
void compiling_after_onig_end(const Api& a) {
  auto onig_end = host::bind<decltype(::onig_end)>("onig_end");
  // Before anything was set up.
  check(onig_end() == 0, "onig_end() before any compilation");
  check_compilation_in(a, 19);
  check_compilation_in(a, 17);

  char error[PATLINK_ERROR_BUFFER_SIZE];
  patlink_pattern* kept = a.patlink_new("(?<x>a)(*FAIL)|(?<y>b)", 0, 17, 10, error);
  check(kept != nullptr, error);
  for (int round = 0; round < 3; ++round) {
    check(onig_end() == 0, "onig_end()");
    if (round == 2) check(onig_end() == 0, "onig_end() twice in a row");
    // The first compilation afterwards in another encoding than UTF-8, so
    // that the engine's own lazy set-up would miss UTF-8's callouts, and
    // the next one in UTF-16 (the other callout table).
    for (int32_t code : {round == 1 ? 18 : 0, 19, 17, 22}) check_compilation_in(a, code);
    check(kept != nullptr && a.patlink_search(kept, "ab", 0, nullptr) == 1,
          "a pattern compiled before onig_end() still searches");
    check(kept != nullptr && a.patlink_number_of_names(kept) == 2, "and has its names");
    patlink_name* names = kept != nullptr ? a.patlink_named_group_numbers(kept, 0) : nullptr;
    check(names != nullptr, "and its name table");
    a.patlink_named_group_number_free(names);
  }
  a.patlink_free(kept);
}

const char* const out_of_memory_child = "first-compilation-out-of-memory-child";
const char* const threads_child = "first-compilations-in-threads-child";

// What a child process runs: `args` are the child's scenario name and its
// arguments. Exit status 2 for arguments it does not know.
int child_main(const Api& a, const std::vector<std::string>& args) {
  if (args.size() == 3 && args[0] == out_of_memory_child)
    return first_compilation_child(a, strtoul(args[1].c_str(), nullptr, 10),
                                   args[2] == "once" ? failing_alloc::Mode::once
                                                     : failing_alloc::Mode::onwards);
  if (args.size() == 1 && args[0] == threads_child) return first_compilations_in_threads_child(a);
  fprintf(stderr, "unknown child scenario\n");
  return 2;
}

// Runs child_main(args) in a process that has called nothing in the
// library yet; its exit status, or -1. fork() copies this process, which
// has called nothing; where there is no fork() (Windows), the child is this
// program started afresh with `args` on its command line.
int run_child(const Api& a, const std::vector<std::string>& args) {
  fflush(stderr);
#if defined(_WIN32)
  (void)a;
  return spawn_self(args);
#else
  const pid_t child = fork();
  if (child == 0) _exit(child_main(a, args));
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return -1;
  if (WIFSIGNALED(status)) fprintf(stderr, "child killed by signal %d\n", WTERMSIG(status));
  if (!WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
#endif
}

int run_child(const Api& a, size_t k, failing_alloc::Mode mode) {
  return run_child(a, {out_of_memory_child, std::to_string(k),
                       mode == failing_alloc::Mode::once ? "once" : "onwards"});
}

// The eight-thread first compilation, each time in a fresh process:
// PATLINK_FRESH_RUNS processes (100 unless set).
int first_compilations_in_threads(const Api& a) {
  const char* env = getenv("PATLINK_FRESH_RUNS");
  const int runs = env != nullptr && *env != 0 ? atoi(env) : 100;
  int failed = 0;
  for (int i = 0; i < runs; ++i) {
    const int status = run_child(a, {threads_child});
    if (status != 0) {
      fprintf(stderr, "FAILED: process %d of %d: status %d\n", i + 1, runs, status);
      ++failed;
    }
  }
  fprintf(stderr, "%d of %d fresh processes passed\n", runs - failed, runs);
  return failed == 0 ? 0 : 1;
}

int first_compilation_out_of_memory(const Api& a) {
  if (!failing_alloc::available()) {
    fprintf(stderr, "SKIPPED: %s\n", failing_alloc::unavailable_reason());
    return 77;
  }
  for (failing_alloc::Mode mode : {failing_alloc::Mode::once, failing_alloc::Mode::onwards}) {
    size_t k = 0;
    int unreported = 0;
    for (; k < 5000; ++k) {
      int status = run_child(a, k, mode);
      if (status == 10) break;
      if (status == 11) {
        ++unreported;
        status = 0;
      }
      if (status != 0) {
        fprintf(stderr, "FAILED: allocation %zu of the first compilation (%s): status %d\n", k,
                mode == failing_alloc::Mode::once ? "once" : "onwards", status);
        ++failures;
        if (status < 0) return 1;
      }
    }
    check(k > 0 && k < 5000, "the first compilation allocates, a bounded number of times");
    check(unreported <= 1, "at most one failed allocation goes unreported");
  }
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Bind first: binding calls nothing in the library.
  if (argc >= 2 && strstr(argv[1], "-child") != nullptr)
    return child_main(api(), std::vector<std::string>(argv + 1, argv + argc));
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
  } else if (strcmp(s, "compiling-after-onig-end") == 0) {
    compiling_after_onig_end(a);
  } else if (strcmp(s, "first-compilations-in-threads") == 0) {
    return first_compilations_in_threads(a);
  } else {
    fprintf(stderr, "unknown scenario %s\n", s);
    return 2;
  }
  return failures == 0 ? 0 : 1;
}
