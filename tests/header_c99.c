/* The public header as a strict C99 compiler sees it: it must compile
 * without a single warning, twice included, and give the records the
 * layouts hosts are told to read (offsets for the build's pointer width). */
#include "patlink.h"
#include "patlink.h"

#include <stddef.h>

/* C99 has no static assertion; a negative array size stops the build. */
#define LAYOUT_CHECK(name, cond) typedef char layout_##name[(cond) ? 1 : -1]

#define P (sizeof(void*))

LAYOUT_CHECK(region_size, sizeof(patlink_region) == (P == 8 ? 32 : 20));
LAYOUT_CHECK(region_allocated, offsetof(patlink_region, allocated) == 0);
LAYOUT_CHECK(region_num_regs, offsetof(patlink_region, num_regs) == 4);
LAYOUT_CHECK(region_beg, offsetof(patlink_region, beg) == 8);
LAYOUT_CHECK(region_end, offsetof(patlink_region, end) == 8 + P);
LAYOUT_CHECK(region_history, offsetof(patlink_region, history_root) == 8 + 2 * P);

LAYOUT_CHECK(name_size, sizeof(patlink_name) == 3 * P);
LAYOUT_CHECK(name_count, offsetof(patlink_name, count) == 0);
LAYOUT_CHECK(name_numbers, offsetof(patlink_name, numbers) == P);
LAYOUT_CHECK(name_name, offsetof(patlink_name, name) == 2 * P);

LAYOUT_CHECK(error_buffer, PATLINK_ERROR_BUFFER_SIZE == 90);
