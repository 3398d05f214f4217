#include "failing_alloc.h"

#include <stddef.h>
#include <stdlib.h>  // and with it __GLIBC__ where there is glibc

// The state is touched from inside the allocator, possibly before any
// constructor has run: plain variables with constant initialisers only.
namespace {

bool armed = false;
failing_alloc::Mode mode = failing_alloc::Mode::once;
size_t let_through = 0;  // requests still to let through while armed
size_t request_count = 0;
size_t failure_count = 0;
size_t allocated_count = 0;
size_t released_count = 0;

// Called for every allocation request; true means fail it.
bool should_fail() {
  ++request_count;
  if (!armed) return false;
  if (let_through > 0) {
    --let_through;
    return false;
  }
  ++failure_count;
  if (mode == failing_alloc::Mode::once) armed = false;
  return true;
}

}  // namespace

namespace failing_alloc {

void fail_after(size_t n, Mode m) {
  request_count = 0;
  failure_count = 0;
  let_through = n;
  mode = m;
  armed = true;
}

void disarm() { armed = false; }

size_t calls() { return request_count; }
size_t failures() { return failure_count; }

Counts counts() { return Counts{allocated_count, released_count}; }

}  // namespace failing_alloc

#if defined(__GLIBC__) && !defined(_WIN32)

#include <dlfcn.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FAILING_ALLOC_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define FAILING_ALLOC_ASAN 1
#endif

// Where the requests go on: AddressSanitizer's allocator when the program
// is built with it (its malloc is only a weak alias of these), glibc's
// otherwise. Either way the whole process keeps one allocator.
extern "C" {
#if defined(FAILING_ALLOC_ASAN)
void* __interceptor_malloc(size_t);
void* __interceptor_calloc(size_t, size_t);
void* __interceptor_realloc(void*, size_t);
void __interceptor_free(void*);
#define REAL(name) __interceptor_##name
#else
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
#define REAL(name) __libc_##name
#endif

// Declared by <stdlib.h> as not throwing (__THROW); the definitions match.
void* malloc(size_t size) __THROW {
  if (should_fail()) return nullptr;
  void* p = REAL(malloc)(size);
  if (p != nullptr) ++allocated_count;
  return p;
}

void* calloc(size_t count, size_t size) __THROW {
  if (should_fail()) return nullptr;
  void* p = REAL(calloc)(count, size);
  if (p != nullptr) ++allocated_count;
  return p;
}

void* realloc(void* old, size_t size) __THROW {
  if (old == nullptr) return malloc(size);
  if (size == 0) {
    // Gives the block back (and may hand out a minimal one); never failed.
    void* p = REAL(realloc)(old, 0);
    ++released_count;
    if (p != nullptr) ++allocated_count;
    return p;
  }
  // A failed realloc leaves the old block as it was.
  if (should_fail()) return nullptr;
  return REAL(realloc)(old, size);
}

void free(void* p) __THROW {
  if (p == nullptr) return;
  ++released_count;
  REAL(free)(p);
}
}  // extern "C"

namespace failing_alloc {

// The executable's definitions catch the library's requests only if they
// are what symbol look-up finds first and if nothing redirects them (memcheck
// does, unless told --soname-synonyms=somalloc=nouserintercepts): ask the
// process for its malloc and see whether a request through it arrives here.
namespace {

const char* why_not() {
  void* found = dlsym(RTLD_DEFAULT, "malloc");
  if (found != reinterpret_cast<void*>(&::malloc) ||
      dlsym(RTLD_DEFAULT, "free") != reinterpret_cast<void*>(&::free))
    return "symbol look-up does not find the test executable's malloc and free first";
  const size_t before = request_count;
  void* volatile p = reinterpret_cast<void* (*)(size_t)>(found)(16);
  const bool arrived = request_count != before;
  ::free(p);
  if (!arrived)
    return "something redirects malloc past the test executable's definition "
           "(under valgrind, pass --soname-synonyms=somalloc=nouserintercepts)";
  return nullptr;
}

}  // namespace

bool available() { return why_not() == nullptr; }

const char* unavailable_reason() {
  const char* reason = why_not();
  return reason != nullptr ? reason : "";
}

}  // namespace failing_alloc

#else

namespace failing_alloc {

bool available() { return false; }
const char* unavailable_reason() {
  return "no allocator interposer for this target yet (only glibc has one)";
}

}  // namespace failing_alloc

#endif
