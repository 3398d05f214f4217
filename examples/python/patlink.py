"""patlink from Python through ctypes, with nothing but the standard library.

Two layers, both meant to be copied:

* ``Library``: the loaded shared library with every export declared
  (argument and result types) and the two records as ctypes structures,
  read field by field. This is what any binding of patlink needs.
* ``Pattern``, ``Match`` and ``NameTable``: a Pythonic layer on top.

    import patlink
    lib = patlink.Library()          # $PATLINK_LIBRARY, or the platform's file name
    with lib.compile(r"(?<year>\\d{4})-(?<month>\\d\\d)") as p:
        m = p.search("released on 2026-12-22")
        m.span(), m.group("year"), m.groupdict()

Subjects and patterns are ``str`` (encoded with the pattern's encoding; the
library's terminator is added here) or ``bytes`` already in that encoding.
For ``str`` subjects offsets are string indices, as with ``re``; for
``bytes`` they are byte offsets, as the library gives them. A subject is
encoded once per search; ``finditer`` also hands it to the library once, as
a subject object (``patlink_subject_new``), so that each further match costs
the search only, not a new check of the whole subject. Offsets are mapped
back without walking the subject in Python.

Threads: ctypes lets other threads run during every library call, and the
library leaves the handle registry and the engine's defaults to the host to
serialise. This module does that with one lock of its own, ``LOCK``, held
around compiling, registering, unregistering and releasing, and around
``Library.set_default_syntax`` (compilations read the default syntax);
hold it too when calling the engine's own compile-time setters through
``Library.dll``. Searches run unlocked, in parallel, each with a region of
its own, so the engine's search-time settings (its retry and stack limits)
are set before other threads search. Close a pattern only once no thread
uses it.
"""

import array
import codecs
import ctypes
import os
import sys
import threading
from ctypes import POINTER, c_char_p, c_int, c_int32, c_uint32, c_void_p

__all__ = [
    "Library", "Pattern", "Match", "NameTable", "Region", "NameRecord",
    "PatlinkError", "CompileError", "SearchError",
    "ENCODINGS", "SYNTAXES", "EXPORTS", "LOCK",
]

# What the library leaves to the host to serialise is process-wide, whatever
# number of Library objects load it: one lock for the process.
LOCK = threading.RLock()


# --- The records ------------------------------------------------------------
# Natural layout: ctypes lays them out as the C compiler does, 20 and 12
# bytes with 4-byte pointers, 32 and 24 with 8-byte ones.

class Region(ctypes.Structure):
    """The engine's region record, filled by every search."""
    _fields_ = [
        ("allocated", c_int),          # capacity of beg and end
        ("num_regs", c_int),           # captures + 1 after a search
        ("beg", POINTER(c_int)),       # beg[i]: byte offset where group i starts, or -1
        ("end", POINTER(c_int)),       # end[i]: where it ends, or -1
        ("history_root", c_void_p),    # the engine's capture history; unused
    ]


class NameRecord(ctypes.Structure):
    """One group name with the numbers of the groups that carry it."""
    _fields_ = [
        ("count", c_int32),             # how many groups carry the name
        ("numbers", POINTER(c_int32)),  # count group numbers, ascending
        # The name in the pattern's encoding, ended by as many zero bytes
        # as the encoding's minimum width: not a C string in UTF-16/32.
        ("name", c_void_p),
    ]


class PatternPointer(c_void_p):
    """A compiled pattern, opaque to the host. False when NULL."""


class SubjectPointer(c_void_p):
    """A subject checked once by the library, opaque to the host."""


RegionPointer = POINTER(Region)
NamesPointer = POINTER(NameRecord)

# Every export: name -> (result type, argument types).
EXPORTS = {
    "patlink_new": (PatternPointer, [c_char_p, c_uint32, c_int32, c_int32, c_char_p]),
    "patlink_search": (c_int, [PatternPointer, c_char_p, c_int, RegionPointer]),
    "patlink_region_new": (RegionPointer, []),
    "patlink_region_free": (None, [RegionPointer, c_int]),
    "patlink_free": (None, [PatternPointer]),
    "patlink_number_of_names": (c_int, [PatternPointer]),
    "patlink_number_of_captures": (c_int, [PatternPointer]),
    "patlink_named_group_numbers": (NamesPointer, [PatternPointer, c_int]),
    "patlink_named_group_number_free": (None, [NamesPointer]),
    "patlink_enc_mbc_minlen": (c_int, [c_int32]),
    "patlink_version": (c_char_p, []),
    "oniguruma_version": (c_char_p, []),
    "patlink_register": (c_uint32, [PatternPointer]),
    "patlink_unregister": (PatternPointer, [c_uint32]),
    "patlink_release": (None, [c_uint32]),
    "patlink_id_limit": (c_uint32, []),
    "patlink_reset_id": (None, []),
    "ptrreg_set": (c_uint32, [c_void_p]),
    "ptrreg_get": (c_void_p, [c_uint32]),
    "ptrreg_remove": (c_void_p, [c_uint32]),
    "ptrreg_key_limit": (c_uint32, []),
    "ptrreg_reset_key": (None, []),
    "patlink_subject_new": (SubjectPointer, [c_char_p, c_int32, c_int32]),
    "patlink_subject_search": (c_int, [PatternPointer, SubjectPointer, c_int, RegionPointer]),
    "patlink_subject_free": (None, [SubjectPointer]),
    "patlink_subject_length": (c_int32, [SubjectPointer]),
    "patlink_subject_encoding": (c_int32, [SubjectPointer]),
}
# The one exported variable: the registry's key counter.
EXPORTED_VARIABLES = {"entry_key": c_uint32}

ERROR_BUFFER_SIZE = 90
MISMATCH = -1
INVALID_ARGUMENT = -30

# Encoding code -> Python codec (None: no Python codec; bytes only).
ENCODINGS = {
    0: "ascii",
    **{n: "iso8859-%d" % n for n in range(1, 12)},
    12: "iso8859-11",   # a second code for ISO-8859-11
    **{n: "iso8859-%d" % n for n in range(13, 17)},
    17: "utf-8", 18: "utf-16-be", 19: "utf-16-le", 20: "utf-32-be", 21: "utf-32-le",
    22: "euc_jp", 23: None, 24: "euc_kr", 25: "gb2312", 26: "shift_jis",
    28: "koi8-r", 29: "cp1251", 30: "big5", 31: "gb18030",
}
# EUC-TW has no Python codec; it is reachable by code with bytes. Codec
# names map to the lowest code (11, not 12, for ISO-8859-11).
_ENCODING_BY_CODEC = {}
for _code, _codec in sorted(ENCODINGS.items(), reverse=True):
    if _codec is not None:
        _ENCODING_BY_CODEC[codecs.lookup(_codec).name] = _code

SYNTAXES = {
    "asis": 0, "posix_basic": 1, "posix_extended": 2, "emacs": 3, "grep": 4,
    "gnu_regex": 5, "java": 6, "perl": 7, "perl_ng": 8, "ruby": 9,
    "default": 10,  # whatever the engine's default syntax is at the call
}
# The engine's syntax object behind each code below 10.
_SYNTAX_OBJECTS = [
    "OnigSyntaxASIS", "OnigSyntaxPosixBasic", "OnigSyntaxPosixExtended",
    "OnigSyntaxEmacs", "OnigSyntaxGrep", "OnigSyntaxGnuRegex", "OnigSyntaxJava",
    "OnigSyntaxPerl", "OnigSyntaxPerl_NG", "OnigSyntaxRuby",
]


def syntax_code(syntax):
    if isinstance(syntax, str):
        if syntax.lower() not in SYNTAXES:
            raise ValueError("no syntax code for %r" % (syntax,))
        return SYNTAXES[syntax.lower()]
    return syntax


# --- Errors -----------------------------------------------------------------

class PatlinkError(Exception):
    """A failure the library reported, with the engine's message."""

    def __init__(self, message, code=None):
        super().__init__(message)
        self.message = message
        self.code = code


class CompileError(PatlinkError):
    """patlink_new() refused the pattern; the message is the engine's."""


class SearchError(PatlinkError):
    """patlink_search() gave a negative code other than no-match."""


# --- The library --------------------------------------------------------------

def default_library_name():
    if sys.platform == "win32":
        return "patlink.dll"
    if sys.platform == "darwin":
        return "libpatlink.dylib"
    return "libpatlink.so.3"


class Library:
    """The loaded library. Every export is an attribute of the same name."""

    def __init__(self, path=None):
        path = path or os.environ.get("PATLINK_LIBRARY") or default_library_name()
        # CDLL: cdecl, which every export uses on every platform. The
        # loader's own reason (dlerror(), the Windows error) says why a
        # file was not found or not taken.
        try:
            self.dll = ctypes.CDLL(path)
        except OSError as e:
            raise OSError("cannot load %s: %s" % (path, e)) from e
        self.path = path
        for name, (restype, argtypes) in EXPORTS.items():
            function = getattr(self.dll, name)
            function.restype = restype
            function.argtypes = argtypes
            setattr(self, name, function)
        for name, ctype in EXPORTED_VARIABLES.items():
            setattr(self, name, ctype.in_dll(self.dll, name))
        # The engine's names are reachable through the library too. The
        # engine's function is variadic; the extra argument is read only for
        # codes that name a part of a pattern, which searches never give.
        self._error_code_to_str = self.dll.onig_error_code_to_str
        self._error_code_to_str.restype = c_int
        self._error_code_to_str.argtypes = [c_char_p, c_int]
        self._set_default_syntax = self.dll.onig_set_default_syntax
        self._set_default_syntax.restype = c_int
        self._set_default_syntax.argtypes = [c_void_p]

    @property
    def version(self):
        return self.patlink_version().decode("ascii")

    @property
    def engine_version(self):
        return self.oniguruma_version().decode("ascii")

    def error_message(self, code):
        """The engine's message for a search result code."""
        buffer = ctypes.create_string_buffer(ERROR_BUFFER_SIZE)
        self._error_code_to_str(buffer, code)
        return buffer.value.decode("utf-8", "replace")

    def encoding_code(self, encoding):
        """An encoding code from a code or a Python codec name."""
        if isinstance(encoding, int):
            return encoding
        try:
            return _ENCODING_BY_CODEC[codecs.lookup(encoding).name]
        except (LookupError, KeyError):
            raise ValueError("no encoding code for %r" % (encoding,)) from None

    def min_width(self, encoding):
        """The encoding's minimum character width (1, 2, 4; 0: no encoding)."""
        return self.patlink_enc_mbc_minlen(self.encoding_code(encoding))

    def compile(self, pattern, encoding="utf-8", syntax="ruby", options=0):
        return Pattern(self, pattern, encoding, syntax, options)

    def release(self, handle):
        """Unregisters and frees the pattern under a handle."""
        with LOCK:
            self.patlink_release(handle)

    def set_default_syntax(self, syntax):
        """Points the engine's default syntax (code 10 and above) at the
        syntax of a code below 10 or a name of SYNTAXES."""
        code = syntax_code(syntax)
        if not 0 <= code < len(_SYNTAX_OBJECTS):
            raise ValueError("no syntax object for %r" % (syntax,))
        address = ctypes.addressof(ctypes.c_char.in_dll(self.dll, _SYNTAX_OBJECTS[code]))
        with LOCK:
            self._set_default_syntax(address)


# array typecodes of 2- and 4-byte unsigned items, for looking at a string
# unit by unit in C rather than in Python.
_UNIT_TYPECODES = {2: "H", 4: next(t for t in "IL" if array.array(t).itemsize == 4)}


def _terminated(data, unit):
    """The bytes with the library's terminator: `unit` zero bytes."""
    if len(data) % unit:
        raise ValueError("%d bytes are not a whole number of %d-byte units"
                         % (len(data), unit))
    if unit == 1:
        at = data.find(0)
    else:
        units = array.array(_UNIT_TYPECODES[unit], data)
        at = units.index(0) * unit if 0 in units else -1
    if at >= 0:
        raise ValueError("a zero character at byte %d would end the string there" % at)
    return data + bytes(unit)


class _Subject:
    """A subject encoded once, terminated, with offsets mapped between its
    bytes and, for a str, its string indices."""

    def __init__(self, pattern, subject):
        self.text = isinstance(subject, str)
        self.string = subject
        unit = pattern.unit
        if self.text:
            if pattern.codec is None:
                raise ValueError("encoding %d takes bytes only" % pattern.encoding)
            # A NUL is the only character that encodes to an all-zero unit
            # in any of the codecs, so looking at the str is enough.
            at = subject.find("\0")
            if at >= 0:
                raise ValueError("a zero character at index %d would end the string there" % at)
            self.codec = pattern.codec
            data = subject.encode(self.codec)
            self.terminated = data + bytes(unit)
            # Every character takes at least `unit` bytes: when they add up
            # to exactly that, every one of them does.
            self.width = unit if len(data) == unit * len(subject) else 0
        else:
            data = bytes(subject)
            self.terminated = _terminated(data, unit)
            self.width = 1
        self.data = data
        self.length = len(data)
        # A known pair (byte offset, index) that walks forward with the
        # offsets asked for, so that mapping a run of matches is linear.
        self._byte, self._index = 0, 0

    def index(self, offset):
        """The string index of a byte offset at a character start."""
        if not self.text:
            return offset
        if self.width:
            return offset // self.width
        if offset >= self._byte:
            self._index += len(self.data[self._byte:offset].decode(self.codec))
            self._byte = offset
            return self._index
        return self._index - len(self.data[offset:self._byte].decode(self.codec))

    def offset(self, index):
        """The byte offset of a string index (0 <= index <= len)."""
        if not self.text:
            return index
        if self.width:
            return index * self.width
        if index >= self._index:
            self._byte += len(self.string[self._index:index].encode(self.codec))
            self._index = index
            return self._byte
        return self._byte - len(self.string[index:self._index].encode(self.codec))

    def text_of(self, beg, end):
        piece = self.data[beg:end]
        return piece.decode(self.codec) if self.text else piece


# --- The Pythonic layer -------------------------------------------------------

class Pattern:
    """A compiled pattern, owned until close() (or the end of a with block)."""

    def __init__(self, lib, pattern, encoding="utf-8", syntax="ruby", options=0):
        self.lib = lib
        self.encoding = lib.encoding_code(encoding)
        self.codec = ENCODINGS.get(self.encoding)
        self.unit = lib.patlink_enc_mbc_minlen(self.encoding)
        self.pattern = pattern
        self.handle = None
        self._pointer = None
        self._groupindex = None
        self._regions = []
        syntax = syntax_code(syntax)
        error = ctypes.create_string_buffer(ERROR_BUFFER_SIZE)
        # A code without an encoding has width 0; the library refuses it
        # with the engine's message, so let it.
        data = self._encode(pattern) if self.unit else b"\0"
        # Compiling reads the engine's defaults.
        with LOCK:
            pointer = lib.patlink_new(data, options, self.encoding, syntax, error)
        if not pointer:
            raise CompileError(error.value.decode("utf-8", "replace"))
        self._pointer = pointer

    def _encode(self, text):
        return _Subject(self, text).terminated

    def _live(self):
        if self._pointer is None:
            raise ValueError("the pattern has been released")
        return self._pointer

    @property
    def captures(self):
        return self.lib.patlink_number_of_captures(self._live())

    @property
    def groups(self):
        return self.captures

    def names(self):
        """The name records as a NameTable (one allocation, owned by it)."""
        count = self.lib.patlink_number_of_names(self._live())
        array = self.lib.patlink_named_group_numbers(self._live(), 0)
        if count > 0 and not array:
            raise MemoryError("patlink_named_group_numbers")
        return NameTable(self.lib, array, count, self.unit, self.codec)

    @property
    def groupindex(self):
        """{name: (group numbers)}, read once from the name records, in the
        order of the names' first groups (the engine's order is its own)."""
        if self._groupindex is None:
            with self.names() as table:
                self._groupindex = dict(sorted(table, key=lambda item: item[1][0]))
        return self._groupindex

    def search(self, subject, start=0):
        """The first match at or after `start`, or None."""
        encoded = _Subject(self, subject)
        if start < 0 or start > len(subject):
            return None
        return self._search(encoded, encoded.offset(start), start)

    def finditer(self, subject, start=0):
        """Every match from `start` on, one after the other, the subject
        encoded once. After an empty match the next search starts one
        character further."""
        encoded = _Subject(self, subject)
        if start < 0 or start > len(subject):
            return iter(())
        return self._matches(encoded, start)

    def _matches(self, encoded, start):
        offset = encoded.offset(start)
        # Checked once here; every search below starts where the last match
        # ended without the library looking at the bytes before it again.
        subject = self.lib.patlink_subject_new(encoded.data, encoded.length, self.encoding)
        if not subject:
            raise MemoryError("patlink_subject_new")
        try:
            while offset <= encoded.length:
                m = self._search(encoded, offset, start, subject)
                if m is None:
                    return
                yield m
                beg, end = m._byte_spans[0]
                offset = end if end > beg else self._next_character(encoded, end, subject)
        finally:
            self.lib.patlink_subject_free(subject)

    def _next_character(self, encoded, offset, subject):
        if encoded.text:
            index = encoded.index(offset)
            if index >= len(encoded.string):
                return encoded.length + 1
            return encoded.offset(index + 1)
        # Bytes: the library says where a character does not start.
        offset += self.unit
        while offset < encoded.length and self._probe(subject, offset) == INVALID_ARGUMENT:
            offset += self.unit
        return offset

    def _probe(self, subject, offset):
        return self.lib.patlink_subject_search(self._live(), subject, offset, None)

    def _search(self, encoded, offset, pos, subject=None):
        pointer = self._live()
        # A region of its own for each search in flight, kept for the next.
        try:
            region = self._regions.pop()
        except IndexError:
            region = self.lib.patlink_region_new()
            if not region:
                raise MemoryError("patlink_region_new")
        try:
            if subject is None:
                at = self.lib.patlink_search(pointer, encoded.terminated, offset, region)
            else:
                at = self.lib.patlink_subject_search(pointer, subject, offset, region)
            if at == MISMATCH:
                return None
            if at < 0:
                raise SearchError(self.lib.error_message(at), at)
            record = region.contents
            beg, end = record.beg, record.end
            spans = [(beg[i], end[i]) for i in range(record.num_regs)]
        finally:
            self._regions.append(region)
        return Match(self, encoded, pos, spans)

    def register(self):
        """Puts the pattern under a handle; close() then releases it by that."""
        self._live()
        if self.handle is not None:
            return self.handle
        with LOCK:
            handle = self.lib.patlink_register(self._pointer)
            # 0 is a real handle only after 2**32 registrations; before that
            # it means the registry had no memory for the entry.
            failed = handle == 0 and self.lib.entry_key.value != 0
        if failed:
            raise MemoryError("patlink_register")
        self.handle = handle
        return handle

    def unregister(self):
        """Takes the pattern out of the registry; it stays owned here."""
        if self.handle is not None:
            with LOCK:
                self.lib.patlink_unregister(self.handle)
            self.handle = None

    def detach(self):
        """Hands the pattern over to its handle and returns the handle: this
        object then owns nothing, and whoever holds the handle releases the
        pattern with Library.release(handle)."""
        handle = self.register()
        self.handle = None
        self._pointer = None
        self.close()
        return handle

    def close(self):
        """Releases the region and the pattern (by handle when registered)."""
        regions, self._regions = getattr(self, "_regions", []), []
        for region in regions:
            self.lib.patlink_region_free(region, 1)
        if self._pointer is not None:
            with LOCK:
                if self.handle is not None:
                    self.lib.patlink_release(self.handle)
                    self.handle = None
                else:
                    self.lib.patlink_free(self._pointer)
            self._pointer = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        try:
            self.close()
        except Exception:
            pass

    def __repr__(self):
        return "<patlink.Pattern %r, encoding %d>" % (self.pattern, self.encoding)


class Match:
    """One search result. Offsets follow the subject: string indices for str,
    byte offsets for bytes; -1 for a group that took no part."""

    def __init__(self, pattern, encoded, pos, byte_spans):
        self.re = pattern
        self.string = encoded.string
        self.pos = pos
        self._subject = encoded
        self._byte_spans = byte_spans

    def _index(self, group):
        if isinstance(group, str):
            numbers = self.re.groupindex.get(group)
            if numbers is None:
                raise IndexError("no such group: %r" % (group,))
            # A name on several groups stands for the last one that took part.
            for number in reversed(numbers):
                if self._byte_spans[number][0] >= 0:
                    return number
            return numbers[-1]
        if not 0 <= group < len(self._byte_spans):
            raise IndexError("no such group: %r" % (group,))
        return group

    def _offset(self, byte_offset):
        if byte_offset < 0:
            return byte_offset
        return self._subject.index(byte_offset)

    def byte_span(self, group=0):
        """The library's own byte offsets of a group."""
        return self._byte_spans[self._index(group)]

    def span(self, group=0):
        beg, end = self.byte_span(group)
        return (self._offset(beg), self._offset(end))

    def start(self, group=0):
        return self.span(group)[0]

    def end(self, group=0):
        return self.span(group)[1]

    def group(self, *groups):
        if not groups:
            groups = (0,)
        values = []
        for group in groups:
            beg, end = self.byte_span(group)
            values.append(None if beg < 0 else self._subject.text_of(beg, end))
        return values[0] if len(values) == 1 else tuple(values)

    def __getitem__(self, group):
        return self.group(group)

    def groups(self, default=None):
        values = (self.group(i) for i in range(1, len(self._byte_spans)))
        return tuple(default if v is None else v for v in values)

    def groupdict(self, default=None):
        values = {name: self.group(name) for name in self.re.groupindex}
        return {name: default if v is None else v for name, v in values.items()}

    def __repr__(self):
        return "<patlink.Match span=%r match=%r>" % (self.span(), self.group())


class NameTable:
    """The name records of one pattern, in the engine's order.

    One allocation that points nowhere into the pattern, so it stays
    readable after the pattern is released. Iterating yields
    (name, (group numbers...)); close() releases the array.
    """

    def __init__(self, lib, array, count, unit, codec):
        self.lib = lib
        self._array = array if array else None
        self.count = count if array else 0
        self.unit = unit
        self.codec = codec

    def _record_name(self, address):
        """The name's bytes, up to its terminator of `unit` zero bytes."""
        zero = bytes(self.unit)
        out = bytearray()
        while True:
            piece = ctypes.string_at(address + len(out), self.unit)
            if piece == zero:
                return bytes(out)
            out += piece

    def records(self):
        """[(name bytes, (numbers...))], read field by field."""
        if self._array is None and self.count:
            raise ValueError("the name table has been released")
        result = []
        for i in range(self.count):
            record = self._array[i]
            numbers = tuple(record.numbers[k] for k in range(record.count))
            result.append((self._record_name(record.name), numbers))
        return result

    def __iter__(self):
        for name, numbers in self.records():
            yield (name.decode(self.codec) if self.codec else name), numbers

    def __len__(self):
        return self.count

    def close(self):
        if self._array is not None:
            self.lib.patlink_named_group_number_free(self._array)
            self._array = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        try:
            self.close()
        except Exception:
            pass


if __name__ == "__main__":
    # python3 patlink.py PATTERN SUBJECT   (library from $PATLINK_LIBRARY)
    if len(sys.argv) != 3:
        sys.exit("usage: patlink.py PATTERN SUBJECT")
    lib = Library()
    with lib.compile(sys.argv[1]) as p:
        m = p.search(sys.argv[2])
        if m is None:
            print("no match")
            sys.exit(1)
        for i in range(p.captures + 1):
            print(i, m.span(i), m.group(i))
        print(m.groupdict())
