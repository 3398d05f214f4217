-- patlink from LuaJIT: its FFI takes patlink_ffi.h as it is, and the road
-- of a typical use follows, each step printed.
--   luajit host.lua [LIBRARY [PATLINK_FFI_H]]
local ffi = require("ffi")

local library = arg[1] or "libpatlink.so.3"
local header = arg[2] or (arg[0]:match("^(.*)[/\\]") or ".") .. "/../../src/patlink_ffi.h"
local file = assert(io.open(header, "rb"))
ffi.cdef(file:read("*a"))
file:close()

-- ffi.load raises the loader's own message (dlerror) when it fails.
local ok, lib = pcall(ffi.load, library)
if not ok then
  io.stderr:write("cannot load ", library, ": ", tostring(lib), "\n")
  os.exit(1)
end
print(("loaded %s: patlink %s, Oniguruma %s"):format(library,
  ffi.string(lib.patlink_version()), ffi.string(lib.oniguruma_version())))

-- Lua strings end in a zero byte already: the terminator UTF-8 needs.
local error = ffi.new("char[?]", lib.PATLINK_ERROR_BUFFER_SIZE)
if lib.patlink_new("a(b", 0, lib.PATLINK_ENC_UTF8, lib.PATLINK_SYNTAX_RUBY, error) == nil then
  print(("compiling %q fails: %s"):format("a(b", ffi.string(error)))
end
local pattern = "(?<year>\\d{4})-(?<month>\\d\\d)"
local p = lib.patlink_new(pattern, lib.PATLINK_OPTION_NONE, lib.PATLINK_ENC_UTF8,
                          lib.PATLINK_SYNTAX_RUBY, error)
assert(p ~= nil, ffi.string(error))
local handle = lib.patlink_register(p)
print(("compiled %s, handle %d"):format(pattern, handle))

local region = lib.patlink_region_new()
local subject = "released on 2026-12-22"
local at = lib.patlink_search(p, subject, 0, region)
print(("searching %q: match at %d"):format(subject, at))
for i = 0, region.num_regs - 1 do
  -- `end` is a keyword in Lua, so that field is read by its name as a string.
  local b, e = region.beg[i], region["end"][i]
  print(("  group %d: %d..%d %q"):format(i, b, e, subject:sub(b + 1, e)))
end

local names = lib.patlink_named_group_numbers(p, 0)
for i = 0, lib.patlink_number_of_names(p) - 1 do
  local group = names[i].numbers[0]
  print(("  name %s: group %d %q"):format(ffi.string(names[i].name), group,
    subject:sub(region.beg[group] + 1, region["end"][group])))
end

-- Every date of a longer text: the subject is checked once, as an object,
-- and each search starts where the last match ended without the library
-- looking at the bytes before it again. With a length, bytes after a zero
-- byte count too.
local text = "2026-12-22, 2026-12-23\0 and 2026-12-24"
local s = lib.patlink_subject_new(text, #text, lib.PATLINK_ENC_UTF8)
assert(s ~= nil, "patlink_subject_new")
local found, from = {}, 0
while true do
  local m = lib.patlink_subject_search(p, s, from, region)
  if m < 0 then break end
  found[#found + 1] = text:sub(m + 1, region["end"][0])
  from = region["end"][0]
end
lib.patlink_subject_free(s)
print(("every match in %d bytes: %s"):format(#text, table.concat(found, " ")))

lib.patlink_named_group_number_free(names)
lib.patlink_region_free(region, 1)
lib.patlink_release(handle)  -- unregisters and frees the pattern
print(("released the region and handle %d"):format(handle))
