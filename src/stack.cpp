// The calling thread's stack, measured for the engine's recursive passes
// (stack.h). A floor below which they stop is the thread's lowest usable
// address plus kMargin: room for the deepest check's own frame, the one
// level it lets through (3 KB for the absent operator on Win64) and the
// leaf calls under it (the allocator, the case-fold tables).
#include "stack.h"

#include <stdint.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#if !defined(__APPLE__)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif
#endif

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PATLINK_STACK_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PATLINK_STACK_SANITIZED 1
#endif
#endif

#if defined(PATLINK_STACK_SANITIZED)
// Instrumented frames are several times larger, and the sanitizer's
// runtime works on the same stack under every allocation.
constexpr size_t kMargin = 48 * 1024;
#else
constexpr size_t kMargin = 16 * 1024;
#endif

// The frame of the function that uses it: the real stack even where a
// sanitizer moves local variables elsewhere.
#if defined(__GNUC__)
#define PATLINK_HERE() (static_cast<char*>(__builtin_frame_address(0)))
#else
#define PATLINK_HERE() (reinterpret_cast<char*>(_AddressOfReturnAddress()))
#endif

#if defined(_WIN32)

// The thread information block holds the reservation's lowest address
// (DeallocationStack), so nothing is cached: reading it is one load.
// GetCurrentThreadStackLimits would do the same but needs Windows 8.
char* thread_low() {
  const char* teb = reinterpret_cast<const char*>(NtCurrentTeb());
#if defined(_WIN64)
  return *reinterpret_cast<char* const*>(teb + 0x1478);
#else
  return *reinterpret_cast<char* const*>(teb + 0xE0C);
#endif
}

// Whether the last check came out short, per thread, in a slot of the
// system's own thread-local storage: the compiler's emulated thread-locals
// would allocate through the C runtime on a thread's first use and abort
// when that fails.
DWORD short_slot() {
  static volatile LONG slot = -1;
  LONG s = slot;
  if (s != -1) return static_cast<DWORD>(s);
  const DWORD fresh = TlsAlloc();
  if (fresh == TLS_OUT_OF_INDEXES) return TLS_OUT_OF_INDEXES;
  s = InterlockedCompareExchange(&slot, static_cast<LONG>(fresh), -1);
  if (s == -1) return fresh;
  TlsFree(fresh);
  return static_cast<DWORD>(s);
}

// A frame outside the reserved stack is on a stack of the host's own (a
// coroutine's, say), which is not measured: no guard there.
bool below_floor(const char* here) {
  const char* low = thread_low();
  return low != nullptr && here >= low && here < low + kMargin;
}

void set_short(bool value) {
  const DWORD slot = short_slot();
  if (slot != TLS_OUT_OF_INDEXES) TlsSetValue(slot, value ? reinterpret_cast<void*>(1) : nullptr);
}

bool get_short() {
  const DWORD slot = short_slot();
  return slot != TLS_OUT_OF_INDEXES && TlsGetValue(slot) != nullptr;
}

#else  // POSIX

// Measured once per thread: reading the process's mappings costs tens of
// microseconds.
struct Thread {
  char* low;  // null: not measurable (no guard), or not measured yet
  size_t size;
  bool measured;
  bool short_seen;
};

// glibc gives a library loaded with dlopen the initial-exec model's few
// bytes from its reserve, so no access ever allocates (the default model
// allocates on a thread's first access and aborts when that fails).
#if defined(__GLIBC__)
#define PATLINK_TLS_MODEL __attribute__((tls_model("initial-exec")))
#else
#define PATLINK_TLS_MODEL
#endif
thread_local Thread this_thread PATLINK_TLS_MODEL = {nullptr, 0, false, false};

#if defined(__APPLE__)
bool measure(char** low, size_t* size) {
  pthread_t self = pthread_self();
  char* top = static_cast<char*>(pthread_get_stackaddr_np(self));
  const size_t n = pthread_get_stacksize_np(self);
  if (top == nullptr || n == 0) return false;
  *low = top - n;
  *size = n;
  return true;
}
#else
// From /proc/self/maps, read with plain system calls: pthread_getattr_np
// allocates, and glibc's crashes when one of its allocations fails. The
// mapping that holds the caller's frame is the thread's stack (a thread's
// guard page is a mapping of its own); the main thread's may still grow
// down to its resource limit, but not into the mapping below it.
// Without /proc: what the thread library says, for threads other than the
// main one (whose figure glibc takes from /proc itself).
bool measure_by_attributes(char** low, size_t* size) {
  if (getpid() == static_cast<pid_t>(syscall(SYS_gettid))) return false;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return false;
  void* addr = nullptr;
  size_t n = 0;
  const int r = pthread_attr_getstack(&attr, &addr, &n);
  pthread_attr_destroy(&attr);
  if (r != 0 || addr == nullptr || n == 0) return false;
  *low = static_cast<char*>(addr);
  *size = n;
  return true;
}

unsigned long hex(const char*& p) {
  unsigned long v = 0;
  for (;; ++p) {
    const char c = *p;
    if (c >= '0' && c <= '9') v = v * 16 + static_cast<unsigned long>(c - '0');
    else if (c >= 'a' && c <= 'f') v = v * 16 + static_cast<unsigned long>(c - 'a' + 10);
    else return v;
  }
}

bool measure(char** low, size_t* size) {
  const unsigned long here = reinterpret_cast<unsigned long>(PATLINK_HERE());
  const int fd = static_cast<int>(syscall(SYS_openat, AT_FDCWD, "/proc/self/maps", O_RDONLY | O_CLOEXEC));
  if (fd < 0) return measure_by_attributes(low, size);
  char buffer[1024];
  char line[256];
  size_t used = 0;
  unsigned long below_end = 0, start = 0, end = 0;
  bool found = false;
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t k = 0; k < n && !found; ++k) {
      const char c = buffer[k];
      if (c != '\n') {
        if (used + 1 < sizeof line) line[used++] = c;
        continue;
      }
      line[used] = 0;
      used = 0;
      const char* q = line;
      const unsigned long from = hex(q);
      if (*q != '-') continue;
      ++q;
      const unsigned long to = hex(q);
      if (here >= from && here < to) {
        start = from;
        end = to;
        found = true;
      } else if (to <= here) {
        below_end = to;
      }
    }
    if (found) break;
  }
  close(fd);
  if (!found) return false;
  if (getpid() == static_cast<pid_t>(syscall(SYS_gettid))) {
    struct rlimit limit;
    unsigned long lowest = start;
    if (getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur < end)
      lowest = end - static_cast<unsigned long>(limit.rlim_cur);
    // The kernel keeps a gap of 256 pages under a growing stack.
    const unsigned long gap = 256ul * 4096ul;
    if (below_end != 0 && below_end + gap > lowest) lowest = below_end + gap;
    if (lowest < start) start = lowest;
  }
  *low = reinterpret_cast<char*>(start);
  *size = static_cast<size_t>(end - start);
  return true;
}
#endif

Thread& measured() {
  Thread& t = this_thread;
  if (!t.measured) {
    char* low = nullptr;
    size_t size = 0;
    if (measure(&low, &size) && size > kMargin) {
      t.low = low;
      t.size = size;
    }
    t.measured = true;
  }
  return t;
}

// A frame outside the thread's measured stack is on a stack of the host's
// own (a coroutine's, say), which is not measured: no guard there.
bool below_floor(const char* here) {
  const Thread& t = this_thread;
  return t.low != nullptr && here >= t.low && here < t.low + kMargin;
}

void set_short(bool value) { this_thread.short_seen = value; }
bool get_short() { return this_thread.short_seen; }

#endif

}  // namespace

extern "C" {

void patlink_stack_begin(void) {
#if !defined(_WIN32)
  measured();
#endif
  set_short(false);
}

char* patlink_stack_floor(void) {
#if defined(_WIN32)
  char* low = thread_low();
#else
  char* low = measured().low;
#endif
  return low != nullptr ? low + kMargin : nullptr;
}

#if defined(__GNUC__)
__attribute__((noinline))
#endif
int patlink_stack_short(void) {
  if (!below_floor(PATLINK_HERE())) return 0;
  set_short(true);
  return 1;
}

int patlink_stack_exhausted(void) { return get_short() ? 1 : 0; }

}  // extern "C"
