#!/usr/bin/env python3
"""Writes the seed corpus (fuzz/corpus/) in the fuzz target's input layout.

Seeds are starting points, not tests: a pattern and a subject for every
encoding, named groups, handles, the option and code corners, and the
malformed subjects and inner starts that the library must stop before the
engine sees them. Run it again after changing the layout; file names are
stable so that the diff shows what changed.
"""
import os
import struct
import sys

CUT, RAW_ENC, RAW_SYN, HIGH_OPT, MISALIGN, FREE_FIRST, RESET_IDS, CASE_FOLD = (
    0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80)

# code -> Python codec for text given as str (None: bytes only)
CODECS = {0: "ascii", 1: "latin-1", 17: "utf-8", 18: "utf-16-be", 19: "utf-16-le",
          20: "utf-32-be", 21: "utf-32-le", 22: "euc-jp", 23: None, 24: "euc-kr",
          25: "gb2312", 26: "shift_jis", 28: "koi8-r", 29: "cp1251", 30: "big5",
          31: "gb18030"}


def enc(text, code):
    if isinstance(text, bytes):
        return text
    codec = CODECS.get(code) or "latin-1"
    return text.encode(codec)


def seed(pattern, subject, code=17, syntax=9, options=0, flags=CUT,
         raw_enc=None, raw_syn=None, selector=0, unused=0):
    pattern, subject = enc(pattern, code), enc(subject, code)
    out = bytearray([flags | (RAW_ENC if raw_enc is not None else 0)
                     | (RAW_SYN if raw_syn is not None else 0)
                     | (HIGH_OPT if options > 0xFFFF else 0),
                     code % 256, syntax % 256])
    out += struct.pack("<H", options & 0xFFFF)
    if options > 0xFFFF:
        out += struct.pack("<H", options >> 16)
    if raw_enc is not None:
        out += struct.pack("<I", raw_enc & 0xFFFFFFFF)
    if raw_syn is not None:
        out += struct.pack("<I", raw_syn & 0xFFFFFFFF)
    out += bytes([selector, unused % 256])
    out += struct.pack("<H", len(pattern)) + pattern + subject
    return bytes(out)


SEEDS = {}

# One everyday pattern per encoding.
for code in list(range(0, 27)) + [28, 29, 30, 31]:
    text = "\u3042x\u3044" if code in (17, 18, 19, 20, 21, 22, 26, 31) else "axb"
    SEEDS["enc-%02d" % code] = seed(r"(\w)(x)?\b", "zz " + text, code=code)
SEEDS["enc-23-euc-tw"] = seed(b"(.)\\W", b"a\xc4\xa1\x8e\xa2\xa1\xa1b", code=23)

# Every syntax, and the default one through codes past the table.
for syntax in range(0, 12):
    SEEDS["syntax-%02d" % syntax] = seed(r"a(b|c)+\1", "xabcbc", syntax=syntax)
SEEDS["syntax-negative"] = seed(r"(?<=ab*)c", "abbc", raw_syn=-1)
SEEDS["syntax-huge"] = seed(r"(?i)A", "a", raw_syn=0x7FFFFFFF)

# Codes without an encoding.
SEEDS["enc-27"] = seed("a", "a", code=27)
SEEDS["enc-32"] = seed("a", "a", code=32)
SEEDS["enc-negative"] = seed("a", "a", raw_enc=-1)
SEEDS["enc-raw-valid"] = seed("a+", "baa", code=19, raw_enc=19)

# Names: one name on two groups, several names, UTF-16/32 name copies.
SEEDS["names-shared"] = seed("(?<a>x)|(?<a>y)", "zy")
SEEDS["names-two"] = seed("(?<first>a)(?<second>b)", "ab", flags=CUT | FREE_FIRST)
SEEDS["names-utf16"] = seed("(?<nm>\u3042)(?<n2>.)", "\u3042\u3044", code=19)
SEEDS["names-utf32"] = seed("(?<long_name>.)", "x", code=20, flags=CUT | RESET_IDS)
SEEDS["names-perl-ng"] = seed("(?P<w>b+)c", "abbc", syntax=8)

# Options: case-fold, not-bol, longest, capture both ways, POSIX region.
SEEDS["opt-ignorecase"] = seed("STRASSE", "stra\u00dfe", options=0x1)
# The engine-wide case-fold default: none, ASCII only, Turkish (selector
# bits 6-7 pick it).
for i, name in enumerate(["none", "ascii", "turkish", "multi-turkish"]):
    SEEDS["casefold-" + name] = seed("(?i)\u00df\u0130|I", "SS\u0069\u0131", flags=CUT | CASE_FOLD,
                                     selector=i << 6)
SEEDS["opt-notbol"] = seed("^a", "a\na", options=0x200)
SEEDS["opt-longest"] = seed("a|ab|abc", "abc", options=0x10)
SEEDS["opt-both-capture"] = seed("(a)", "a", options=0x180)
SEEDS["opt-posix-region"] = seed("(a)", "a", options=0x800)
SEEDS["opt-validity"] = seed("a", b"a\xff", options=0x1000, code=0)
SEEDS["opt-high"] = seed(r"\w\b", "\u00e9t\u00e9", options=0x4000 | 0x8000 | 0x20000)

# Starts inside characters, and an unaligned host pointer.
SEEDS["start-utf16-odd"] = seed(r"\W\B", "x a", code=19, selector=128)
SEEDS["start-utf8-cont"] = seed(".", "\u3042\u3044\u3046", selector=100)
SEEDS["start-sjis-trail"] = seed(".", "\u3042\u3044", code=26)
SEEDS["start-gb18030"] = seed(".", b"\x81\x30\x81\x30\xa1\xa1a", code=31)
SEEDS["misaligned-utf32"] = seed("b", "abc", code=21, flags=CUT | MISALIGN, selector=2)

# Zero units inside characters (UTF-16LE 'A' is 41 00, U+0100 is 00 01),
# and a subject with a zero unit before its end, kept uncut.
SEEDS["zero-bytes-utf16"] = seed("\u0100", "A\u0100", code=19)
SEEDS["zero-inside-uncut"] = seed("b", b"a\x00b", flags=0)

# Malformed subjects that made the engine read past the end.
for name, code, pattern, subject in [
        ("gb18030-lead", 31, "a", b"\x81"),
        ("utf8-d7", 17, r"\W\B", b"\xd7"),
        ("utf8-e3", 17, r"[^a]\B", b"\xe3"),
        ("eucjp-lead", 22, r"\W\B", b"\xa4"),
        ("sjis-lead", 26, r"\W\B", b"\x81"),
        ("big5-lead", 30, r"\W\B", b"\xa4"),
        ("euckr-lead", 24, r"\W\B", b"\xb0"),
        ("euccn-lead", 25, r"\W\B", b"\xb0"),
        ("euctw-lead", 23, r"\W\B", b"\x8e"),
        ("utf16le-high", 19, r"\W", b"\x00\xd8"),
        ("utf16be-high", 18, r"\X", b"\x00\x61\xd8\x00")]:
    SEEDS["malformed-" + name] = seed(pattern, subject, code=code)

# Patterns the engine itself refuses, malformed ones included.
SEEDS["bad-paren"] = seed("a(b", "ab")
SEEDS["bad-utf8-pattern"] = seed(b"a\xe3", b"a")
SEEDS["bad-escape-short"] = seed(r"\xE3\x81", "a")

# Engine features: callouts, absent operator, conditionals, back-refs,
# look-behind, \K, grapheme clusters, subexpression calls.
SEEDS["callout-fail-utf16"] = seed("a(*FAIL)|b", "ab", code=19, syntax=10)
SEEDS["callout-count"] = seed("(?:a(*COUNT[x]{X}))+(*MAX{2})", "aaa", syntax=10)
SEEDS["absent"] = seed("(?~abc)", "abababc")
SEEDS["conditional"] = seed("(a)?(?(1)b|c)", "abc")
SEEDS["backref-level"] = seed(r"(?<x>a|\(\g<x>\))\k<x+0>", "((a))((a))")
SEEDS["lookbehind-k"] = seed(r"(?<=a)b\Kc", "abc")
SEEDS["grapheme"] = seed(r"\X\y", "e\u0301\U0001F600", options=0x40000)
SEEDS["subexp-call"] = seed(r"(?<p>\(\g<p>*\))", "(()())")
SEEDS["property"] = seed(r"\p{Hiragana}+\P{^Alpha}", "\u3042\u3044a")
SEEDS["classes"] = seed(r"[[:alpha:]&&[^a-c]][\x{3042}-\x{3093}]", "d\u3044")

# Strings at a page end before an inaccessible page (bit 6 of the name
# table's argument), long enough for block-wise scanning, whole or cut short.
GUARD = 0x40
SEEDS["guard-empty"] = seed("", "", code=0, unused=GUARD)
SEEDS["guard-utf8-long"] = seed("z|\u3044", "a" * 100 + "\u3042" * 20, unused=GUARD)
SEEDS["guard-utf8-cut-lead"] = seed("a", b"a" * 70 + b"\xe3", unused=GUARD)
SEEDS["guard-utf16le-long"] = seed("z", "a" * 90, code=19, unused=GUARD)
SEEDS["guard-utf16le-high-end"] = seed("a", "a".encode("utf-16-le") * 63 + b"\x00\xd8",
                                      code=19, unused=GUARD)
SEEDS["guard-utf16be-pairs"] = seed(".", "\U0001F600" * 30, code=18, unused=GUARD)
SEEDS["guard-utf32be"] = seed("z", "ab" * 40, code=20, unused=GUARD)
SEEDS["guard-gb18030-cut"] = seed(".", b"\x81\x30\x81\x30" * 20 + b"\x81", code=31,
                                  unused=GUARD)

# Slow on purpose: the engine's limits end them.
SEEDS["slow-nested"] = seed(r"(\w+\s?)*$", "a" * 30 + "!")
SEEDS["slow-backref"] = seed(r"(a*)*b\1", "a" * 40)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "corpus")
    os.makedirs(out, exist_ok=True)
    for name, data in sorted(SEEDS.items()):
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
    print("%d seeds in %s" % (len(SEEDS), out))


if __name__ == "__main__":
    main()
