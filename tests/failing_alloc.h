// Makes the process's allocator fail on demand, and counts what it hands
// out and takes back, so that tests can drive the library and the engine
// into their out-of-memory paths and see that nothing is left behind.
//
// Every allocation of the test process goes through here once it is
// linked in: the test's own, the library's and the engine's. So arm it
// right before the call under test and disarm it right after, with nothing
// else in between (Armed does both).
//
// How the allocations are caught depends on the target; a target without a
// way reports !available() and the tests that need it skip with the reason:
//   - glibc (x86-64, i386): the test executable defines malloc, calloc,
//     realloc and free itself. The executable comes first in symbol look-up,
//     so the library and the engine, loaded later, bind to these too. They
//     forward to glibc's allocator, or to AddressSanitizer's when the
//     executable is built with it.
//   - Windows: patlink.dll (the engine linked into it) takes malloc,
//     calloc, realloc and free from msvcrt.dll through its import address
//     table; those entries are pointed here when the program starts. Only
//     the library's and the engine's requests are seen there, not the test
//     program's own.
#ifndef PATLINK_TESTS_FAILING_ALLOC_H
#define PATLINK_TESTS_FAILING_ALLOC_H

#include <stddef.h>

namespace failing_alloc {

// Whether allocations of this process are caught on this target, and why
// not when they are not.
bool available();
const char* unavailable_reason();

enum class Mode {
  once,     // fail one request, let the later ones through
  onwards,  // fail that request and every later one until disarm()
};

// Lets the next `n` allocation requests through and fails the one after
// (and, with Mode::onwards, all later ones). Restarts calls() and failures().
void fail_after(size_t n, Mode mode = Mode::once);

// Stops failing. The counters keep running.
void disarm();

// Allocation requests (malloc, calloc, realloc) seen since the last
// fail_after(), and how many of them were failed.
size_t calls();
size_t failures();

// Running totals since the process started: blocks handed out and blocks
// given back. A call that leaves nothing behind leaves the difference as it
// found it.
struct Counts {
  size_t allocated;
  size_t released;
};
Counts counts();

// Blocks that a stretch of code allocated and did not release (negative:
// it released more than it allocated).
inline long outstanding(const Counts& before, const Counts& after) {
  return static_cast<long>(after.allocated - before.allocated) -
         static_cast<long>(after.released - before.released);
}

// Arms on construction, disarms on destruction.
class Armed {
 public:
  explicit Armed(size_t n, Mode mode = Mode::once) { fail_after(n, mode); }
  ~Armed() { disarm(); }
  Armed(const Armed&) = delete;
  Armed& operator=(const Armed&) = delete;
  // Whether a request was failed while armed.
  bool tripped() const { return failures() > 0; }
};

}  // namespace failing_alloc

// At the top of a test that needs the interposer.
#define FAILING_ALLOC_REQUIRE()                                              \
  do {                                                                       \
    if (!failing_alloc::available())                                         \
      GTEST_SKIP() << "allocation failures cannot be injected here: "        \
                   << failing_alloc::unavailable_reason();                   \
  } while (0)

#endif
