# The typical road from Ruby through Fiddle, its standard FFI, with
# Fiddle's default load flags: compile with named groups, register,
# search, read the region and the names, a compile error's message,
# release. Ruby's own runtime exports a fork of the engine under the same
# names; the library keeps to its own copy.
#
#   ruby search.rb [library]   (default: $PATLINK_LIBRARY, else libpatlink.so.3)
require "fiddle"

path = ARGV[0] || ENV.fetch("PATLINK_LIBRARY", "libpatlink.so.3")
lib = Fiddle.dlopen(path)

P = Fiddle::TYPE_VOIDP
I = Fiddle::TYPE_INT
U32 = -Fiddle::TYPE_INT # unsigned int: the 32-bit handles
def fn(lib, name, args, result) = Fiddle::Function.new(lib[name], args, result)

patlink_new = fn(lib, "patlink_new", [P, U32, I, I, P], P)
patlink_search = fn(lib, "patlink_search", [P, P, I, P], I)
patlink_region_new = fn(lib, "patlink_region_new", [], P)
patlink_region_free = fn(lib, "patlink_region_free", [P, I], Fiddle::TYPE_VOID)
patlink_number_of_names = fn(lib, "patlink_number_of_names", [P], I)
patlink_named_group_numbers = fn(lib, "patlink_named_group_numbers", [P, I], P)
patlink_named_group_number_free = fn(lib, "patlink_named_group_number_free", [P], Fiddle::TYPE_VOID)
patlink_register = fn(lib, "patlink_register", [P], U32)
patlink_release = fn(lib, "patlink_release", [U32], Fiddle::TYPE_VOID)
oniguruma_version = fn(lib, "oniguruma_version", [], P)
patlink_subject_new = fn(lib, "patlink_subject_new", [P, I, I], P)
patlink_subject_search = fn(lib, "patlink_subject_search", [P, P, I, P], I)
patlink_subject_free = fn(lib, "patlink_subject_free", [P], Fiddle::TYPE_VOID)

UTF8 = 17
RUBY_SYNTAX = 9
error = Fiddle::Pointer.malloc(90, Fiddle::RUBY_FREE)

# Records in the platform's natural layout: OnigRegion is
# {int allocated, int num_regs, int* beg, int* end, ...}, a name record
# {int32 count, int32* numbers, char* name}: three pointer-sized slots.
PTR = Fiddle::SIZEOF_VOIDP
def int_at(ptr, offset) = ptr[offset, 4].unpack1("l")
def ptr_at(ptr, offset) = Fiddle::Pointer.new(ptr[offset, PTR].unpack1(PTR == 8 ? "Q" : "L"))

puts "engine #{oniguruma_version.call.to_s}"

bad = patlink_new.call("a(b", 0, UTF8, RUBY_SYNTAX, error)
puts "a(b: #{bad.null? ? error.to_s : 'compiled?'}"

pattern = patlink_new.call("(?<year>\\d{4})-(?<month>\\d\\d)", 0, UTF8, RUBY_SYNTAX, error)
abort "compiling failed: #{error}" if pattern.null?
handle = patlink_register.call(pattern)

subject = "released on 2026-12-22"
region = patlink_region_new.call
at = patlink_search.call(pattern, subject, 0, region)
num_regs = int_at(region, 4)
beg = ptr_at(region, 8)
ends = ptr_at(region, 8 + PTR)
groups = (0...num_regs).map { |i| [int_at(beg, 4 * i), int_at(ends, 4 * i)] }
puts "match at #{at}: #{groups.inspect}"

count = patlink_number_of_names.call(pattern)
names = patlink_named_group_numbers.call(pattern, 0)
entries = (0...count).map do |i|
  r = names + i * 3 * PTR
  numbers = ptr_at(r, PTR)
  [ptr_at(r, 2 * PTR).to_s, (0...int_at(r, 0)).map { |j| int_at(numbers, 4 * j) }]
end
patlink_named_group_number_free.call(names)
puts "names: #{entries.sort_by { |_, numbers| numbers }.map { |n, numbers| "#{n}=#{numbers.join(',')}" }.join(' ')}"

puts "malformed subject: #{patlink_search.call(pattern, "2026-12-\xE3\x81".b, 0, region)}"

# A find-all: the subject checked once, as an object, then searched from
# each match's end without being looked at again.
text = "2026-12-22, 2026-12-23 and 2026-12-24"
s = patlink_subject_new.call(text, text.bytesize, UTF8)
abort "patlink_subject_new failed" if s.null?
found = []
from = 0
while (m = patlink_subject_search.call(pattern, s, from, region)) >= 0
  from = int_at(ptr_at(region, 8 + PTR), 0)
  found << text.byteslice(m...from)
end
patlink_subject_free.call(s)
puts "every match: #{found.join(' ')}"

patlink_region_free.call(region, 1)
patlink_release.call(handle)
