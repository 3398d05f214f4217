/* A program that links patlink the ordinary way, through its installed
 * header and library: compiles, searches, reads the named group, releases.
 * Exits 0 when every answer is the expected one. */
#include <patlink.h>

#include <stdio.h>
#include <string.h>

/* Failed checks add up here instead of ending the run, so one run reports each mismatch it reaches
   and main derives its exit status from the total. */
static int failures = 0;

static void expect(int ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "consumer: unexpected %s\n", what);
    ++failures;
  }
}

int main(void) {
  char error[PATLINK_ERROR_BUFFER_SIZE];
  patlink_pattern* pattern;
  patlink_region* region;
  patlink_name* names;
  int at;

  pattern = patlink_new("(?<run>b+)c", 0, 17, 9, error);
  if (pattern == NULL) {
    fprintf(stderr, "consumer: patlink_new: %s\n", error);
    return 1;
  }
  region = patlink_region_new();
  expect(region != NULL, "region");
  if (region == NULL) return 1;

  /* In "aabbbc" the b's fill bytes 2 to 4 and the c is byte 5, so the match starts at 2 and group
     1 is 2 to 5, end exclusive. */
  at = patlink_search(pattern, "aabbbc", 0, region);
  expect(at == 2, "match offset");
  expect(region->num_regs == 2, "region size");
  /* Slot 0 is the whole match and slot 1 the named group; the size check keeps index 1 from being
     read when the region is smaller. */
  if (region->num_regs == 2)
    expect(region->beg[1] == 2 && region->end[1] == 5, "group offsets");

  expect(patlink_number_of_names(pattern) == 1, "name count");
  names = patlink_named_group_numbers(pattern, 0);
  expect(names != NULL, "name records");
  if (names != NULL) {
    expect(names[0].count == 1 && names[0].numbers[0] == 1, "group numbers");
    expect(strcmp(names[0].name, "run") == 0, "name");
    patlink_named_group_number_free(names);
  }

  patlink_region_free(region, 1);
  patlink_free(pattern);

  {
    /* Builds the version from the header's macros, so a header and library of different versions
       show up as a mismatch. */
    char version[32];
    snprintf(version, sizeof version, "%d.%d.%d", PATLINK_VERSION_MAJOR, PATLINK_VERSION_MINOR,
             PATLINK_VERSION_PATCH);
    expect(strcmp(patlink_version(), version) == 0, "version");
  }
  printf("consumer: patlink %s on Oniguruma %s, match at %d, %s\n",
         patlink_version(), oniguruma_version(), at,
         failures == 0 ? "all as expected" : "FAILED");
  return failures == 0 ? 0 : 1;
}
