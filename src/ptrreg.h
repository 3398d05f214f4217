// The handle registry: a process-wide table that issues unsigned 32-bit
// keys for pointers and maps the keys back.
//
// Its operations and its counter entry_key are exported (declared in
// patlink.h); what is here is the module's own shape, shared with the tests
// that check it.
//
// No locks and no atomics: the bucket table and the counter are unguarded,
// and hosts make their registry and handle calls one at a time (patlink.h,
// Threads).
#ifndef PATLINK_PTRREG_H
#define PATLINK_PTRREG_H

#include <stdint.h>

#include "patlink.h"

// Keys share a bucket when they agree modulo this; with consecutive keys,
// n live entries make chains of about n / PTRREG_BUCKETS.
#define PTRREG_BUCKETS 1000

// One allocation per registered pointer, in its key's chain, oldest first.
struct ptrreg_entry {
  uint32_t key;
  void* value;  // never dereferenced, never owned
  struct ptrreg_entry* prev;
  struct ptrreg_entry* next;
};

#endif
