/* Compiled only where the engine is built with the library, with the
   engine's own headers and configuration: the library's copy of the head
   of its pattern record (engine_record.h) must match it. */
#include <stddef.h>

#include "regint.h"

#include "engine_record.h"

#define PATLINK_SAME_FIELD(field)                                                 \
  _Static_assert(offsetof(struct re_pattern_buffer, field) ==                     \
                         offsetof(patlink_pattern_head, field) &&                 \
                     sizeof(((struct re_pattern_buffer*)0)->field) ==             \
                         sizeof(((patlink_pattern_head*)0)->field),               \
                 "the engine's pattern record moved: " #field)
PATLINK_SAME_FIELD(num_mem);
PATLINK_SAME_FIELD(enc);
