// Loads the built library by file name and binds its names, as a host's
// foreign-function interface does. Nothing in the tests links the library.
#ifndef PATLINK_TESTS_HOST_H
#define PATLINK_TESTS_HOST_H

#include <stdio.h>
#include <stdlib.h>

#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <oniguruma.h>

#include "patlink.h"

namespace host {

// The library file: PATLINK_LIBRARY in the environment, else the file the
// build produced.
inline const char* library_path() {
  const char* env = getenv("PATLINK_LIBRARY");
  return env != nullptr && *env != 0 ? env : PATLINK_LIBRARY_FILE;
}

inline void* open_library() {
  static void* handle = nullptr;
  if (handle == nullptr) {
#if defined(_WIN32)
    handle = reinterpret_cast<void*>(LoadLibraryA(library_path()));
#else
    handle = dlopen(library_path(), RTLD_NOW | RTLD_LOCAL);
#endif
    if (handle == nullptr) {
      fprintf(stderr, "cannot load %s\n", library_path());
      abort();
    }
  }
  return handle;
}

// The address of `name` in the loaded library, or null.
inline void* find(const char* name) {
#if defined(_WIN32)
  return reinterpret_cast<void*>(
      GetProcAddress(static_cast<HMODULE>(open_library()), name));
#else
  return dlsym(open_library(), name);
#endif
}

// Like find(), for names that must be there.
inline void* need(const char* name) {
  void* p = find(name);
  if (p == nullptr) {
    fprintf(stderr, "%s is not reachable through %s\n", name, library_path());
    abort();
  }
  return p;
}

template <class T>
T* bind(const char* name) {
  return reinterpret_cast<T*>(need(name));
}

}  // namespace host

// The engine's view of a pattern, for the engine's own query functions.
inline OnigRegex re(patlink_pattern* p) { return reinterpret_cast<OnigRegex>(p); }

// Every export, bound by name with the type the public header gives it.
struct Api {
#define PATLINK_BIND(name) decltype(&::name) name = host::bind<decltype(::name)>(#name)
  PATLINK_BIND(patlink_new);
  PATLINK_BIND(patlink_search);
  PATLINK_BIND(patlink_region_new);
  PATLINK_BIND(patlink_region_free);
  PATLINK_BIND(patlink_free);
  PATLINK_BIND(patlink_number_of_names);
  PATLINK_BIND(patlink_number_of_captures);
  PATLINK_BIND(patlink_enc_mbc_minlen);
  PATLINK_BIND(patlink_version);
  PATLINK_BIND(oniguruma_version);
  PATLINK_BIND(patlink_named_group_numbers);
  PATLINK_BIND(patlink_named_group_number_free);
  PATLINK_BIND(patlink_register);
  PATLINK_BIND(patlink_unregister);
  PATLINK_BIND(patlink_release);
  PATLINK_BIND(patlink_id_limit);
  PATLINK_BIND(patlink_reset_id);
  PATLINK_BIND(ptrreg_set);
  PATLINK_BIND(ptrreg_get);
  PATLINK_BIND(ptrreg_remove);
  PATLINK_BIND(ptrreg_key_limit);
  PATLINK_BIND(ptrreg_reset_key);
  PATLINK_BIND(patlink_subject_new);
  PATLINK_BIND(patlink_subject_search);
  PATLINK_BIND(patlink_subject_free);
  PATLINK_BIND(patlink_subject_length);
  PATLINK_BIND(patlink_subject_encoding);
  uint32_t* entry_key = host::bind<uint32_t>("entry_key");

  // The engine's names, reached through the same loaded library.
  PATLINK_BIND(onig_get_encoding);
  PATLINK_BIND(onig_get_syntax);
  PATLINK_BIND(onig_get_options);
  PATLINK_BIND(onig_set_default_syntax);
  PATLINK_BIND(onig_error_code_to_str);
  PATLINK_BIND(onig_region_clear);
  PATLINK_BIND(onigenc_str_bytelen_null);
  PATLINK_BIND(onigenc_is_valid_mbc_string);
  PATLINK_BIND(onig_version);
#undef PATLINK_BIND

  // The engine's data objects by name.
  template <class T>
  static T* object(const char* name) { return host::bind<T>(name); }
  static OnigEncoding encoding(const char* name) { return object<OnigEncodingType>(name); }
  static OnigSyntaxType* syntax(const char* name) { return object<OnigSyntaxType>(name); }
  static OnigSyntaxType** default_syntax() { return object<OnigSyntaxType*>("OnigDefaultSyntax"); }

  // The engine's message for a code, as the host would fetch it.
  std::string message(int code) const {
    OnigUChar buf[ONIG_MAX_ERROR_MESSAGE_LEN] = {0};
    onig_error_code_to_str(buf, code);
    return reinterpret_cast<const char*>(buf);
  }
};

// One binding for the whole test process.
inline const Api& api() {
  static const Api* a = new Api;
  return *a;
}

#endif
