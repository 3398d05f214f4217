// Compiled patterns under registry handles: what registering, unregistering
// and releasing do to the pattern and to the entry.
#include <gtest/gtest.h>

#include "failing_alloc.h"
#include "host.h"

namespace {

class Handles : public ::testing::Test {
 protected:
  // The engine's one-time set-up allocates for good on the first
  // compilation; it must not land inside a count below.
  static void SetUpTestSuite() {
    char error[PATLINK_ERROR_BUFFER_SIZE];
    api().patlink_free(api().patlink_new("ab", 0, 17, 9, error));
  }

  const Api& a = api();
  char error[PATLINK_ERROR_BUFFER_SIZE];

  patlink_pattern* compile(const char* pattern) {
    patlink_pattern* p = a.patlink_new(pattern, 0, 17, 9, error);
    EXPECT_NE(p, nullptr) << error;
    return p;
  }

  // Whether the pattern still works: it finds its match in a subject.
  bool usable(patlink_pattern* p) { return a.patlink_search(p, "xxab", 0, nullptr) == 2; }
};

TEST_F(Handles, ReleaseRemovesTheEntryAndFreesThePattern) {
  const failing_alloc::Counts before = failing_alloc::counts();
  patlink_pattern* p = compile("ab");
  const uint32_t h = a.patlink_register(p);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(a.ptrreg_get(h), p);
  a.patlink_release(h);
  EXPECT_EQ(a.ptrreg_get(h), nullptr);
  EXPECT_EQ(a.patlink_unregister(h), nullptr);
  if (failing_alloc::available())
    EXPECT_EQ(failing_alloc::outstanding(before, failing_alloc::counts()), 0)
        << "the pattern and the entry are both released";
}

TEST_F(Handles, UnregisterHandsThePatternBackUnfreed) {
  patlink_pattern* p = compile("ab");
  const uint32_t h = a.patlink_register(p);
  EXPECT_EQ(a.patlink_unregister(h), p);
  EXPECT_TRUE(usable(p));
  EXPECT_EQ(a.patlink_unregister(h), nullptr) << "second unregister";
  EXPECT_EQ(a.ptrreg_get(h), nullptr);
  a.patlink_release(h);  // nothing registered: no effect
  EXPECT_TRUE(usable(p));
  a.patlink_free(p);
}

TEST_F(Handles, ReleaseAfterResetTakesTheOlderPatternFirst) {
  patlink_pattern* older = compile("ab");
  patlink_pattern* newer = compile("ab");
  a.patlink_reset_id();
  ASSERT_EQ(a.patlink_register(older), 1u);
  const failing_alloc::Counts before = failing_alloc::counts();
  a.patlink_reset_id();
  ASSERT_EQ(a.patlink_register(newer), 1u) << "1 again, while the older is registered";

  a.patlink_release(1);
  EXPECT_EQ(a.ptrreg_get(1), newer);
  EXPECT_TRUE(usable(newer));
  if (failing_alloc::available())
    EXPECT_LT(failing_alloc::outstanding(before, failing_alloc::counts()), 0)
        << "the older pattern is freed";
  EXPECT_EQ(a.patlink_unregister(1), newer);
  EXPECT_EQ(a.ptrreg_get(1), nullptr);
  a.patlink_free(newer);
}

TEST_F(Handles, NullPatternIsRegisteredAndReleasedHarmlessly) {
  const uint32_t h = a.patlink_register(nullptr);
  ASSERT_NE(h, 0u);
  // A second entry under the same handle shows when the null one is gone.
  patlink_pattern* p = compile("ab");
  *a.entry_key = h - 1;
  ASSERT_EQ(a.patlink_register(p), h);
  EXPECT_EQ(a.ptrreg_get(h), nullptr) << "the null entry comes first";
  a.patlink_release(h);  // removes it and frees nothing
  EXPECT_EQ(a.ptrreg_get(h), p);
  EXPECT_EQ(a.patlink_unregister(h), p);
  EXPECT_TRUE(usable(p));
  a.patlink_free(p);
}

TEST_F(Handles, PatternRegisteredTwiceHasTwoHandles) {
  patlink_pattern* p = compile("ab");
  const uint32_t h1 = a.patlink_register(p);
  const uint32_t h2 = a.patlink_register(p);
  EXPECT_EQ(h2, h1 + 1);
  EXPECT_EQ(a.patlink_unregister(h1), p);
  EXPECT_EQ(a.ptrreg_get(h2), p);
  a.patlink_release(h2);
  EXPECT_EQ(a.ptrreg_get(h2), nullptr);
}

TEST_F(Handles, HandlesShareTheRegistryCounter) {
  EXPECT_EQ(a.patlink_id_limit(), 0xFFFFFFFFu);
  EXPECT_EQ(static_cast<int32_t>(a.patlink_id_limit()), -1);
  EXPECT_EQ(a.patlink_id_limit(), a.ptrreg_key_limit());
  int raw;
  const uint32_t k = a.ptrreg_set(&raw);
  patlink_pattern* p = compile("ab");
  EXPECT_EQ(a.patlink_register(p), k + 1);
  EXPECT_EQ(*a.entry_key, k + 1);
  a.patlink_release(k + 1);
  EXPECT_EQ(a.ptrreg_remove(k), &raw);
}

}  // namespace
