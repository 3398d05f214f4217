#include "failing_alloc.h"

#include <stddef.h>
#include <stdlib.h>  // and with it __GLIBC__ where there is glibc

// The state is touched from inside the allocator, possibly before any
// constructor has run: plain variables with constant initialisers only.
// The counters are bumped atomically: test programs with threads allocate
// from several at once (arming is for one thread at a time).
namespace {

inline void bump(size_t& counter) { __atomic_add_fetch(&counter, 1, __ATOMIC_RELAXED); }
inline size_t read(const size_t& counter) { return __atomic_load_n(&counter, __ATOMIC_RELAXED); }

bool armed = false;
failing_alloc::Mode mode = failing_alloc::Mode::once;
size_t let_through = 0;  // requests still to let through while armed
size_t request_count = 0;
size_t failure_count = 0;
size_t allocated_count = 0;
size_t released_count = 0;

// Called for every allocation request; true means fail it.
bool should_fail() {
  bump(request_count);
  if (!armed) return false;
  if (let_through > 0) {
    --let_through;
    return false;
  }
  bump(failure_count);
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

size_t calls() { return read(request_count); }
size_t failures() { return read(failure_count); }

Counts counts() { return Counts{read(allocated_count), read(released_count)}; }

}  // namespace failing_alloc

// ThreadSanitizer's runtime allocates through malloc while it starts (its
// look-ups of what it intercepts), before instrumented code such as these
// wrappers may run.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define FAILING_ALLOC_TSAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define FAILING_ALLOC_TSAN 1
#endif

#if defined(__GLIBC__) && !defined(_WIN32) && !defined(FAILING_ALLOC_TSAN)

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
  if (p != nullptr) bump(allocated_count);
  return p;
}

void* calloc(size_t count, size_t size) __THROW {
  if (should_fail()) return nullptr;
  void* p = REAL(calloc)(count, size);
  if (p != nullptr) bump(allocated_count);
  return p;
}

void* realloc(void* old, size_t size) __THROW {
  if (old == nullptr) return malloc(size);
  if (size == 0) {
    // Gives the block back (and may hand out a minimal one); never failed.
    void* p = REAL(realloc)(old, 0);
    bump(released_count);
    if (p != nullptr) bump(allocated_count);
    return p;
  }
  // A failed realloc leaves the old block as it was.
  if (should_fail()) return nullptr;
  return REAL(realloc)(old, size);
}

void free(void* p) __THROW {
  if (p == nullptr) return;
  bump(released_count);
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
  const size_t before = read(request_count);
  void* volatile p = reinterpret_cast<void* (*)(size_t)>(found)(16);
  const bool arrived = read(request_count) != before;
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

#elif defined(_WIN32)

#include <string.h>
#include <windows.h>

#include "host.h"

// patlink.dll carries the engine inside it and takes its allocator from
// msvcrt.dll through its import address table. Pointing that table's
// malloc, calloc, realloc and free at the functions below catches every
// request of the library and the engine; the test program's own requests
// (its C++ runtime is linked in statically) are not seen.
namespace {

using malloc_fn = void*(__cdecl*)(size_t);
using calloc_fn = void*(__cdecl*)(size_t, size_t);
using realloc_fn = void*(__cdecl*)(void*, size_t);
using free_fn = void(__cdecl*)(void*);

malloc_fn real_malloc = nullptr;
calloc_fn real_calloc = nullptr;
realloc_fn real_realloc = nullptr;
free_fn real_free = nullptr;

void* __cdecl hooked_malloc(size_t size) {
  if (should_fail()) return nullptr;
  void* p = real_malloc(size);
  if (p != nullptr) bump(allocated_count);
  return p;
}

void* __cdecl hooked_calloc(size_t count, size_t size) {
  if (should_fail()) return nullptr;
  void* p = real_calloc(count, size);
  if (p != nullptr) bump(allocated_count);
  return p;
}

void* __cdecl hooked_realloc(void* old, size_t size) {
  if (old == nullptr) return hooked_malloc(size);
  if (size == 0) {
    // msvcrt frees the block and returns NULL; never failed.
    void* p = real_realloc(old, 0);
    bump(released_count);
    if (p != nullptr) bump(allocated_count);
    return p;
  }
  if (should_fail()) return nullptr;
  return real_realloc(old, size);
}

void __cdecl hooked_free(void* p) {
  if (p == nullptr) return;
  bump(released_count);
  real_free(p);
}

struct Hook {
  const char* name;
  void* replacement;
  void** original;
};

const char* patch_error = "not attempted";

// Rewrites the import address table entries of `module` that bind the
// named msvcrt.dll functions. Returns how many of the hooks it placed.
int patch_imports(HMODULE module, const Hook* hooks, int count) {
  char* base = reinterpret_cast<char*>(module);
  const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE) return 0;
  const IMAGE_NT_HEADERS* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  if (nt->Signature != IMAGE_NT_SIGNATURE) return 0;
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (dir.VirtualAddress == 0) return 0;

  int placed = 0;
  for (const IMAGE_IMPORT_DESCRIPTOR* d =
           reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
       d->Name != 0; ++d) {
    if (_stricmp(base + d->Name, "msvcrt.dll") != 0) continue;
    // The name table; without one the bound addresses cannot be told apart.
    if (d->OriginalFirstThunk == 0) continue;
    const IMAGE_THUNK_DATA* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
    IMAGE_THUNK_DATA* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const IMAGE_IMPORT_BY_NAME* by_name =
          reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      const char* name = reinterpret_cast<const char*>(by_name->Name);
      for (int i = 0; i < count; ++i) {
        if (strcmp(name, hooks[i].name) != 0) continue;
        void** slot = reinterpret_cast<void**>(&slots->u1.Function);
        DWORD old_protection;
        if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old_protection)) return placed;
        *hooks[i].original = *slot;
        *slot = hooks[i].replacement;
        VirtualProtect(slot, sizeof *slot, old_protection, &old_protection);
        ++placed;
      }
    }
  }
  return placed;
}

// Once, as early as the program starts, so that blocks the library hands
// out are counted from the first one on.
bool install() {
  static int state = 0;  // 0 not tried, 1 installed, -1 failed
  if (state != 0) return state > 0;
  state = -1;
  const Hook hooks[] = {
      {"malloc", reinterpret_cast<void*>(&hooked_malloc), reinterpret_cast<void**>(&real_malloc)},
      {"calloc", reinterpret_cast<void*>(&hooked_calloc), reinterpret_cast<void**>(&real_calloc)},
      {"realloc", reinterpret_cast<void*>(&hooked_realloc), reinterpret_cast<void**>(&real_realloc)},
      {"free", reinterpret_cast<void*>(&hooked_free), reinterpret_cast<void**>(&real_free)},
  };
  HMODULE module = static_cast<HMODULE>(host::open_library());
  const int placed = patch_imports(module, hooks, 4);
  if (placed == 4 && real_malloc && real_calloc && real_realloc && real_free) {
    state = 1;
    patch_error = "";
  } else if (placed == 0) {
    patch_error = "the library imports no malloc family from msvcrt.dll";
  } else {
    // Some slots already point here: put nothing back half done, but the
    // counts are no longer to be trusted.
    patch_error = "only part of the library's malloc family could be redirected";
  }
  return state > 0;
}

[[maybe_unused]] const bool installed_at_start = install();

}  // namespace

namespace failing_alloc {

bool available() { return install(); }

const char* unavailable_reason() { return available() ? "" : patch_error; }

}  // namespace failing_alloc

#else

namespace failing_alloc {

bool available() { return false; }
const char* unavailable_reason() {
#if defined(FAILING_ALLOC_TSAN)
  return "not under ThreadSanitizer, whose allocator cannot be wrapped from here";
#else
  return "no allocator interposer for this target yet (only glibc and Windows have one)";
#endif
}

}  // namespace failing_alloc

#endif
