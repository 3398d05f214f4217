"""cffi takes the installed patlink_ffi.h as it is and calls through it.

    python3 cffi_host.py PATLINK_FFI_H LIBRARY
"""
import os
import re
import sys

import cffi

header, library = sys.argv[1], sys.argv[2]
# The version the library must report: the macros of the patlink.h
# installed beside patlink_ffi.h.
with open(os.path.join(os.path.dirname(header), "patlink.h")) as f:
    text = f.read()
version = ".".join(re.search(r"#define PATLINK_VERSION_%s (\d+)" % part, text).group(1)
                   for part in ("MAJOR", "MINOR", "PATCH"))
ffi = cffi.FFI()
with open(header) as f:
    ffi.cdef(f.read())
# The variable, which the file leaves to hosts whose FFI has them.
ffi.cdef("extern uint32_t entry_key;")
lib = ffi.dlopen(library)

assert ffi.string(lib.patlink_version()) == version.encode()
assert (lib.PATLINK_ENC_UTF8, lib.PATLINK_ENC_UTF16_LE, lib.PATLINK_SYNTAX_RUBY) == (17, 19, 9)
assert lib.PATLINK_INVALID_ARGUMENT == -30 and lib.PATLINK_MISMATCH == -1
assert ffi.sizeof("patlink_region") == 4 * ffi.sizeof("void*") and ffi.sizeof("patlink_name") == 3 * ffi.sizeof("void*")

error = ffi.new("char[]", lib.PATLINK_ERROR_BUFFER_SIZE)
assert lib.patlink_new(b"a(b", 0, lib.PATLINK_ENC_UTF8, lib.PATLINK_SYNTAX_RUBY, error) == ffi.NULL
assert ffi.string(error) == b"end pattern with unmatched parenthesis", ffi.string(error)

p = lib.patlink_new("(?<year>\\d{4})-(?<month>\\d\\d)".encode("utf-16-le") + b"\0\0",
                    lib.PATLINK_OPTION_NONE, lib.PATLINK_ENC_UTF16_LE, lib.PATLINK_SYNTAX_RUBY, error)
assert p != ffi.NULL, ffi.string(error)
handle = lib.patlink_register(p)
assert handle == lib.entry_key and lib.ptrreg_get(handle) == p
region = lib.patlink_region_new()
subject = "released on 2026-12-22".encode("utf-16-le") + b"\0\0"
assert lib.patlink_search(p, subject, 0, region) == 24
assert region.num_regs == 3
assert [(region.beg[i], region.end[i]) for i in range(3)] == [(24, 38), (24, 32), (34, 38)]
assert lib.patlink_search(p, subject, 26, region) == lib.PATLINK_MISMATCH
assert lib.patlink_search(ffi.NULL, subject, 0, region) == lib.PATLINK_INVALID_ARGUMENT

n = lib.patlink_number_of_names(p)
names = lib.patlink_named_group_numbers(p, 0)
found = {}
for i in range(n):
    record = names[i]
    units = ffi.cast("uint16_t*", record.name)  # UTF-16: ended by a zero unit
    length = 0
    while units[length]:
        length += 1
    name = ffi.buffer(record.name, 2 * length)[:].decode("utf-16-le")
    found[name] = [record.numbers[k] for k in range(record.count)]
assert found == {"year": [1], "month": [2]}, found
lib.patlink_named_group_number_free(names)
lib.patlink_region_free(region, 1)
lib.patlink_release(handle)
assert lib.ptrreg_get(handle) == ffi.NULL
print("cffi %s took %s and called through it" % (cffi.__version__, header))
