// patlink-run: compiles a pattern, searches a subject and prints what it
// finds, through the library loaded by its file name, as any host would.
//
//   patlink-run [-l library] [-e encoding] [-s syntax] [-o start] pattern subject
//
// The encoding and the syntax are given by name (UTF-8, utf16le, ruby,
// perl_ng, ...) or by code; the defaults are UTF-8 and Ruby. Pattern and
// subject are taken as UTF-8 text from the command line and converted to
// the chosen encoding where it is a UTF-16 or UTF-32 one; for other
// encodings the bytes are passed as they are.
//
// Exit status: 0 on a match, 1 on no match, 2 on an error (with the
// engine's message).
#include <ctype.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "patlink.h"

namespace {

#if defined(_WIN32)
const char* const default_library = "patlink.dll";
void* load(const char* file) { return reinterpret_cast<void*>(LoadLibraryA(file)); }
// The loader's own reason, as the system words it.
std::string load_error() {
  const DWORD code = GetLastError();
  char text[512] = "";
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                 text, sizeof text, nullptr);
  std::string message(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
    message.pop_back();
  return message + " (error " + std::to_string(code) + ")";
}
void* symbol(void* lib, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(lib), name));
}
#else
#if defined(__APPLE__)
const char* const default_library = "libpatlink.dylib";
#else
const char* const default_library = "libpatlink.so.3";
#endif
void* load(const char* file) { return dlopen(file, RTLD_NOW | RTLD_LOCAL); }
std::string load_error() {
  const char* message = dlerror();
  return message != nullptr ? message : "unknown reason";
}
void* symbol(void* lib, const char* name) { return dlsym(lib, name); }
#endif

struct Named {
  const char* name;
  int32_t code;
};

const Named encodings[] = {
    {"ascii", 0},       {"us-ascii", 0},    {"iso-8859-1", 1},  {"latin1", 1},
    {"iso-8859-2", 2},  {"iso-8859-3", 3},  {"iso-8859-4", 4},  {"iso-8859-5", 5},
    {"iso-8859-6", 6},  {"iso-8859-7", 7},  {"iso-8859-8", 8},  {"iso-8859-9", 9},
    {"iso-8859-10", 10}, {"iso-8859-11", 11}, {"iso-8859-13", 13}, {"iso-8859-14", 14},
    {"iso-8859-15", 15}, {"iso-8859-16", 16}, {"utf-8", 17},     {"utf8", 17},
    {"utf-16be", 18},   {"utf16be", 18},    {"utf-16le", 19},   {"utf16le", 19},
    {"utf-32be", 20},   {"utf32be", 20},    {"utf-32le", 21},   {"utf32le", 21},
    {"euc-jp", 22},     {"euc-tw", 23},     {"euc-kr", 24},     {"euc-cn", 25},
    {"shift_jis", 26},  {"sjis", 26},       {"koi8-r", 28},     {"cp1251", 29},
    {"big5", 30},       {"gb18030", 31},
};

const Named syntaxes[] = {
    {"asis", 0}, {"posix_basic", 1}, {"posix_extended", 2}, {"emacs", 3},
    {"grep", 4}, {"gnu_regex", 5},   {"java", 6},           {"perl", 7},
    {"perl_ng", 8}, {"ruby", 9},     {"default", 10},
};

bool lookup(const char* text, const Named* table, size_t n, int32_t* code) {
  char* rest = nullptr;
  long value = strtol(text, &rest, 10);
  if (*text != 0 && *rest == 0) {
    *code = static_cast<int32_t>(value);
    return true;
  }
  std::string lower;
  for (const char* p = text; *p; ++p) lower += static_cast<char>(tolower(static_cast<unsigned char>(*p)));
  for (size_t i = 0; i < n; ++i) {
    if (lower == table[i].name) {
      *code = table[i].code;
      return true;
    }
  }
  return false;
}

// Decodes UTF-8 text and re-encodes it in UTF-16 or UTF-32 of either byte
// order; other encodings get the bytes unchanged. Always ends with a
// terminator of the encoding's minimum width.
std::string encode(const char* text, int32_t code, int width) {
  std::string out;
  const bool utf16 = code == 18 || code == 19, utf32 = code == 20 || code == 21;
  const bool big = code == 18 || code == 20;
  if (!utf16 && !utf32) {
    out = text;
    out.append(static_cast<size_t>(width), '\0');
    return out;
  }
  auto unit = [&](uint32_t u, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      int shift = big ? 8 * (bytes - 1 - i) : 8 * i;
      out += static_cast<char>((u >> shift) & 0xFF);
    }
  };
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p) {
    uint32_t c = *p++;
    int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (more) c &= 0x3Fu >> more;
    while (more-- > 0 && (*p & 0xC0) == 0x80) c = (c << 6) | (*p++ & 0x3F);
    if (utf32) {
      unit(c, 4);
    } else if (c >= 0x10000) {
      c -= 0x10000;
      unit(0xD800 | (c >> 10), 2);
      unit(0xDC00 | (c & 0x3FF), 2);
    } else {
      unit(c, 2);
    }
  }
  out.append(static_cast<size_t>(width), '\0');
  return out;
}

int usage() {
  fprintf(stderr,
          "usage: patlink-run [-l library] [-e encoding] [-s syntax] [-o start] "
          "pattern subject\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const char* library = default_library;
  const char* encoding = "utf-8";
  const char* syntax = "ruby";
  int start = 0;
  int i = 1;
  for (; i + 1 < argc && argv[i][0] == '-' && argv[i][1] != 0 && argv[i][2] == 0; i += 2) {
    switch (argv[i][1]) {
      case 'l': library = argv[i + 1]; break;
      case 'e': encoding = argv[i + 1]; break;
      case 's': syntax = argv[i + 1]; break;
      case 'o': start = atoi(argv[i + 1]); break;
      default: return usage();
    }
  }
  if (argc - i != 2) return usage();

  int32_t enc_code = 0, syn_code = 0;
  if (!lookup(encoding, encodings, sizeof encodings / sizeof encodings[0], &enc_code)) {
    fprintf(stderr, "unknown encoding %s\n", encoding);
    return 2;
  }
  if (!lookup(syntax, syntaxes, sizeof syntaxes / sizeof syntaxes[0], &syn_code)) {
    fprintf(stderr, "unknown syntax %s\n", syntax);
    return 2;
  }

  void* lib = load(library);
  if (lib == nullptr) {
    fprintf(stderr, "cannot load %s: %s\n", library, load_error().c_str());
    return 2;
  }
#define BIND(name) auto name = reinterpret_cast<decltype(&::name)>(symbol(lib, #name))
  BIND(patlink_new);
  BIND(patlink_search);
  BIND(patlink_region_new);
  BIND(patlink_region_free);
  BIND(patlink_free);
  BIND(patlink_number_of_captures);
  BIND(patlink_enc_mbc_minlen);
  BIND(patlink_version);
  BIND(oniguruma_version);
#undef BIND
  auto error_text = reinterpret_cast<int (*)(unsigned char*, int, ...)>(
      symbol(lib, "onig_error_code_to_str"));
  if (!patlink_new || !patlink_search || !patlink_region_new || !patlink_region_free ||
      !patlink_free || !patlink_number_of_captures || !patlink_enc_mbc_minlen ||
      !patlink_version || !oniguruma_version || !error_text) {
    fprintf(stderr, "%s lacks an expected export\n", library);
    return 2;
  }

  printf("patlink %s on Oniguruma %s\n", patlink_version(), oniguruma_version());
  const int width = patlink_enc_mbc_minlen(enc_code);
  const std::string pattern = encode(argv[i], enc_code, width > 0 ? width : 1);
  const std::string subject = encode(argv[i + 1], enc_code, width > 0 ? width : 1);

  char error[PATLINK_ERROR_BUFFER_SIZE];
  patlink_pattern* p = patlink_new(pattern.c_str(), 0, enc_code, syn_code, error);
  if (p == nullptr) {
    fprintf(stderr, "compile error: %s\n", error);
    return 2;
  }
  patlink_region* region = patlink_region_new();
  const int r = patlink_search(p, subject.c_str(), start, region);
  int status;
  if (r >= 0) {
    printf("match at %d\n", r);
    for (int g = 0; g < region->num_regs; ++g)
      printf("  group %d: %d..%d\n", g, region->beg[g], region->end[g]);
    status = 0;
  } else if (r == PATLINK_MISMATCH) {
    printf("no match (%d groups)\n", patlink_number_of_captures(p));
    status = 1;
  } else {
    unsigned char message[PATLINK_ERROR_BUFFER_SIZE] = {0};
    error_text(message, r);
    fprintf(stderr, "search error %d: %s\n", r, reinterpret_cast<char*>(message));
    status = 2;
  }
  patlink_region_free(region, 1);
  patlink_free(p);
  return status;
}
