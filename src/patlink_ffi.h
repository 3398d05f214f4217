/* patlink for foreign-function interfaces: the declarations of patlink.h as
 * plain C, with no preprocessor lines and no attributes, so that an FFI
 * parser takes the file as it is (LuaJIT: ffi.cdef(file contents); Python
 * cffi: ffi.cdef(file contents), then ffi.dlopen("libpatlink.so.3")).
 *
 * Every function is cdecl. The fixed-width types (int32_t, uint32_t) are
 * the ones the parsers know without <stdint.h>. What each call does, and
 * what it gives for a NULL argument, is documented in patlink.h; the two
 * files declare the same names with the same types.
 *
 * The one exported variable is not declared here, because not every FFI
 * parser takes variables (koffi refuses `extern uint32_t entry_key;`).
 * A host whose FFI has them adds that line itself: the registry's key
 * counter, uint32_t, read to tell handle 0 issued after a wrap from a
 * failed registration.
 */

typedef struct patlink_pattern patlink_pattern;
typedef struct patlink_subject patlink_subject;

typedef struct patlink_region {
  int   allocated;
  int   num_regs;
  int*  beg;
  int*  end;
  void* history_root;
} patlink_region;

typedef struct patlink_name {
  int32_t  count;
  int32_t* numbers;
  char*    name;
} patlink_name;

/* Encoding codes (12 is a second code for ISO-8859-11; 27 has none). */
enum {
  PATLINK_ENC_ASCII = 0,
  PATLINK_ENC_ISO_8859_1 = 1,
  PATLINK_ENC_ISO_8859_2 = 2,
  PATLINK_ENC_ISO_8859_3 = 3,
  PATLINK_ENC_ISO_8859_4 = 4,
  PATLINK_ENC_ISO_8859_5 = 5,
  PATLINK_ENC_ISO_8859_6 = 6,
  PATLINK_ENC_ISO_8859_7 = 7,
  PATLINK_ENC_ISO_8859_8 = 8,
  PATLINK_ENC_ISO_8859_9 = 9,
  PATLINK_ENC_ISO_8859_10 = 10,
  PATLINK_ENC_ISO_8859_11 = 11,
  PATLINK_ENC_ISO_8859_13 = 13,
  PATLINK_ENC_ISO_8859_14 = 14,
  PATLINK_ENC_ISO_8859_15 = 15,
  PATLINK_ENC_ISO_8859_16 = 16,
  PATLINK_ENC_UTF8 = 17,
  PATLINK_ENC_UTF16_BE = 18,
  PATLINK_ENC_UTF16_LE = 19,
  PATLINK_ENC_UTF32_BE = 20,
  PATLINK_ENC_UTF32_LE = 21,
  PATLINK_ENC_EUC_JP = 22,
  PATLINK_ENC_EUC_TW = 23,
  PATLINK_ENC_EUC_KR = 24,
  PATLINK_ENC_EUC_CN = 25,
  PATLINK_ENC_SJIS = 26,
  PATLINK_ENC_KOI8_R = 28,
  PATLINK_ENC_CP1251 = 29,
  PATLINK_ENC_BIG5 = 30,
  PATLINK_ENC_GB18030 = 31
};

/* Syntax codes (10 and above: the engine's default syntax at the call). */
enum {
  PATLINK_SYNTAX_ASIS = 0,
  PATLINK_SYNTAX_POSIX_BASIC = 1,
  PATLINK_SYNTAX_POSIX_EXTENDED = 2,
  PATLINK_SYNTAX_EMACS = 3,
  PATLINK_SYNTAX_GREP = 4,
  PATLINK_SYNTAX_GNU_REGEX = 5,
  PATLINK_SYNTAX_JAVA = 6,
  PATLINK_SYNTAX_PERL = 7,
  PATLINK_SYNTAX_PERL_NG = 8,
  PATLINK_SYNTAX_RUBY = 9,
  PATLINK_SYNTAX_DEFAULT = 10
};

/* The engine's option bits (its ONIG_OPTION_* of the same names) that
 * patlink_new() takes: all but POSIX_REGION (0x800), which it refuses. */
enum {
  PATLINK_OPTION_NONE = 0x0,
  PATLINK_OPTION_IGNORECASE = 0x1,
  PATLINK_OPTION_EXTEND = 0x2,
  PATLINK_OPTION_MULTILINE = 0x4,
  PATLINK_OPTION_SINGLELINE = 0x8,
  PATLINK_OPTION_FIND_LONGEST = 0x10,
  PATLINK_OPTION_FIND_NOT_EMPTY = 0x20,
  PATLINK_OPTION_NEGATE_SINGLELINE = 0x40,
  PATLINK_OPTION_DONT_CAPTURE_GROUP = 0x80,
  PATLINK_OPTION_CAPTURE_GROUP = 0x100,
  PATLINK_OPTION_NOTBOL = 0x200,
  PATLINK_OPTION_NOTEOL = 0x400,
  PATLINK_OPTION_CHECK_VALIDITY_OF_STRING = 0x1000,
  PATLINK_OPTION_IGNORECASE_IS_ASCII = 0x8000,
  PATLINK_OPTION_WORD_IS_ASCII = 0x10000,
  PATLINK_OPTION_DIGIT_IS_ASCII = 0x20000,
  PATLINK_OPTION_SPACE_IS_ASCII = 0x40000,
  PATLINK_OPTION_POSIX_IS_ASCII = 0x80000,
  PATLINK_OPTION_TEXT_SEGMENT_EXTENDED_GRAPHEME_CLUSTER = 0x100000,
  PATLINK_OPTION_TEXT_SEGMENT_WORD = 0x200000,
  PATLINK_OPTION_NOT_BEGIN_STRING = 0x400000,
  PATLINK_OPTION_NOT_END_STRING = 0x800000,
  PATLINK_OPTION_NOT_BEGIN_POSITION = 0x1000000,
  PATLINK_OPTION_CALLBACK_EACH_MATCH = 0x2000000
};

/* Result codes the library produces itself (the engine's own codes), and
 * the error buffer's size. */
enum {
  PATLINK_MISMATCH = -1,
  PATLINK_OUT_OF_MEMORY = -5,
  PATLINK_INVALID_ARGUMENT = -30,
  PATLINK_INVALID_STRING = -400,
  PATLINK_ERROR_BUFFER_SIZE = 90
};

patlink_pattern* patlink_new(const char* pattern, uint32_t options, int32_t encoding_code,
                             int32_t syntax_code, char* error_buffer);
int patlink_search(patlink_pattern* pattern, const char* subject, int start,
                   patlink_region* region);
patlink_region* patlink_region_new(void);
void patlink_region_free(patlink_region* region, int free_self);
void patlink_free(patlink_pattern* pattern);
int patlink_number_of_names(patlink_pattern* pattern);
int patlink_number_of_captures(patlink_pattern* pattern);
int patlink_enc_mbc_minlen(int32_t encoding_code);
const char* patlink_version(void);
const char* oniguruma_version(void);
patlink_name* patlink_named_group_numbers(patlink_pattern* pattern, int unused);
void patlink_named_group_number_free(patlink_name* names);
uint32_t patlink_register(patlink_pattern* pattern);
patlink_pattern* patlink_unregister(uint32_t handle);
void patlink_release(uint32_t handle);
uint32_t patlink_id_limit(void);
void patlink_reset_id(void);
patlink_subject* patlink_subject_new(const char* bytes, int32_t length, int32_t encoding_code);
int patlink_subject_search(patlink_pattern* pattern, const patlink_subject* subject, int start,
                           patlink_region* region);
void patlink_subject_free(patlink_subject* subject);
int32_t patlink_subject_length(const patlink_subject* subject);
int32_t patlink_subject_encoding(const patlink_subject* subject);
uint32_t ptrreg_set(void* value);
void* ptrreg_get(uint32_t key);
void* ptrreg_remove(uint32_t key);
uint32_t ptrreg_key_limit(void);
void ptrreg_reset_key(void);
