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

char* current_floor() {
  char* low = thread_low();
  return low != nullptr ? low + kMargin : nullptr;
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

// Measured once per thread: pthread_getattr_np allocates, and for glibc's
// main thread reads /proc/self/maps.
struct Thread {
  char* low;     // 0: not measured yet, or not measurable
  size_t size;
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
thread_local Thread this_thread PATLINK_TLS_MODEL = {nullptr, 0, false};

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
bool measure(char** low, size_t* size) {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return false;
  void* addr = nullptr;
  size_t n = 0;
  const int r = pthread_attr_getstack(&attr, &addr, &n);
  pthread_attr_destroy(&attr);
  if (r != 0 || addr == nullptr || n == 0) return false;
#if !defined(__GLIBC__)
  // musl reports the main thread's stack as far as it has grown so far;
  // it may grow to the resource limit.
  if (getpid() == static_cast<pid_t>(syscall(SYS_gettid))) {
    struct rlimit limit;
    if (getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur > n) {
      char* top = static_cast<char*>(addr) + n;
      n = static_cast<size_t>(limit.rlim_cur);
      addr = top - n;
    }
  }
#endif
  *low = static_cast<char*>(addr);
  *size = n;
  return true;
}
#endif

Thread& measured() {
  Thread& t = this_thread;
  if (t.low == nullptr) {
    char* low = nullptr;
    size_t size = 0;
    // Not kept when it fails (out of memory): the next compilation tries again.
    if (measure(&low, &size)) {
      t.low = low;
      t.size = size;
    }
  }
  return t;
}

char* current_floor() {
  Thread& t = this_thread;
  return t.low != nullptr && t.size > kMargin ? t.low + kMargin : nullptr;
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

#if defined(__GNUC__)
__attribute__((noinline))
#endif
int patlink_stack_short(void) {
  char* floor = current_floor();
  if (floor == nullptr || PATLINK_HERE() >= floor) return 0;
  set_short(true);
  return 1;
}

int patlink_stack_exhausted(void) { return get_short() ? 1 : 0; }

}  // extern "C"
