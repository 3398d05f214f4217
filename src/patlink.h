/*
 * patlink: the Oniguruma regular-expression engine behind a flat C interface
 * for hosts that load a shared library and call it through a foreign-function
 * interface.
 *
 * Everything that crosses this interface is a fixed-width integer, a pointer
 * to a zero-terminated encoded string, an opaque pointer to a compiled
 * pattern, or a pointer to a flat record that one side fills and the other
 * reads field by field. Nothing here calls back into the host, and nothing
 * throws.
 *
 * Encoded strings
 * ---------------
 * Patterns, subjects and the name copies of patlink_named_group_numbers()
 * are byte strings in one of the encodings below. A string ends at its first
 * code unit made of zero bytes only, looked for at unit alignment from the
 * string's first byte, where the unit is the encoding's minimum character
 * width (1, 2 or 4 bytes; patlink_enc_mbc_minlen()). The host never passes a
 * length. The engine reads nothing past that terminator, whatever the bytes
 * before it. The library's own scan reads whole aligned blocks of at most
 * 128 bytes: bytes after the terminator inside the aligned block that holds
 * the terminator, and bytes before the string inside the aligned block that
 * holds its first byte, may be read, but no other page is touched and no
 * result depends on those bytes. Under valgrind the scan reads nothing
 * outside the string and its terminator. Host pointers need not be aligned.
 *
 * Encoding codes (32-bit, taken as unsigned; anything else has no encoding)
 *    0 US-ASCII      1-11 ISO-8859-1 .. ISO-8859-11   12 ISO-8859-11 again
 *   13-16 ISO-8859-13 .. ISO-8859-16   17 UTF-8   18 UTF-16BE   19 UTF-16LE
 *   20 UTF-32BE     21 UTF-32LE   22 EUC-JP   23 EUC-TW   24 EUC-KR
 *   25 EUC-CN       26 Shift_JIS  27 (none)   28 KOI8-R   29 CP1251
 *   30 Big5         31 GB18030    32 and above, negative: (none)
 *
 * Syntax codes (32-bit, taken as unsigned)
 *    0 ASIS  1 PosixBasic  2 PosixExtended  3 Emacs  4 Grep  5 GnuRegex
 *    6 Java  7 Perl  8 Perl_NG  9 Ruby
 *   10 and above, negative: whatever the engine's OnigDefaultSyntax points
 *   to at the moment of the call (the host may change it through the
 *   engine's own onig_set_default_syntax(), reachable through this library).
 *
 * Ownership at a glance
 *   patlink_new()                  -> release with patlink_free() or,
 *                                     once registered, patlink_release()
 *   patlink_region_new()           -> release with patlink_region_free(r, 1)
 *   patlink_subject_new()          -> release with patlink_subject_free()
 *   patlink_named_group_numbers()  -> release with
 *                                     patlink_named_group_number_free() only
 *   patlink_version(), oniguruma_version() -> never released
 *
 * NULL arguments: every pointer argument may be NULL, and none is then read
 *   call (argument that is NULL)        result
 *   patlink_new (pattern)               NULL; the engine's message for -30 in
 *                                       the error buffer, when there is one
 *   patlink_new (error_buffer)          as with a buffer; no message is
 *                                       written anywhere
 *   patlink_search (pattern)            -30; a region is left with one entry,
 *                                       -1 (no pattern, no captures)
 *   patlink_search (subject)            -30; a region is left as after a
 *                                       mismatch: captures + 1 entries, -1
 *   patlink_search (region)             searches; no offsets are reported
 *   patlink_subject_new (bytes)         NULL, unless length is 0: an empty
 *                                       subject
 *   patlink_subject_search (pattern)    as patlink_search (pattern)
 *   patlink_subject_search (subject)    as patlink_search (subject)
 *   patlink_subject_search (region)     as patlink_search (region)
 *   patlink_subject_length,             -1
 *   patlink_subject_encoding (subject)
 *   patlink_number_of_names (pattern),  0
 *   patlink_number_of_captures (pattern)
 *   patlink_named_group_numbers         NULL
 *     (pattern)
 *   patlink_free, patlink_region_free,  nothing happens
 *   patlink_named_group_number_free,
 *   patlink_subject_free
 *   patlink_register, ptrreg_set        NULL is stored like any pointer:
 *                                       unregistering gives it back,
 *                                       releasing frees nothing
 *
 * Threads
 *   The library starts no thread. These may run on several threads at once:
 *     - patlink_new(), in any encodings, the process's first compilations
 *       included. The engine's one-time set-up (onig_initialize() for every
 *       encoding listed above, with their built-in callouts) is made once,
 *       by whichever compilation comes first, under a lock that only the
 *       set-up takes; nothing is done at load time.
 *     - patlink_search() on one shared pattern, each thread with its own
 *       region (or NULL): a region belongs to one search at a time.
 *     - patlink_subject_new(); patlink_subject_search() on shared patterns
 *       and shared subjects, each thread with its own region (or NULL);
 *       patlink_subject_length(), patlink_subject_encoding().
 *     - patlink_number_of_names(), patlink_number_of_captures(),
 *       patlink_named_group_numbers() on a shared pattern, and
 *       patlink_named_group_number_free() of each thread's own array;
 *       patlink_region_new(), patlink_enc_mbc_minlen(), patlink_version().
 *   The host serialises:
 *     - the handle registry and the pattern handles (patlink_register(),
 *       patlink_unregister(), patlink_release(), patlink_reset_id(), the
 *       ptrreg_ functions and entry_key): one process-wide table and
 *       counter, unguarded;
 *     - the engine's process-wide settings (onig_set_default_syntax(),
 *       onig_set_default_case_fold_flag(), onig_set_match_stack_limit_size(),
 *       onig_set_retry_limit_in_match() and the like) against every
 *       compilation and search;
 *     - oniguruma_version(), whose buffer the engine rewrites on each call;
 *     - patlink_free(), patlink_region_free() and patlink_subject_free()
 *       against every other use of that pattern, region or subject.
 *   After the engine's own onig_end() (made while no other call is in
 *   progress), patterns compiled before it still search and are released
 *   as usual, and the next patlink_new() sets the engine up again.
 *
 * The engine's own public names (onig_new, onig_search, onig_region_clear,
 * onig_set_default_syntax, OnigEncodingUTF8, OnigSyntaxRuby, ...) are
 * reachable through the loaded library as well.
 */
#ifndef PATLINK_H
#define PATLINK_H

/* The library's version, written only here: the build reads it for the
 * project's version, and patlink_version() spells it out. */
#define PATLINK_VERSION_MAJOR 3
#define PATLINK_VERSION_MINOR 0
#define PATLINK_VERSION_PATCH 0

#include <stdint.h>

/* PATLINK_API marks the library's exported names; everything else is
 * hidden. PATLINK_CALL pins the calling convention to cdecl where a
 * compiler could be told to default to another. */
#if defined(_WIN32) || defined(__CYGWIN__)
#  if defined(PATLINK_BUILDING)
#    define PATLINK_API __declspec(dllexport)
#  else
#    define PATLINK_API __declspec(dllimport)
#  endif
#  define PATLINK_CALL __cdecl
#elif defined(__GNUC__) && __GNUC__ >= 4
#  define PATLINK_API __attribute__((visibility("default")))
#  define PATLINK_CALL
#else
#  define PATLINK_API
#  define PATLINK_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A compiled pattern (the engine's regex_t), opaque to the host. */
typedef struct patlink_pattern patlink_pattern;

/* A subject measured and checked once, for any number of searches; opaque
 * to the host (patlink_subject_new()). */
typedef struct patlink_subject patlink_subject;

/*
 * The region record: the engine's OnigRegion, which each search fills.
 * Offsets count bytes from the subject's first byte; group 0 is the whole
 * match, and -1 marks a group that took no part in it.
 *
 * Natural layout: 20 bytes on 32-bit targets (allocated at 0, num_regs at
 * 4, beg at 8, end at 12, history_root at 16), 32 bytes on 64-bit ones
 * (0, 4, 8, 16, 24).
 */
typedef struct patlink_region {
  int   allocated;     /* capacity of beg and end */
  int   num_regs;      /* number of captures + 1 after a search */
  int*  beg;           /* beg[i]: where group i starts, or -1 */
  int*  end;           /* end[i]: where group i ends, or -1 */
  void* history_root;  /* the engine's capture history; unused here */
} patlink_region;

/*
 * One named group: produced by patlink_named_group_numbers().
 *
 * Natural layout: 12 bytes on 32-bit targets (count at 0, numbers at 4,
 * name at 8), 24 bytes on 64-bit ones (count at 0, numbers at 8, name
 * at 16).
 */
typedef struct patlink_name {
  int32_t  count;    /* how many groups carry this name (1 or more) */
  int32_t* numbers;  /* count group numbers, ascending */
  char*    name;     /* the name as an encoded string in the pattern's
                        encoding: its bytes, then as many zero bytes as
                        the encoding's minimum width */
} patlink_name;

/*
 * The codes as constants, the same in patlink_ffi.h (the plain declarations
 * for FFI parsers). Enumerations rather than macros, so that both files
 * give them under the same names and an FFI parser can read them.
 */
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

/* Result codes that patlink_search() and patlink_new() produce themselves
 * (all of them the engine's own codes, with its own messages), and the size
 * the error buffer of patlink_new() must have at least. */
enum {
  PATLINK_MISMATCH = -1,
  PATLINK_OUT_OF_MEMORY = -5,
  PATLINK_INVALID_ARGUMENT = -30,
  PATLINK_INVALID_STRING = -400,
  PATLINK_ERROR_BUFFER_SIZE = 90
};

/* ------------------------------------------------------------------------
 * Compiling and searching
 * ------------------------------------------------------------------------ */

/*
 * Compiles `pattern`, an encoded string in the encoding that
 * `encoding_code` selects, with the syntax that `syntax_code` selects.
 *
 * `options` are the engine's OnigOptionType bits, handed to the engine
 * unchanged and stored with the pattern; every search uses them (so
 * ONIG_OPTION_NOTBOL and ONIG_OPTION_NOTEOL take effect only when given
 * here). The case-fold setting is the engine's default at the moment of
 * the call.
 *
 * `error_buffer` must hold at least 90 bytes, or be NULL when no message
 * is wanted (nothing is then written). On success its first byte is
 * set to 0 and nothing else in it is touched; the result is the compiled
 * pattern, owned by the host (patlink_free() or patlink_release()).
 *
 * On failure the result is NULL and exactly 90 bytes are written into
 * `error_buffer`: the engine's message, ending at its first zero byte
 * (the bytes after it mean nothing). Failures include:
 *   - a NULL `pattern`: the engine's message for ONIGERR_INVALID_ARGUMENT;
 *   - every compilation error of the engine, with its message (for
 *     example "end pattern with unmatched parenthesis" for "a(b" in Ruby
 *     syntax), including its refusal of a malformed pattern;
 *   - an encoding code without an encoding: nothing is compiled, the
 *     message is the engine's for ONIGERR_DEFAULT_ENCODING_IS_NOT_SET;
 *   - ONIG_OPTION_POSIX_REGION (0x800) among `options`: refused with the
 *     engine's message for ONIGERR_INVALID_ARGUMENT, because with it the
 *     engine would write over the region record in a layout that record
 *     does not have;
 *   - both ONIG_OPTION_DONT_CAPTURE_GROUP and ONIG_OPTION_CAPTURE_GROUP:
 *     "invalid combination of options".
 */
PATLINK_API patlink_pattern* PATLINK_CALL
patlink_new(const char* pattern, uint32_t options, int32_t encoding_code,
            int32_t syntax_code, char* error_buffer);

/*
 * Searches `subject`, an encoded string in the pattern's encoding, forward
 * from byte offset `start` to the subject's end, and fills `region` (which
 * may be NULL when no offsets are wanted).
 *
 * Returns:
 *   >= 0  the byte offset of the match from the subject's first byte;
 *         region->beg[i] / region->end[i] hold the offsets of group i,
 *         -1 for a group that took no part;
 *   -1    no match (also when `start` is negative or beyond the subject's
 *         length; a start equal to the length is legal). The region then
 *         holds captures + 1 entries, all -1, as it does after -400 and
 *         -30 below;
 *   -400  the subject is not well formed in an encoding whose characters
 *         vary in width (UTF-8, UTF-16, EUC-*, Shift_JIS, Big5, GB18030);
 *         nothing is searched;
 *   -30   `start` lies inside a character (an odd offset in UTF-16, one
 *         that is not a multiple of 4 in UTF-32, a continuation or trail
 *         byte, a low surrogate), the subject is longer than INT_MAX
 *         bytes, past the offsets the region's ints can hold (one of
 *         exactly INT_MAX bytes is searched), or `pattern` or `subject` is
 *         NULL; nothing is searched (a NULL pattern leaves a region with
 *         one entry, -1);
 *   other negative values: the engine's own error codes, unchanged, such
 *         as -5 (out of memory), -15 (match-stack limit, set through
 *         onig_set_match_stack_limit_size()) or -17 (retry limit; the
 *         engine has one by default).
 * The engine's message for any code: onig_error_code_to_str().
 */
PATLINK_API int PATLINK_CALL
patlink_search(patlink_pattern* pattern, const char* subject, int start,
               patlink_region* region);

/* ------------------------------------------------------------------------
 * Subjects checked once
 *
 * patlink_search() measures and checks its subject from the first byte on
 * every call, whatever the start, so a loop over the matches of a long
 * subject (find-all, replace-all, a tokenizer) costs the subject's length
 * per match. A subject object is measured and checked once and searched
 * any number of times, from any start, by any number of threads.
 * ------------------------------------------------------------------------ */

/*
 * Makes a subject in the encoding that `encoding_code` selects from
 * `bytes`: with a `length` of -1 the encoded string up to its terminator,
 * as patlink_search() takes it; with a `length` of 0 or more exactly that
 * many bytes, which may hold zero units (binary data, U+0000). The bytes
 * are copied: the host may change or release its buffer once the call has
 * returned (not while it runs). The object is owned by the host and never
 * changes afterwards (patlink_subject_free()).
 *
 * The subject is checked here, once. A subject that is not well formed in
 * an encoding whose characters vary in width, or whose length is not a
 * whole number of the encoding's units, is still made: every search of it
 * then returns -400, as patlink_search() does for such a string.
 *
 * In the legacy multibyte encodings (EUC-*, Shift_JIS, Big5, GB18030) a
 * character start cannot be told from the bytes around it: the first
 * search from an offset inside the subject walks it once (about as long as
 * one search of the whole subject) and keeps a map of the starts, one bit
 * a byte, for every later one.
 *
 * NULL when the encoding code has none, when `length` is below -1, when
 * `bytes` is NULL with a length other than 0, when the measured string is
 * longer than INT_MAX bytes (as patlink_search() refuses it), or when
 * memory runs out.
 */
PATLINK_API patlink_subject* PATLINK_CALL
patlink_subject_new(const char* bytes, int32_t length, int32_t encoding_code);

/*
 * Searches the subject as patlink_search() searches the same bytes, with
 * the same results, region contents, start rules and codes, without
 * measuring or checking it again: -400 for a subject that is not well
 * formed, -30 for a start inside a character. A pattern compiled for
 * another encoding than the subject's (codes 11 and 12 are one encoding)
 * gives -30; the region is then left as after a mismatch.
 */
PATLINK_API int PATLINK_CALL
patlink_subject_search(patlink_pattern* pattern, const patlink_subject* subject, int start,
                       patlink_region* region);

/* Releases a subject. NULL is ignored. */
PATLINK_API void PATLINK_CALL patlink_subject_free(patlink_subject* subject);

/* The subject's length in bytes (-1 for NULL). */
PATLINK_API int32_t PATLINK_CALL patlink_subject_length(const patlink_subject* subject);

/* The encoding code the subject was made with (-1 for NULL). */
PATLINK_API int32_t PATLINK_CALL patlink_subject_encoding(const patlink_subject* subject);

/*
 * Returns a new, empty region record for patlink_search(), owned by the
 * host, or NULL when memory runs out.
 */
PATLINK_API patlink_region* PATLINK_CALL patlink_region_new(void);

/*
 * Releases the region's offset arrays; with a non-zero `free_self` the
 * record itself as well. With free_self 0 the record is left empty
 * (allocated and num_regs 0, beg and end NULL) and stays usable for the
 * next search. A NULL region is ignored.
 */
PATLINK_API void PATLINK_CALL
patlink_region_free(patlink_region* region, int free_self);

/*
 * Releases a compiled pattern. NULL is ignored. A pattern still registered
 * under a handle must be unregistered first (or use patlink_release()).
 */
PATLINK_API void PATLINK_CALL patlink_free(patlink_pattern* pattern);

/* Number of distinct group names in the pattern (0 without names, and for
 * NULL). */
PATLINK_API int PATLINK_CALL
patlink_number_of_names(patlink_pattern* pattern);

/* Number of capture groups in the pattern (0 for NULL). */
PATLINK_API int PATLINK_CALL
patlink_number_of_captures(patlink_pattern* pattern);

/* ------------------------------------------------------------------------
 * Encodings and versions
 * ------------------------------------------------------------------------ */

/*
 * The minimum character width in bytes (1, 2 or 4) of the encoding that
 * `encoding_code` selects: the number of zero bytes that end every string
 * in it. 0 for a code without an encoding.
 */
PATLINK_API int PATLINK_CALL patlink_enc_mbc_minlen(int32_t encoding_code);

/* The library's version, "MAJOR.MINOR.PATCH" of the PATLINK_VERSION_ macros
 * above. Constant; never released. */
PATLINK_API const char* PATLINK_CALL patlink_version(void);

/*
 * The engine's version string as onig_version() gives it. It lives in the
 * engine's own buffer, the same pointer each time; never released.
 */
PATLINK_API const char* PATLINK_CALL oniguruma_version(void);

/* ------------------------------------------------------------------------
 * Named groups
 * ------------------------------------------------------------------------ */

/*
 * Returns every group name of the pattern as an array of
 * patlink_number_of_names(pattern) records, in the engine's enumeration
 * order (no particular order is promised), without a terminating record.
 * `unused` is accepted and ignored.
 *
 * The array is one allocation that holds the records, their group numbers
 * and their name copies; nothing in it points into the pattern, so it stays
 * valid after the pattern is released. The host releases it with
 * patlink_named_group_number_free() and frees none of the inner pointers
 * itself.
 *
 * A pattern without names gives NULL, and so does a NULL pattern. NULL is also the result when memory
 * runs out; nothing is then left allocated. A host tells the two apart by
 * patlink_number_of_names() being above 0.
 */
PATLINK_API patlink_name* PATLINK_CALL
patlink_named_group_numbers(patlink_pattern* pattern, int unused);

/*
 * Releases an array from patlink_named_group_numbers(), with everything
 * its records point to. NULL is ignored.
 */
PATLINK_API void PATLINK_CALL
patlink_named_group_number_free(patlink_name* names);

/* ------------------------------------------------------------------------
 * Pattern handles
 *
 * A handle is a registry key (below) for a compiled pattern. Registering
 * does not move ownership: the registry keeps the pointer only.
 * ------------------------------------------------------------------------ */

/*
 * Registers the pattern and returns its new handle; 0 when the registry
 * could not allocate its entry (the host still owns the pattern). 0 is
 * also issued as a real handle once the counter has wrapped past
 * 0xFFFFFFFF. The registry does not notice a pattern registered twice.
 */
PATLINK_API uint32_t PATLINK_CALL patlink_register(patlink_pattern* pattern);

/*
 * Removes the handle and returns its pattern, which is not freed; NULL for
 * a handle that is not registered.
 */
PATLINK_API patlink_pattern* PATLINK_CALL patlink_unregister(uint32_t handle);

/*
 * Removes the handle and frees its pattern. Nothing happens for a handle
 * that is not registered.
 */
PATLINK_API void PATLINK_CALL patlink_release(uint32_t handle);

/* The largest handle value, 0xFFFFFFFF. Nothing compares against it. */
PATLINK_API uint32_t PATLINK_CALL patlink_id_limit(void);

/*
 * Starts the handle count again: the next handle issued is 1, even while
 * an older pattern is still registered under 1 (look-ups and removals then
 * reach the older entry first).
 */
PATLINK_API void PATLINK_CALL patlink_reset_id(void);

/* ------------------------------------------------------------------------
 * The handle registry
 *
 * A process-wide table that issues unsigned 32-bit keys for pointers and
 * maps them back. It stores pointers without owning or dereferencing them;
 * NULL is stored like any other value. Keys rise by one with every
 * ptrreg_set() from 1 at load; after 0xFFFFFFFF comes 0. No locks.
 * ------------------------------------------------------------------------ */

/*
 * The key most recently issued (also by a ptrreg_set() whose allocation
 * failed); 0 at load. A host may read it, and a value it stores here is
 * where the count continues.
 */
PATLINK_API extern uint32_t entry_key;

/*
 * Stores `value` under a new key and returns the key; 0 when the entry
 * could not be allocated (the key is then skipped).
 */
PATLINK_API uint32_t PATLINK_CALL ptrreg_set(void* value);

/*
 * The value stored under `key` (the oldest one, when a reset made a key
 * repeat), or NULL when the key is not registered.
 */
PATLINK_API void* PATLINK_CALL ptrreg_get(uint32_t key);

/*
 * Removes the oldest entry under `key` and returns its value; NULL when
 * the key is not registered. What the value points to is not touched.
 */
PATLINK_API void* PATLINK_CALL ptrreg_remove(uint32_t key);

/* The largest key value, 0xFFFFFFFF. */
PATLINK_API uint32_t PATLINK_CALL ptrreg_key_limit(void);

/* Sets entry_key to 0, so the next key issued is 1; entries stay. */
PATLINK_API void PATLINK_CALL ptrreg_reset_key(void);

#ifdef __cplusplus
}
#endif

#endif /* PATLINK_H */
