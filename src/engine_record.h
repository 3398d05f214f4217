/* The head of the engine's pattern record, as far as the two fields every
   search reads: the capture count and the encoding. The library reads them
   from here rather than call for them, where the engine is built with it;
   engine_record.c holds this copy to the engine's own definition, field by
   field, wherever that is compiled. C and C++ alike. */
#ifndef PATLINK_ENGINE_RECORD_H
#define PATLINK_ENGINE_RECORD_H

#include <oniguruma.h>

typedef struct {
  void* ops;
#if defined(__GNUC__) && !defined(ONIG_DISABLE_DIRECT_THREADING)
  void* ocs; /* the threaded code the engine keeps where the compiler can */
#endif
  void* ops_curr;
  unsigned int ops_used;
  unsigned int ops_alloc;
  unsigned char* string_pool;
  unsigned char* string_pool_end;
  int num_mem; /* captures */
  int num_repeat;
  int num_empty_check;
  int num_call;
  unsigned int capture_history;
  unsigned int push_mem_start;
  unsigned int push_mem_end;
  int stack_pop_level;
  int repeat_range_alloc;
  void* repeat_range;
  OnigEncoding enc;
} patlink_pattern_head;

#endif
