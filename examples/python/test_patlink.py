"""Tests of the ctypes binding against the built library.

    PATLINK_LIBRARY=.../libpatlink.so.3 python3 -m unittest -v test_patlink

PATLINK_HEADER may name the public header (default: ../../src/patlink.h).
"""

import ctypes
import os
import re
import threading
import unittest

import patlink

lib = patlink.Library()

# The engine's codes (oniguruma.h); their texts are asked of the engine.
END_PATTERN_WITH_UNMATCHED_PARENTHESIS = -117
DEFAULT_ENCODING_IS_NOT_SET = -21
INVALID_ARGUMENT = -30
INVALID_COMBINATION_OF_OPTIONS = -403
INVALID_WIDE_CHAR_VALUE = -400
OPTION_DONT_CAPTURE_GROUP = 0x80
OPTION_CAPTURE_GROUP = 0x100
OPTION_POSIX_REGION = 0x800

POINTER_SIZE = ctypes.sizeof(ctypes.c_void_p)


def header_exports():
    """{name: parameter count} of the functions the header exports, and the
    names of the variables it exports."""
    path = os.environ.get("PATLINK_HEADER") or os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "patlink.h")
    with open(path, encoding="utf-8") as f:
        text = re.sub(r"/\*.*?\*/", " ", f.read(), flags=re.S)
    functions = {}
    for name, params in re.findall(
            r"PATLINK_API\s+[^;(]*?PATLINK_CALL\s*(\w+)\s*\(([^)]*)\)", text):
        params = params.strip()
        functions[name] = 0 if params in ("", "void") else params.count(",") + 1
    variables = set(re.findall(r"PATLINK_API\s+extern\s+\w+\s+(\w+)\s*;", text))
    return functions, variables


class Binding(unittest.TestCase):
    def test_declares_every_export_of_the_header(self):
        functions, variables = header_exports()
        self.assertEqual(len(functions) + len(variables), 28)
        declared = {name: len(argtypes) for name, (_, argtypes) in patlink.EXPORTS.items()}
        self.assertEqual(declared, functions)
        self.assertEqual(set(patlink.EXPORTED_VARIABLES), variables)
        for name in functions:
            function = getattr(lib, name)
            self.assertIs(function.argtypes, patlink.EXPORTS[name][1], name)

    def test_record_layouts_follow_the_pointer_width(self):
        p = POINTER_SIZE
        self.assertEqual(ctypes.sizeof(patlink.Region), {4: 20, 8: 32}[p])
        self.assertEqual(
            [getattr(patlink.Region, f).offset
             for f in ("allocated", "num_regs", "beg", "end", "history_root")],
            [0, 4, 8, 8 + p, 8 + 2 * p])
        self.assertEqual(ctypes.sizeof(patlink.NameRecord), {4: 12, 8: 24}[p])
        self.assertEqual(
            [getattr(patlink.NameRecord, f).offset for f in ("count", "numbers", "name")],
            [0, p, 2 * p])

    def test_a_library_that_cannot_be_loaded_says_why(self):
        with self.assertRaises(OSError) as caught:
            patlink.Library("no-such-libpatlink.so.3")
        message = str(caught.exception)
        self.assertTrue(message.startswith("cannot load no-such-libpatlink.so.3: "), message)
        self.assertIn(str(caught.exception.__cause__), message)

    def test_versions(self):
        self.assertEqual(lib.version, "3.0.0")
        onig_version = lib.dll.onig_version
        onig_version.restype = ctypes.c_char_p
        onig_version.argtypes = []
        self.assertEqual(lib.engine_version, onig_version().decode())

    def test_encoding_names_and_widths(self):
        for name, code, width in [("utf-8", 17, 1), ("UTF-16LE", 19, 2), ("utf_16_be", 18, 2),
                                  ("utf-32-le", 21, 4), ("latin-1", 1, 1),
                                  ("iso8859-11", 11, 1), ("shift_jis", 26, 1), (27, 27, 0)]:
            self.assertEqual(lib.encoding_code(name), code, name)
            self.assertEqual(lib.min_width(name), width, name)
        with self.assertRaises(ValueError):
            lib.encoding_code("utf-7")


class Compiling(unittest.TestCase):
    def test_failures_carry_the_engine_message(self):
        cases = [
            ("a(b", {}, END_PATTERN_WITH_UNMATCHED_PARENTHESIS),
            ("a", {"encoding": 27}, DEFAULT_ENCODING_IS_NOT_SET),
            ("a", {"encoding": 99}, DEFAULT_ENCODING_IS_NOT_SET),
            ("a", {"options": OPTION_POSIX_REGION}, INVALID_ARGUMENT),
            ("a", {"options": OPTION_DONT_CAPTURE_GROUP | OPTION_CAPTURE_GROUP},
             INVALID_COMBINATION_OF_OPTIONS),
        ]
        for pattern, kwargs, code in cases:
            with self.subTest(pattern=pattern, **kwargs):
                with self.assertRaises(patlink.CompileError) as caught:
                    lib.compile(pattern, **kwargs)
                self.assertEqual(caught.exception.message, lib.error_message(code))
                self.assertTrue(caught.exception.message)

    def test_strings_the_terminator_would_cut_are_refused(self):
        with self.assertRaises(ValueError):
            lib.compile("a\0b")
        with lib.compile("b", encoding="utf-16-le") as p:
            for subject in ["a\0b", b"a\0\0\0b\0", b"b\0a"]:
                with self.subTest(subject=subject), self.assertRaises(ValueError):
                    p.search(subject)
        with self.assertRaises(ValueError):
            lib.compile("a", encoding=23)  # EUC-TW: bytes only
        with self.assertRaises(ValueError):
            lib.compile("a", syntax="klingon")

    def test_syntax_by_name_or_code(self):
        # Group names exist in Ruby syntax and are plain text in ASIS.
        with lib.compile("(?<a>x)", syntax="ruby") as p:
            self.assertEqual(p.groupindex, {"a": (1,)})
        with lib.compile("(?<a>x)", syntax=0) as p:
            self.assertEqual(p.groupindex, {})
            self.assertIsNotNone(p.search("(?<a>x)"))


class Searching(unittest.TestCase):
    def setUp(self):
        self.p = lib.compile(r"(?<year>\d{4})-(?<month>\d\d)(?<day>-\d\d)?")
        self.addCleanup(self.p.close)

    def test_groups_spans_and_groupdict(self):
        m = self.p.search("released on 2026-12 and 2027-01-15")
        self.assertEqual(m.span(), (12, 19))
        self.assertEqual(m.group(), "2026-12")
        self.assertEqual(m.group(1, 2), ("2026", "12"))
        self.assertEqual(m.span("day"), (-1, -1))
        self.assertIsNone(m.group("day"))
        self.assertEqual(m.groups(), ("2026", "12", None))
        self.assertEqual(m.groupdict(), {"year": "2026", "month": "12", "day": None})
        self.assertEqual(list(m.groupdict()), ["year", "month", "day"])
        self.assertEqual(m.groupdict(""), {"year": "2026", "month": "12", "day": ""})
        with self.assertRaises(IndexError):
            m.group(4)
        with self.assertRaises(IndexError):
            m.group("hour")

        m = self.p.search("released on 2026-12 and 2027-01-15", start=m.end())
        self.assertEqual(m.span(), (24, 34))
        self.assertEqual(m["day"], "-15")
        self.assertEqual(self.p.captures, 3)

    def test_start_and_no_match(self):
        subject = "2026-12"
        self.assertEqual(self.p.search(subject, 0).span(), (0, 7))
        for start in (1, 7, 8, -1):
            with self.subTest(start=start):
                self.assertIsNone(self.p.search(subject, start))
        self.assertIsNone(self.p.search("no dates here"))
        self.assertIsNone(self.p.search(""))

    def test_string_indices_for_str_byte_offsets_for_bytes(self):
        with lib.compile("(w+)") as p:
            m = p.search("żółw ww")
            self.assertEqual((m.span(), m.group(1)), ((3, 4), "w"))
            self.assertEqual(m.byte_span(), (6, 7))
            self.assertEqual(p.search("żółw ww", start=4).span(), (5, 7))
            m = p.search("żółw ww".encode())
            self.assertEqual((m.span(), m.group(1)), ((6, 7), b"w"))
            self.assertEqual(p.search("żółw ww".encode(), start=7).span(), (8, 10))

    def test_one_name_on_several_groups(self):
        with lib.compile("(?<a>x)|(?<a>y)") as p:
            self.assertEqual(p.groupindex, {"a": (1, 2)})
            self.assertEqual(p.search("-y").groupdict(), {"a": "y"})
            self.assertEqual(p.search("-x").groupdict(), {"a": "x"})

    def test_search_failures_carry_the_engine_message(self):
        with lib.compile("b") as p:
            with self.assertRaises(patlink.SearchError) as caught:
                p.search(b"ab\xe3(")  # cut-short UTF-8 character
            self.assertEqual(caught.exception.code, INVALID_WIDE_CHAR_VALUE)
            self.assertEqual(caught.exception.message, lib.error_message(INVALID_WIDE_CHAR_VALUE))
        with lib.compile("b", encoding="utf-16-le") as p:
            with self.assertRaises(patlink.SearchError) as caught:
                p.search("abc".encode("utf-16-le"), start=1)  # inside a character
            self.assertEqual(caught.exception.code, INVALID_ARGUMENT)
            self.assertEqual(caught.exception.message, lib.error_message(INVALID_ARGUMENT))

    def test_every_codec_agrees_with_re(self):
        cases = [
            ("utf-8", "żółw 😀 abbc"), ("utf-16-le", "żółw 😀 abbc"),
            ("utf-16-be", "😀😀 abbc"), ("utf-32-le", "żółw 😀 abbc"),
            ("utf-32-be", "😀 abbc"), ("iso8859-2", "żółw abbc"),
            ("koi8-r", "кот abbc"), ("cp1251", "кот abbc"),
            ("shift_jis", "日本語 abbc"), ("euc_jp", "日本語 abbc"),
            ("euc_kr", "한국어 abbc"), ("gb2312", "中文 abbc"),
            ("big5", "中文 abbc"), ("gb18030", "中文😀 abbc"), ("ascii", "plain abbc"),
        ]
        expected = re.compile("(b+)(c)")
        for codec, subject in cases:
            with self.subTest(codec=codec), lib.compile("(b+)(c)", encoding=codec) as p:
                for start in (0, subject.index("b") + 1):
                    m, e = p.search(subject, start), expected.search(subject, start)
                    self.assertEqual([m.span(i) for i in range(3)],
                                     [e.span(i) for i in range(3)])
                    self.assertEqual(m.groups(), e.groups())


class Finditer(unittest.TestCase):
    def test_agrees_with_re(self):
        cases = [
            (r"\d+", "utf-8", "abé 1234 " * 50 + "7"),
            ("b*", "utf-8", "żabbcb😀b"),
            ("b*", "utf-16-le", "😀abbc😀"),
            (r"(é)|(b)", "utf-32-be", "ébéb"),
            (r"\w+", "shift_jis", "日本 語 abc"),
            (r"\w+", "latin-1", "déjà vu"),
        ]
        for pattern, codec, subject in cases:
            with self.subTest(pattern=pattern, codec=codec), \
                    lib.compile(pattern, encoding=codec) as p:
                for start in (0, 3):
                    got = [(m.span(), m.groups()) for m in p.finditer(subject, start)]
                    want = [(m.span(), m.groups()) for m in re.finditer(pattern, subject[start:])]
                    want = [((b + start, e + start), g) for (b, e), g in want]
                    self.assertEqual(got, want)
                    self.assertEqual([m.group() for m in p.finditer(subject, start)],
                                     [m.group() for m in re.finditer(pattern, subject[start:])])

    def test_bytes_step_over_whole_characters(self):
        with lib.compile("x*", encoding="utf-16-le") as p:
            raw = "a😀b".encode("utf-16-le")  # the emoji is a surrogate pair
            self.assertEqual([m.span() for m in p.finditer(raw)],
                             [(0, 0), (2, 2), (6, 6), (8, 8)])
        with lib.compile("x*") as p:
            self.assertEqual([m.span() for m in p.finditer("é".encode())], [(0, 0), (2, 2)])

    def test_nothing_outside_the_subject(self):
        with lib.compile("a") as p:
            self.assertEqual(list(p.finditer("aa", 3)), [])
            self.assertEqual(list(p.finditer("aa", -1)), [])
            self.assertEqual(list(p.finditer("")), [])

    def test_a_zero_character_is_refused_before_searching(self):
        with lib.compile("b") as p, lib.compile("b", encoding="utf-16-le") as q:
            for pattern, subject in [(p, "ab\0b"), (q, "ab\0b"), (p, b"ab\0"),
                                     (q, "ab".encode("utf-16-le") + b"\0\0b\0")]:
                with self.subTest(subject=subject):
                    with self.assertRaises(ValueError):
                        pattern.finditer(subject)
                    with self.assertRaises(ValueError):
                        pattern.search(subject)


class Threads(unittest.TestCase):
    """Eight threads compiling, registering, searching and closing at once;
    ctypes lets them all run inside the library together."""

    THREADS = 8
    ROUNDS = 2000

    def test_handles_stay_unique_and_matches_right(self):
        shared = lib.compile(r"(\d+)_(\d+)")
        self.addCleanup(shared.close)
        live = {}
        live_lock = threading.Lock()
        failures = []
        codecs = ["utf-8", "utf-16-le", "utf-32-be", "shift_jis"]

        def work(t):
            try:
                for i in range(self.ROUNDS):
                    codec = codecs[(t + i) % len(codecs)]
                    number = "%d_%d" % (t, i)
                    p = lib.compile(r"(?<n>%s)\." % number, encoding=codec)
                    handle = p.register()
                    with live_lock:
                        if handle in live:
                            failures.append("handle %d given twice" % handle)
                        live[handle] = t
                    subject = "日本 %s. %s" % (number, number)
                    m = p.search(subject)
                    if m is None or m.span() != (3, 4 + len(number)) or m.group("n") != number:
                        failures.append("%s in %r: %r" % (number, subject, m))
                    m = shared.search(subject)
                    if m is None or m.groups() != (str(t), str(i)):
                        failures.append("shared pattern in %r: %r" % (subject, m))
                    with live_lock:
                        del live[handle]
                    p.close()
            except Exception as e:  # reported below, with the thread
                failures.append("thread %d: %r" % (t, e))

        threads = [threading.Thread(target=work, args=(t,)) for t in range(self.THREADS)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        self.assertEqual(failures[:10], [])

    def test_finditer_from_several_threads_on_one_pattern(self):
        subject = "abé 1234 " * 300
        expected = [m.span() for m in re.finditer(r"\d+", subject)]
        failures = []
        with lib.compile(r"\d+") as p:
            def work():
                for _ in range(20):
                    got = [m.span() for m in p.finditer(subject)]
                    if got != expected:
                        failures.append(len(got))
            threads = [threading.Thread(target=work) for _ in range(self.THREADS)]
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join()
        self.assertEqual(failures, [])


class Utf16(unittest.TestCase):
    def test_subjects_with_surrogate_pairs(self):
        with lib.compile("(?<día>b+)(?<fin>c)?", encoding="utf-16-le") as p:
            subject = "😀a😀bbc bb"
            m = p.search(subject)
            self.assertEqual(m.span(), (3, 6))
            self.assertEqual(m.byte_span(), (10, 16))  # 😀 is two 16-bit units
            self.assertEqual(m.groupdict(), {"día": "bb", "fin": "c"})
            m = p.search(subject, start=6)
            self.assertEqual((m.span(), m.group("fin")), ((7, 9), None))
            self.assertIsNone(p.search(subject, start=9))
            raw = subject.encode("utf-16-le")
            self.assertEqual(p.search(raw).group(), "bbc".encode("utf-16-le"))

    def test_name_copies_end_in_two_zero_bytes(self):
        with lib.compile("(?<día>b)", encoding="utf-16-le") as p, p.names() as table:
            record = table._array[0]
            name = "día".encode("utf-16-le")
            self.assertEqual(ctypes.string_at(record.name, len(name) + 2), name + b"\0\0")
            self.assertEqual(list(table), [("día", (1,))])


class Names(unittest.TestCase):
    def test_records_stay_readable_after_the_pattern_is_released(self):
        for codec in ("utf-8", "utf-16-le", "utf-32-be", "shift_jis"):
            with self.subTest(codec=codec):
                p = lib.compile("(?<first>a)(?<second>b)(?<first>c)(?<日本>d)", encoding=codec)
                table = p.names()
                p.close()
                # Nothing in the records points into the freed pattern.
                junk = [lib.compile("(?<zz%d>q)" % i, encoding=codec) for i in range(20)]
                self.assertEqual(len(table), 3)
                self.assertEqual(sorted(table),
                                 [("first", (1, 3)), ("second", (2,)), ("日本", (4,))])
                table.close()
                table.close()
                for j in junk:
                    j.close()

    def test_pattern_without_names(self):
        with lib.compile("(a)(b)") as p:
            self.assertEqual(len(p.names()), 0)
            self.assertEqual(p.groupindex, {})
            self.assertEqual(p.search("ab").groupdict(), {})
            self.assertEqual(p.search("ab").groups(), ("a", "b"))


class Handles(unittest.TestCase):
    def test_a_registered_pattern_is_released_by_its_handle(self):
        p = lib.compile("a+")
        handle = p.register()
        self.assertEqual(p.register(), handle)
        self.assertEqual(lib.ptrreg_get(handle), p._pointer.value)
        self.assertEqual(lib.entry_key.value, handle)
        p.close()
        self.assertIsNone(lib.ptrreg_get(handle))
        with self.assertRaises(ValueError):
            p.search("a")

    def test_unregistering_keeps_the_pattern(self):
        with lib.compile("a+") as p:
            handle = p.register()
            p.unregister()
            self.assertIsNone(lib.ptrreg_get(handle))
            self.assertEqual(p.search("baa").span(), (1, 3))

    def test_a_handle_passed_on_is_released_by_whoever_holds_it(self):
        p = lib.compile("a+")
        handle = p.detach()
        with self.assertRaises(ValueError):
            p.search("a")
        p.close()  # owns nothing any more
        self.assertIsNotNone(lib.ptrreg_get(handle))
        lib.release(handle)
        self.assertIsNone(lib.ptrreg_get(handle))
        self.assertEqual(lib.patlink_id_limit(), 0xFFFFFFFF)


if __name__ == "__main__":
    unittest.main()
