// Readable pages between two inaccessible ones, so that a string can be
// placed with its last byte (the terminator's last byte) right before an
// inaccessible page, or its first byte right after one: any read past the
// terminator, or before the first byte, faults at once.
#ifndef PATLINK_TESTS_GUARDED_H
#define PATLINK_TESTS_GUARDED_H

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

class GuardedPages {
 public:
  explicit GuardedPages(size_t readable_pages = 1) {
#if defined(_WIN32)
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    page_ = info.dwPageSize;
#else
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
#endif
    size_ = page_ * readable_pages;
    const size_t total = size_ + 2 * page_;
#if defined(_WIN32)
    base_ = static_cast<char*>(
        VirtualAlloc(nullptr, total, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD old;
    if (base_ == nullptr || !VirtualProtect(base_, page_, PAGE_NOACCESS, &old) ||
        !VirtualProtect(base_ + page_ + size_, page_, PAGE_NOACCESS, &old))
      fail();
#else
    void* p = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) fail();
    base_ = static_cast<char*>(p);
    if (mprotect(base_, page_, PROT_NONE) != 0 ||
        mprotect(base_ + page_ + size_, page_, PROT_NONE) != 0)
      fail();
#endif
  }

  ~GuardedPages() {
#if defined(_WIN32)
    VirtualFree(base_, 0, MEM_RELEASE);
#else
    munmap(base_, size_ + 2 * page_);
#endif
  }

  GuardedPages(const GuardedPages&) = delete;
  GuardedPages& operator=(const GuardedPages&) = delete;

  // Copies `bytes` so that its last byte is the last readable one.
  const char* at_end(const std::string& bytes) {
    if (bytes.size() > size_) fail();
    char* p = base_ + page_ + size_ - bytes.size();
    memcpy(p, bytes.data(), bytes.size());
    return p;
  }

  // Copies `bytes` so that its first byte is the first readable one.
  const char* at_start(const std::string& bytes) {
    if (bytes.size() > size_) fail();
    char* p = base_ + page_;
    memcpy(p, bytes.data(), bytes.size());
    return p;
  }

  // The first readable byte; capacity() of them follow.
  uint8_t* first_readable() { return reinterpret_cast<uint8_t*>(base_ + page_); }

  // An address in the inaccessible page before the readable ones.
  const char* inaccessible() const { return base_; }

  size_t capacity() const { return size_; }

 private:
  [[noreturn]] static void fail() {
    fprintf(stderr, "cannot set up guarded pages\n");
    abort();
  }

  size_t page_ = 0;
  size_t size_ = 0;
  char* base_ = nullptr;
};

#endif
