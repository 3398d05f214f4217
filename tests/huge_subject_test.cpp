// Subjects around INT_MAX bytes. The engine's offsets are ints, so a longer
// subject is refused before the engine sees it; one of exactly INT_MAX
// bytes is searched to its end.
//
// The subjects are 2 GiB and more of address space but need 2 MiB of
// memory: one small file, two chunks long, mapped read-only again and again
// over a region reserved with MAP_NORESERVE. Where that cannot be mapped
// (Windows, a 32-bit process without the room), the tests skip and say so.
#include <limits.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "support.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#define HUGE_SUBJECTS 1
#else
#define HUGE_SUBJECTS 0
#endif

namespace {

using support::Pattern;
using support::Region;

#if HUGE_SUBJECTS

// `length` bytes of 'a' ending in `tail`, then the terminator (ASCII-range
// content: a subject in any single-byte-unit encoding).
class HugeSubject {
 public:
  static constexpr size_t kChunk = size_t(1) << 20;

  HugeSubject(uint64_t length, const std::string& tail) {
    if (length + 1 > SIZE_MAX - kChunk) {
      why_ = "a subject this long does not fit this process's address space";
      return;
    }
    const size_t total = static_cast<size_t>(length) + 1;
    chunks_ = (total + kChunk - 1) / kChunk;
    if (chunks_ < 2) {
      why_ = "not a huge subject";
      return;
    }
    // The file: one chunk of 'a' for all but the subject's last two
    // chunks, then those two, which end in the tail and the terminator.
    const size_t end = kChunk + (static_cast<size_t>(length) - (chunks_ - 1) * kChunk);
    if (tail.size() > end) {
      why_ = "the tail does not fit the last chunks";
      return;
    }
    fd_ = memfd_create("patlink-subject", 0);
    if (fd_ < 0 || ftruncate(fd_, static_cast<off_t>(3 * kChunk)) != 0) {
      why_ = "no memory file";
      return;
    }
    std::string content(3 * kChunk, 'a');
    memcpy(&content[kChunk + end - tail.size()], tail.data(), tail.size());
    memset(&content[kChunk + end], 0, 2 * kChunk - end);
    if (pwrite(fd_, content.data(), content.size(), 0) != static_cast<ssize_t>(content.size())) {
      why_ = "cannot write the memory file";
      return;
    }
    void* base = mmap(nullptr, chunks_ * kChunk, PROT_NONE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base == MAP_FAILED) {
      why_ = "cannot reserve " + std::to_string(chunks_) + " MiB of address space";
      return;
    }
    base_ = static_cast<char*>(base);
    for (size_t i = 0; i < chunks_; ++i) {
      const size_t from_end = chunks_ - i;  // 2: second to last, 1: last
      const off_t offset = static_cast<off_t>(from_end > 2 ? 0 : (3 - from_end) * kChunk);
      if (mmap(base_ + i * kChunk, kChunk, PROT_READ, MAP_SHARED | MAP_FIXED, fd_, offset) ==
          MAP_FAILED) {
        why_ = "cannot map the subject's chunks";
        return;
      }
    }
    ok_ = true;
  }
  ~HugeSubject() {
    if (base_ != nullptr) munmap(base_, chunks_ * kChunk);
    if (fd_ >= 0) close(fd_);
  }
  HugeSubject(const HugeSubject&) = delete;
  HugeSubject& operator=(const HugeSubject&) = delete;

  bool ok() const { return ok_; }
  const std::string& why() const { return why_; }
  const char* data() const { return base_; }

 private:
  bool ok_ = false;
  std::string why_;
  int fd_ = -1;
  char* base_ = nullptr;
  size_t chunks_ = 0;
};

#define REQUIRE_SUBJECT(s)                                            \
  do {                                                                \
    if (!(s).ok()) GTEST_SKIP() << "cannot map the subject: " << (s).why(); \
  } while (0)

constexpr int kMax = INT_MAX;

// Exactly INT_MAX bytes: every offset, the end's included, is an int.
TEST(HugeSubject, IntMaxBytesAreSearchedToTheEnd) {
  HugeSubject s(static_cast<uint64_t>(kMax), "xb");
  REQUIRE_SUBJECT(s);
  for (int32_t code : {0, 17}) {
    SCOPED_TRACE(support::row(code).name);
    Pattern p("(b)", 0, code);
    ASSERT_TRUE(p) << p.error();
    Region r;
    // The engine walks all of it once (seconds); the rest start near the
    // end or are anchored.
    const int from = code == 17 ? 0 : kMax - 1;
    EXPECT_EQ(api().patlink_search(p.get(), s.data(), from, r.get()), kMax - 1);
    ASSERT_EQ(r->num_regs, 2);
    EXPECT_EQ(r->beg[0], kMax - 1);
    EXPECT_EQ(r->end[0], kMax);
    EXPECT_EQ(r->beg[1], kMax - 1);
    EXPECT_EQ(r->end[1], kMax);
    EXPECT_EQ(api().patlink_search(p.get(), s.data(), kMax, r.get()), -1);

    Pattern end("\\z", 0, code);
    ASSERT_TRUE(end) << end.error();
    EXPECT_EQ(api().patlink_search(end.get(), s.data(), 0, r.get()), kMax);
    EXPECT_EQ(r->beg[0], kMax);
    EXPECT_EQ(api().patlink_search(end.get(), s.data(), kMax, nullptr), kMax);

    Pattern ahead("xb\\z|a(?=xb\\z)", 0, code);
    ASSERT_TRUE(ahead) << ahead.error();
    EXPECT_EQ(api().patlink_search(ahead.get(), s.data(), kMax - 1000, r.get()), kMax - 3);
    EXPECT_EQ(r->end[0], kMax - 2);

    // Near the start, where a 32-bit engine handed a longer subject lost
    // its matches.
    Pattern early("(?<=\\Aaaaaa)a", 0, code);
    ASSERT_TRUE(early) << early.error();
    EXPECT_EQ(api().patlink_search(early.get(), s.data(), 0, r.get()), 5);
    EXPECT_EQ(r->end[0], 6);
  }
}

// One byte more and the engine is not asked: -30, and the region is left
// as after a mismatch.
TEST(HugeSubject, LongerThanIntMaxIsRefused) {
  std::vector<uint64_t> lengths = {static_cast<uint64_t>(kMax) + 1};
  // Where offsets would wrap to small, plausible values.
  if (sizeof(void*) == 8) lengths.push_back((uint64_t(1) << 32) + 10);
  for (uint64_t length : lengths) {
    SCOPED_TRACE(length);
    HugeSubject s(length, "b");
    REQUIRE_SUBJECT(s);
    Pattern p("(a)(b)", 0, 17);
    ASSERT_TRUE(p) << p.error();
    Region r;
    ASSERT_EQ(api().patlink_search(p.get(), "ab", 0, r.get()), 0);
    for (int start : {0, 5, kMax - 1, kMax, -1}) {
      EXPECT_EQ(api().patlink_search(p.get(), s.data(), start, r.get()), PATLINK_INVALID_ARGUMENT)
          << "from " << start;
      ASSERT_EQ(r->num_regs, 3);
      for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r->beg[i], -1);
        EXPECT_EQ(r->end[i], -1);
      }
    }
    EXPECT_EQ(api().patlink_search(p.get(), s.data(), 0, nullptr), PATLINK_INVALID_ARGUMENT);
    // Nor made into a subject object.
    EXPECT_EQ(api().patlink_subject_new(s.data(), -1, 17), nullptr);
    Pattern end("\\z", 0, 0);
    ASSERT_TRUE(end) << end.error();
    EXPECT_EQ(api().patlink_search(end.get(), s.data(), 0, r.get()), PATLINK_INVALID_ARGUMENT);
  }
}

#else

TEST(HugeSubject, NotOnThisTarget) {
  GTEST_SKIP() << "subjects past 2 GiB are made here with Linux's mappings (one memory file "
                  "mapped over a MAP_NORESERVE reservation); this target has no such form of "
                  "the test";
}

#endif

}  // namespace
