/*
 * Maps 32-bit keys to pointers through a fixed array of doubly linked chains. Registration appends
 * an entry under the next counter value, and lookup and removal share one chain walk. Removal
 * frees the entry but hands its pointer back.
 */
#include "ptrreg.h"

#include <stdlib.h>

namespace {

ptrreg_entry* registry[PTRREG_BUCKETS];

ptrreg_entry** ptrreg_bucket(uint32_t key) { return &registry[key % PTRREG_BUCKETS]; }

// Keys 7 and 1007 both land in bucket 7, so the full key is compared. When a key repeats after a
// reset or wrap, the older live entry is found first.
ptrreg_entry* ptrreg_get_entry(uint32_t key) {
  ptrreg_entry* e = *ptrreg_bucket(key);
  while (e != nullptr && e->key != key) e = e->next;
  return e;
}

void ptrreg_initialize_entry(ptrreg_entry* e) {
  e->key = 0;
  e->value = nullptr;
  e->prev = nullptr;
  e->next = nullptr;
}

}  // namespace

extern "C" {

PATLINK_API uint32_t entry_key = 0;

PATLINK_API uint32_t PATLINK_CALL ptrreg_set(void* value) {
  // The key is taken before anything can fail: a failed registration skips
  // its key rather than handing it out again.
  const uint32_t key = ++entry_key;
  ptrreg_entry** head = ptrreg_bucket(key);
  ptrreg_entry* last = *head;
  while (last != nullptr && last->next != nullptr) last = last->next;

  ptrreg_entry* e = static_cast<ptrreg_entry*>(malloc(sizeof *e));
  if (e == nullptr) return 0;
  ptrreg_initialize_entry(e);
  e->key = key;
  e->value = value;
  if (last != nullptr) {
    last->next = e;
    e->prev = last;
  } else {
    *head = e;
  }
  return key;
}

PATLINK_API void* PATLINK_CALL ptrreg_get(uint32_t key) {
  ptrreg_entry* e = ptrreg_get_entry(key);
  return e != nullptr ? e->value : nullptr;
}

PATLINK_API void* PATLINK_CALL ptrreg_remove(uint32_t key) {
  ptrreg_entry* e = ptrreg_get_entry(key);
  if (e == nullptr) return nullptr;
  void* value = e->value;
  // Without a predecessor the entry heads its chain, so the bucket slot must move on.
  if (e->prev != nullptr)
    e->prev->next = e->next;
  else
    *ptrreg_bucket(key) = e->next;
  if (e->next != nullptr) e->next->prev = e->prev;
  ptrreg_initialize_entry(e);
  free(e);
  return value;
}

PATLINK_API uint32_t PATLINK_CALL ptrreg_key_limit(void) { return 0xFFFFFFFFu; }

// Live entries stay registered; the next key issued is 1.
PATLINK_API void PATLINK_CALL ptrreg_reset_key(void) { entry_key = 0; }

}  // extern "C"
