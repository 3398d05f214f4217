/* A program linked against patlink that uses what the library exports
 * besides its functions: it reads the registry's counter entry_key
 * straight from the library's data (in an executable that usually means a
 * copy relocation: the counter then lives in the program, and the library
 * must use that copy), and it calls the engine's own functions through the
 * library with engine objects it names itself (&OnigEncodingUTF8,
 * &OnigSyntaxRuby), which may be the program's copies too. Exits 0 when
 * every answer is the expected one. */
#include <patlink.h>
#include <oniguruma.h>

#include <stdio.h>
#include <string.h>

static int failures = 0;

static void expect(int ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "consumer-engine: unexpected %s\n", what);
    ++failures;
  }
}

int main(void) {
  char error[PATLINK_ERROR_BUFFER_SIZE];
  patlink_pattern* pattern;
  uint32_t before, handle, key;
  int value = 0;
  OnigRegex reg;
  OnigRegion* region;
  OnigErrorInfo info;
  const UChar* text = (const UChar*)"(?<year>\\d{4})-(?<month>\\d\\d)";
  const UChar* subject = (const UChar*)"released on 2026-12-22";
  const UChar* subject_end = subject + strlen((const char*)subject);
  int r;

  /* The counter moves with every key the library issues. */
  before = entry_key;
  pattern = patlink_new("a", 0, 17, 9, error);
  if (pattern == NULL) {
    fprintf(stderr, "consumer-engine: patlink_new: %s\n", error);
    return 1;
  }
  handle = patlink_register(pattern);
  expect(handle != 0 && entry_key == before + 1 && handle == entry_key, "entry_key after registering");
  key = ptrreg_set(&value);
  expect(entry_key == before + 2 && key == entry_key, "entry_key after ptrreg_set");
  expect(ptrreg_remove(key) == &value, "the registry's entry");
  patlink_release(handle);
  ptrreg_reset_key();
  expect(entry_key == 0, "entry_key after the reset");

  /* The engine's functions, with the program's own view of its objects. */
  r = onig_new(&reg, text, text + strlen((const char*)text), ONIG_OPTION_NONE,
               &OnigEncodingUTF8, &OnigSyntaxRuby, &info);
  expect(r == ONIG_NORMAL, "onig_new's result");
  if (r != ONIG_NORMAL) return 1;
  expect(onig_number_of_names(reg) == 2, "the name count");
  region = onig_region_new();
  r = onig_search(reg, subject, subject_end, subject, subject_end, region, ONIG_OPTION_NONE);
  expect(r == 12, "the match offset");
  expect(region->num_regs == 3, "the region size");
  if (region->num_regs == 3)
    expect(region->beg[1] == 12 && region->end[1] == 16 && region->beg[2] == 17 && region->end[2] == 19,
           "the group offsets");
  onig_region_free(region, 1);
  onig_free(reg);

  printf("consumer-engine: entry_key followed, onig_new with the program's objects %s\n",
         failures == 0 ? "as expected" : "FAILED");
  return failures == 0 ? 0 : 1;
}
