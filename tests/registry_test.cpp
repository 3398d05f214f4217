// The handle registry through its exported names: bucket chains, repeated
// keys after a reset, the wrap of the counter, null values, and a long
// randomised run against a reference model.
#include <gtest/gtest.h>

#include <stdint.h>

#include <algorithm>
#include <deque>
#include <map>
#include <random>
#include <vector>

#include "host.h"

namespace {

// Values are never dereferenced by the registry: any bit pattern will do.
void* value(uintptr_t n) { return reinterpret_cast<void*>(n * 16); }

// Every test leaves the registry as it found it, so that the model below can
// take an unregistered key to mean an empty one.
class Registry : public ::testing::Test {
 protected:
  const Api& a = api();
  std::vector<uint32_t> taken;  // one element per entry made

  // Sets the counter so that the next key is `key`.
  void next_key(uint32_t key) { *a.entry_key = key - 1; }

  uint32_t set(void* v) {
    const uint32_t key = a.ptrreg_set(v);
    taken.push_back(key);
    return key;
  }

  void TearDown() override {
    for (uint32_t key : taken) a.ptrreg_remove(key);
  }
};

TEST_F(Registry, KeysSharingABucketSurviveEachOthersRemoval) {
  // 1, 1001 and 2001 share bucket 1 and stand in it in that order. Every
  // order of removal takes the head, the middle or the last entry at some
  // point; what is left must stay reachable, and the chain must still take
  // a new last entry.
  const uint32_t keys[3] = {1, 1001, 2001};
  std::vector<int> order = {0, 1, 2};
  do {
    SCOPED_TRACE(::testing::Message() << "removal order " << keys[order[0]] << " "
                                      << keys[order[1]] << " " << keys[order[2]]);
    for (int i = 0; i < 3; ++i) {
      next_key(keys[i]);
      ASSERT_EQ(a.ptrreg_set(value(i + 1)), keys[i]);
    }
    bool gone[3] = {false, false, false};
    for (int step = 0; step < 3; ++step) {
      const int victim = order[step];
      EXPECT_EQ(a.ptrreg_remove(keys[victim]), value(victim + 1));
      gone[victim] = true;
      for (int i = 0; i < 3; ++i)
        EXPECT_EQ(a.ptrreg_get(keys[i]), gone[i] ? nullptr : value(i + 1)) << keys[i];
      next_key(3001);
      ASSERT_EQ(a.ptrreg_set(value(9)), 3001u);
      EXPECT_EQ(a.ptrreg_get(3001), value(9));
      EXPECT_EQ(a.ptrreg_remove(3001), value(9));
    }
  } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(Registry, RemovingAnAbsentKeyChangesNothing) {
  next_key(42);
  const uint32_t key = set(value(1));
  ASSERT_EQ(key, 42u);
  for (uint32_t absent : {1042u, 43u, 0u, 0xFFFFFFFFu}) {
    EXPECT_EQ(a.ptrreg_remove(absent), nullptr) << absent;
    EXPECT_EQ(a.ptrreg_get(absent), nullptr) << absent;
  }
  EXPECT_EQ(a.ptrreg_get(key), value(1));
  EXPECT_EQ(a.ptrreg_remove(key), value(1));
  EXPECT_EQ(a.ptrreg_remove(key), nullptr) << "second removal";
  EXPECT_EQ(a.ptrreg_get(key), nullptr);
}

TEST_F(Registry, ResetRepeatsKeysOldestEntryFirst) {
  next_key(2);
  ASSERT_EQ(set(value(1)), 2u);  // the counter is away from 0 before the reset
  a.ptrreg_reset_key();
  EXPECT_EQ(*a.entry_key, 0u);
  ASSERT_EQ(set(value(2)), 1u);
  a.ptrreg_reset_key();
  ASSERT_EQ(set(value(3)), 1u);
  EXPECT_EQ(*a.entry_key, 1u);

  EXPECT_EQ(a.ptrreg_get(1), value(2)) << "the older entry is reached first";
  EXPECT_EQ(a.ptrreg_remove(1), value(2));
  EXPECT_EQ(a.ptrreg_get(1), value(3)) << "then the newer one";
  EXPECT_EQ(a.ptrreg_remove(1), value(3));
  EXPECT_EQ(a.ptrreg_get(1), nullptr);
  EXPECT_EQ(a.ptrreg_get(2), value(1));
}

TEST_F(Registry, CounterWrapsToKeyZero) {
  EXPECT_EQ(a.ptrreg_key_limit(), 0xFFFFFFFFu);
  next_key(0xFFFFFFFFu);
  ASSERT_EQ(set(value(1)), 0xFFFFFFFFu);
  EXPECT_EQ(*a.entry_key, 0xFFFFFFFFu);
  ASSERT_EQ(set(value(2)), 0u) << "after the limit comes 0, issued like any key";
  EXPECT_EQ(*a.entry_key, 0u);
  EXPECT_EQ(set(value(3)), 1u);

  EXPECT_EQ(a.ptrreg_get(0xFFFFFFFFu), value(1));
  EXPECT_EQ(a.ptrreg_get(0), value(2));
  EXPECT_EQ(a.ptrreg_get(1), value(3));
  EXPECT_EQ(a.ptrreg_remove(0), value(2));
  EXPECT_EQ(a.ptrreg_get(0), nullptr);
  EXPECT_EQ(a.ptrreg_get(0xFFFFFFFFu), value(1));
}

TEST_F(Registry, NullValuesAreEntriesLikeAnyOther) {
  next_key(500);
  ASSERT_EQ(set(nullptr), 500u);
  EXPECT_EQ(a.ptrreg_get(500), nullptr);
  // A second entry under the same key shows whether the null one is there:
  // while it is, it hides the newer one.
  next_key(500);
  ASSERT_EQ(set(value(7)), 500u);
  EXPECT_EQ(a.ptrreg_get(500), nullptr) << "the null entry is found first";
  EXPECT_EQ(a.ptrreg_remove(500), nullptr) << "and removing it gives its value";
  EXPECT_EQ(a.ptrreg_get(500), value(7)) << "the null entry is gone";
}

// A few hundred thousand operations, chosen by a seeded generator, against
// a map of key -> values in registration order. Resets and counter jumps
// make keys repeat and chains long; removals and look-ups of absent keys are
// part of the mix. The seed is fixed: a failure replays exactly.
TEST_F(Registry, AgreesWithAReferenceModel) {
  std::mt19937 rng(0x5eed1234u);
  std::map<uint32_t, std::deque<void*>> model;
  std::vector<uint32_t> keys;  // keys ever issued here, some now empty
  size_t live = 0;
  uint32_t counter = *a.entry_key;

  auto expected = [&](uint32_t key) -> void* {
    auto it = model.find(key);
    return it == model.end() || it->second.empty() ? nullptr : it->second.front();
  };
  auto any_key = [&]() -> uint32_t {
    if (keys.empty() || rng() % 8 == 0) return static_cast<uint32_t>(rng());
    return keys[rng() % keys.size()];
  };

  const int operations = 300000;
  for (int i = 0; i < operations; ++i) {
    const unsigned pick = rng() % 1000;
    if (pick < 400 && live < 3000) {
      // Values repeat, null among them.
      void* v = value(rng() % 64);
      const uint32_t key = a.ptrreg_set(v);
      ++counter;
      ASSERT_EQ(key, counter) << "operation " << i;
      ASSERT_EQ(*a.entry_key, counter) << "operation " << i;
      model[key].push_back(v);
      keys.push_back(key);
      ++live;
    } else if (pick < 700) {
      const uint32_t key = any_key();
      void* want = expected(key);
      ASSERT_EQ(a.ptrreg_remove(key), want) << "remove " << key << ", operation " << i;
      auto it = model.find(key);
      if (it != model.end() && !it->second.empty()) {
        it->second.pop_front();
        --live;
      }
    } else if (pick < 990) {
      const uint32_t key = any_key();
      ASSERT_EQ(a.ptrreg_get(key), expected(key)) << "get " << key << ", operation " << i;
    } else if (pick < 995) {
      a.ptrreg_reset_key();
      counter = 0;
      ASSERT_EQ(*a.entry_key, 0u);
    } else {
      // Jump: near the wrap, onto a bucket already in use, or anywhere.
      switch (rng() % 3) {
        case 0: counter = 0xFFFFFFFFu - rng() % 4; break;
        case 1: counter = keys.empty() ? 0 : keys[rng() % keys.size()] + 999; break;
        default: counter = static_cast<uint32_t>(rng()); break;
      }
      *a.entry_key = counter;
    }
  }

  // Empty it again, oldest first under every key; the check of every key
  // also catches an entry the model never made.
  for (auto& [key, values] : model) {
    while (!values.empty()) {
      ASSERT_EQ(a.ptrreg_remove(key), values.front()) << key;
      values.pop_front();
    }
  }
  for (uint32_t key : keys) ASSERT_EQ(a.ptrreg_get(key), nullptr) << key;
}

}  // namespace
