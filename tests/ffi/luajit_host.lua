-- LuaJIT's ffi.cdef takes the installed patlink_ffi.h as it is, and calls
-- go through it.
--   luajit luajit_host.lua PATLINK_FFI_H LIBRARY
local ffi = require("ffi")
local header, library = arg[1], arg[2]
local f = assert(io.open(header, "rb"))
ffi.cdef(f:read("*a"))
f:close()
-- The version the library must report: the macros of the patlink.h
-- installed beside patlink_ffi.h.
local h = assert(io.open((header:gsub("patlink_ffi%.h$", "patlink.h")), "rb"))
local text = h:read("*a")
h:close()
local parts = {}
for _, part in ipairs({"MAJOR", "MINOR", "PATCH"}) do
  parts[#parts + 1] = assert(text:match("#define PATLINK_VERSION_" .. part .. " (%d+)"))
end
local version = table.concat(parts, ".")
-- The variable, which the file leaves to hosts whose FFI has them.
ffi.cdef("extern uint32_t entry_key;")
local lib = ffi.load(library)

assert(ffi.string(lib.patlink_version()) == version)
assert(lib.PATLINK_ENC_UTF8 == 17 and lib.PATLINK_ENC_UTF32_LE == 21 and lib.PATLINK_SYNTAX_RUBY == 9)
assert(lib.PATLINK_INVALID_ARGUMENT == -30 and lib.PATLINK_MISMATCH == -1)
assert(ffi.sizeof("patlink_region") == 4 * ffi.sizeof("void*"))

local error = ffi.new("char[?]", lib.PATLINK_ERROR_BUFFER_SIZE)
assert(lib.patlink_new("a(b", 0, lib.PATLINK_ENC_UTF8, lib.PATLINK_SYNTAX_RUBY, error) == nil)
assert(ffi.string(error) == "end pattern with unmatched parenthesis")

local p = lib.patlink_new("(?<word>\\w+)|(?<digit>\\d)", lib.PATLINK_OPTION_IGNORECASE,
                          lib.PATLINK_ENC_UTF8, lib.PATLINK_SYNTAX_RUBY, error)
assert(p ~= nil, ffi.string(error))
local handle = lib.patlink_register(p)
assert(handle == lib.entry_key)
local region = lib.patlink_region_new()
assert(lib.patlink_search(p, "  héllo", 0, region) == 2)
assert(region.num_regs == 3 and region.beg[1] == 2 and region["end"][1] == 8)
assert(region.beg[2] == -1)
assert(lib.patlink_search(p, nil, 0, region) == lib.PATLINK_INVALID_ARGUMENT)
assert(lib.patlink_number_of_names(nil) == 0)

local names = lib.patlink_named_group_numbers(p, 0)
local seen = {}
for i = 0, lib.patlink_number_of_names(p) - 1 do
  seen[ffi.string(names[i].name)] = names[i].numbers[0]
end
assert(seen.word == 1 and seen.digit == 2)
lib.patlink_named_group_number_free(names)
lib.patlink_region_free(region, 1)
lib.patlink_release(handle)
assert(lib.ptrreg_get(handle) == nil)
print("LuaJIT took " .. header .. " and called through it")
