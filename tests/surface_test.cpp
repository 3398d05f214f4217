// What a host sees when it loads the library: versions, which names are
// there and which are not, and one compile-and-search round trip.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "host.h"

TEST(Surface, VersionsNeedNoEarlierCall) {
  EXPECT_STREQ(api().patlink_version(), host::version().c_str());
  const char* v = api().oniguruma_version();
  EXPECT_STREQ(v, api().onig_version());
  // Both sides are const char*, so this compares addresses, whereas the STREQ checks above compare
  // text.
  EXPECT_EQ(v, api().oniguruma_version()) << "the same engine buffer each time";
  // The engine the library was built with: the header the tests compile
  // against is that engine's own.
  const std::string built = std::to_string(ONIGURUMA_VERSION_MAJOR) + "." +
                            std::to_string(ONIGURUMA_VERSION_MINOR) + "." +
                            std::to_string(ONIGURUMA_VERSION_TEENY);
  // With a std::string on one side, this compares characters, not pointers.
  EXPECT_EQ(v, built);
}

TEST(Surface, PrivateNamesAreNotExported) {
  for (const char* name : {"int2encoding", "name_callback", "registry",
                           "ptrreg_get_entry", "ptrreg_initialize_entry"}) {
    EXPECT_EQ(host::find(name), nullptr) << name;
  }
}

TEST(Surface, EngineNamesAreReachable) {
  // The list mixes functions with data objects such as OnigSyntaxRuby; only the lookup is tested,
  // and nothing found is called or read.
  for (const char* name :
       {"onig_new", "onig_search", "onig_region_clear", "onig_set_default_syntax",
        "onig_free", "onig_version", "onig_error_code_to_str", "onigenc_str_bytelen_null",
        "OnigSyntaxRuby", "OnigSyntaxASIS", "OnigEncodingUTF8", "OnigEncodingGB18030",
        "OnigDefaultSyntax"}) {
    EXPECT_NE(host::find(name), nullptr) << name;
  }
}

TEST(Surface, TypicalRoad) {
  const Api& a = api();
  char error[PATLINK_ERROR_BUFFER_SIZE];
  patlink_pattern* p = a.patlink_new("(?<word>b+)c", 0, 17, 9, error);
  // The fatal form stops here on a null pattern, since every later step uses p, and prints the
  // compile message.
  ASSERT_NE(p, nullptr) << error;
  const uint32_t handle = a.patlink_register(p);
  ASSERT_NE(handle, 0u);
  patlink_region* region = a.patlink_region_new();
  // The result is where the match starts: "bbc" begins at offset 1 of "abbc".
  EXPECT_EQ(a.patlink_search(p, "abbc", 0, region), 1);
  // Two registers are the whole match and the one group; fatal because index 1 is read next.
  ASSERT_EQ(region->num_regs, 2);
  EXPECT_EQ(region->beg[1], 1);
  // The end is exclusive: "bb" fills offsets 1 and 2.
  EXPECT_EQ(region->end[1], 3);
  ASSERT_EQ(a.patlink_number_of_names(p), 1);
  patlink_name* names = a.patlink_named_group_numbers(p, 0);
  ASSERT_NE(names, nullptr);
  EXPECT_STREQ(names[0].name, "word");
  a.patlink_named_group_number_free(names);
  a.patlink_region_free(region, 1);
  // The pattern is given up through its handle, which must then look up as null.
  a.patlink_release(handle);
  EXPECT_EQ(a.ptrreg_get(handle), nullptr);
}
