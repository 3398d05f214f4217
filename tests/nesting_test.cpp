// Deeply nested patterns against the calling thread's stack: every
// construct that nests, at several depths, compiled on threads with small
// and ordinary stacks and on the main thread. Each case runs in a child
// process, so a stack overflow is a failed case rather than a dead runner.
//
//   nesting_test              the whole table; exits 0 when every case holds
//   nesting_test case C D S   one case in this process (construct C, depth D,
//                             stack S in KiB, 0 for the main thread)
//   nesting_test measure      stack bytes per level of each construct and the
//                             smallest depth refused on each stack (figures
//                             for docs/host.md, not a test)
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "host.h"
#include "spawn_self.h"
#include "support.h"

#if defined(_WIN32)
#include <malloc.h>
#include <process.h>
#else
#include <alloca.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

struct Construct {
  const char* name;
  const char* open;
  const char* close;
  // The deepest nesting the engine's parse depth limit (4096 units) lets
  // through: a group costs two units, a class one.
  int limit;
};

const Construct kConstructs[] = {
    {"group", "(", ")", 2047},
    {"non-capturing", "(?:", ")", 2047},
    {"look-ahead", "(?=", ")", 2047},
    {"negative-look-behind", "(?<!", ")", 2047},
    {"atomic", "(?>", ")", 2047},
    {"named", "(?<n>", ")", 2047},
    {"class", "[", "]", 4094},
    {"alternation", "(a|", ")", 2047},
    {"absent", "(?~", ")", 2047},
};

// Child exit statuses. None is 0: under Wine a thread that overflows its
// stack can end silently and leave the process to exit 0.
enum Outcome {
  kCompiled = 10,
  kRefused = 11,       // ONIGERR_PARSE_DEPTH_LIMIT_OVER with its message
  kOtherError = 12,
  kNoResult = 13,      // the compiling thread never reported
  kCannotStart = 14,   // no thread with that stack
  kBelowMinimum = 15,  // the system's threads need more (128 KiB on arm64)
};

const char* outcome_name(int status) {
  switch (status) {
    case kCompiled: return "compiled";
    case kRefused: return "refused";
    case kOtherError: return "other error";
    case kNoResult: return "no result";
    case kCannotStart: return "no thread";
    case kBelowMinimum: return "below the system's minimum";
    default: return "crashed";
  }
}

const Construct* find_construct(const char* name) {
  for (const Construct& c : kConstructs)
    if (strcmp(c.name, name) == 0) return &c;
  return nullptr;
}

std::string nested(const Construct& c, int depth) {
  std::string s;
  const size_t open = strlen(c.open), close = strlen(c.close);
  s.reserve(depth * (open + close) + 1);
  for (int i = 0; i < depth; ++i) s.append(c.open, open);
  s += 'a';
  for (int i = 0; i < depth; ++i) s.append(c.close, close);
  return s;
}

struct Job {
  const Api* api;
  const std::string* pattern;
  size_t paint;     // bytes of stack to paint first (measure mode), or 0
  int result;       // an Outcome, set by the thread
  size_t used;      // bytes of painted stack the compilation touched
};

const unsigned char kPaint = 0xA5;

#if defined(__GNUC__)
#define NOINLINE __attribute__((noinline))
#else
#define NOINLINE
#endif

NOINLINE void paint_below(size_t n) {
  volatile unsigned char* p = static_cast<volatile unsigned char*>(alloca(n));
  for (size_t i = 0; i < n; ++i) p[i] = kPaint;
}

// The same frame as paint_below's, so the same addresses: counts from the
// far end how much of the painted area is no longer paint.
NOINLINE size_t painted_used(size_t n) {
  volatile unsigned char* p = static_cast<volatile unsigned char*>(alloca(n));
  size_t i = 0;
  while (i < n && p[i] == kPaint) ++i;
  return n - i;
}

void compile(Job* job) {
  char error[PATLINK_ERROR_BUFFER_SIZE];
  if (job->paint != 0) paint_below(job->paint);
  patlink_pattern* p = job->api->patlink_new(job->pattern->c_str(), 0, 17, 9, error);
  if (job->paint != 0) job->used = painted_used(job->paint);
  if (p != nullptr) {
    job->result = kCompiled;
    job->api->patlink_free(p);
  } else if (job->api->message(ONIGERR_PARSE_DEPTH_LIMIT_OVER) == error) {
    job->result = kRefused;
  } else {
    fprintf(stderr, "unexpected error: %s\n", error);
    job->result = kOtherError;
  }
}

#if defined(_WIN32)
DWORD WINAPI thread_main(void* arg) {
  compile(static_cast<Job*>(arg));
  return 0;
}
#else
void* thread_main(void* arg) {
  compile(static_cast<Job*>(arg));
  return nullptr;
}
#endif

// Compiles on a new thread with `stack_kib` KiB of stack, or on this
// thread for 0; the job's result.
int run_job(Job& job, size_t stack_kib) {
  job.result = kNoResult;
  if (stack_kib == 0) {
    compile(&job);
    return job.result;
  }
#if defined(_WIN32)
  HANDLE t = CreateThread(nullptr, stack_kib * 1024, thread_main, &job,
                          STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (t == nullptr) return kCannotStart;
  WaitForSingleObject(t, INFINITE);
  CloseHandle(t);
#else
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_t t;
  if (pthread_attr_setstacksize(&attr, stack_kib * 1024) != 0) {
    pthread_attr_destroy(&attr);
    return kBelowMinimum;
  }
  const bool started = pthread_create(&t, &attr, thread_main, &job) == 0;
  pthread_attr_destroy(&attr);
  if (!started) return kCannotStart;
  pthread_join(t, nullptr);
#endif
  return job.result;
}

int child_case(const Api& a, const char* construct, int depth, size_t stack_kib) {
  const Construct* c = find_construct(construct);
  if (c == nullptr) return 2;
  const std::string pattern = nested(*c, depth);
  Job job{&a, &pattern, 0, kNoResult, 0};
  return run_job(job, stack_kib);
}

// The case in a child process: its exit status, or -1.
int run_child(const Api& a, const char* construct, int depth, size_t stack_kib) {
  fflush(stdout);
  fflush(stderr);
#if defined(_WIN32)
  (void)a;
  return spawn_self({"case", construct, std::to_string(depth), std::to_string(stack_kib)});
#else
  const pid_t child = fork();
  if (child == 0) _exit(child_case(a, construct, depth, stack_kib));
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return -1;
  if (!WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
#endif
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define NESTING_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define NESTING_SANITIZED 1
#endif
#endif

const size_t kStacks[] = {64, 256, 1024, 0};  // KiB; 0: the main thread

int run_table(const Api& a) {
  int failures = 0;
  printf("%-22s %6s %6s  %s\n", "construct", "depth", "stack", "result");
  for (const Construct& c : kConstructs) {
    for (int depth : {100, 250, 1000, c.limit, c.limit + 1, 100000}) {
      for (size_t stack : kStacks) {
        const int status = run_child(a, c.name, depth, stack);
        std::string why;
        if (status == kBelowMinimum) {
          // Not a stack any thread here can have.
        } else if (status != kCompiled && status != kRefused) {
          why = "every case compiles or is refused cleanly";
        } else if (depth > c.limit && status != kRefused) {
          why = "past the engine's parse depth limit a pattern is refused";
        }
#if !defined(NESTING_SANITIZED)
        // What hosts get by default: 250 levels of anything on a 1 MiB thread.
        else if (stack == 1024 && depth <= 250 && status != kCompiled) {
          why = "a 1 MiB thread takes 250 levels";
        }
#if !defined(_WIN32)
        // An 8 MiB main thread had room for the whole parse depth limit
        // before the guard, and still has.
        else if (stack == 0 && depth <= c.limit && status != kCompiled) {
          why = "the main thread takes what it took before";
        }
#endif
#endif
        const char* name = status < 0 ? "crashed" : outcome_name(status);
        printf("%-22s %6d %6s  %s%s%s\n", c.name, depth,
               stack == 0 ? "main" : (std::to_string(stack) + "K").c_str(), name,
               why.empty() ? "" : "  FAILED: ", why.c_str());
        if (!why.empty()) ++failures;
      }
    }
  }
  printf("%d failed\n", failures);
  return failures == 0 ? 0 : 1;
}

// Figures: per construct, the stack a compilation uses per level (painted
// on a 64 MiB thread, between depths 200 and 400) and, per stack, the
// smallest depth refused (every smaller one compiles: the guard refuses by
// how deep it is).
int measure(const Api& a) {
  printf("| construct | bytes per level |");
  for (size_t s : kStacks) printf(" %s |", s == 0 ? "main" : (std::to_string(s) + " KiB").c_str());
  printf("\n");
  for (const Construct& c : kConstructs) {
    size_t used[2];
    const int depths[2] = {200, 400};
    for (int i = 0; i < 2; ++i) {
      const std::string pattern = nested(c, depths[i]);
      Job job{&a, &pattern, 32u << 20, kNoResult, 0};
      run_job(job, 64 * 1024);
      used[i] = job.used;
    }
    printf("| `%s` | %ld |", c.open,
           static_cast<long>((used[1] - used[0]) / (depths[1] - depths[0])));
    for (size_t s : kStacks) {
      int lo = 1, hi = c.limit + 1;  // hi is refused
      while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        const int status = run_child(a, c.name, mid, s);
        if (status == kCompiled) {
          lo = mid + 1;
        } else if (status == kRefused) {
          hi = mid;
        } else if (status == kBelowMinimum) {
          printf(" - |");
          lo = -1;
          break;
        } else {
          printf(" %s at %d |", status < 0 ? "crashed" : outcome_name(status), mid);
          lo = -1;
          break;
        }
      }
      if (lo >= 0) printf(" %d |", lo);
    }
    printf("\n");
    fflush(stdout);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IONBF, 0);
  Api a;
  if (argc == 5 && strcmp(argv[1], "case") == 0)
    return child_case(a, argv[2], atoi(argv[3]), static_cast<size_t>(atol(argv[4])));
  if (argc == 2 && strcmp(argv[1], "measure") == 0) return measure(a);
  if (argc != 1) {
    fprintf(stderr, "usage: %s [measure | case <construct> <depth> <stack KiB>]\n", argv[0]);
    return 2;
  }
  return run_table(a);
}
