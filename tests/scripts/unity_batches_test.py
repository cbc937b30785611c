#!/usr/bin/env python3
"""The batches of the batched build on small trees: which files share a batch,
how a batch is written, and that what it writes compiles."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

BATCHES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cmake", "unity_batches.py")

HELPER_A = '#include "lib/lib.h"\n\nnamespace {\nint Make() { return Lib() + 1; }\n}  // namespace\n\nint UseA() { return Make(); }\n'


def batch(files, sources, rename=None, size=12):
    """Writes `files` under a fresh root, batches `sources` (paths from the
    root) as one target and returns (root, what it compiles, {batch: text})."""
    root = tempfile.mkdtemp()
    for path, text in files.items():
        os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
        with open(os.path.join(root, path), "w") as f:
            f.write(text)
    out = os.path.join(root, "build", "kova_unity", "target")
    os.makedirs(out)
    with open(os.path.join(out, "sources.txt"), "w") as f:
        f.write(";".join(os.path.join(root, s) for s in sources))
    with open(os.path.join(out, "alone.txt"), "w") as f:
        f.write("")
    if rename:
        with open(os.path.join(out, "rename.txt"), "w") as f:
            f.write(rename)
    subprocess.run([sys.executable, BATCHES, root, str(size), out], check=True)
    with open(os.path.join(out, "batched.txt")) as f:
        compiled = [os.path.relpath(p, root) for p in f.read().split(";")]
    texts = {}
    for name in os.listdir(out):
        if name.startswith("batch_"):
            with open(os.path.join(out, name)) as f:
                texts[os.path.join("build", "kova_unity", "target", name)] = f.read()
    return root, compiled, texts


def compiles(root, text):
    """Whether a batch's text compiles, with the source root on the include path."""
    cxx = shutil.which("c++") or shutil.which("g++") or shutil.which("clang++")
    if not cxx:
        raise unittest.SkipTest("no C++ compiler")
    path = os.path.join(root, "check.cpp")
    with open(path, "w") as f:
        f.write(text)
    done = subprocess.run([cxx, "-std=c++20", "-fsyntax-only", "-I", root, path], capture_output=True, text=True)
    return done.returncode == 0, done.stderr


class UnityBatches(unittest.TestCase):
    def setUp(self):
        self.roots = []

    def tearDown(self):
        for root in self.roots:
            shutil.rmtree(root, ignore_errors=True)

    def run_batch(self, *args, **kwargs):
        root, compiled, texts = batch(*args, **kwargs)
        self.roots.append(root)
        return root, compiled, texts

    def test_library_files_with_the_same_helper_never_share_a_batch(self):
        files = {"lib/lib.h": "#pragma once\ninline int Lib() { return 1; }\n",
                 "src/a.cpp": HELPER_A, "src/b.cpp": HELPER_A.replace("UseA", "UseB")}
        _, compiled, texts = self.run_batch(files, ["src/a.cpp", "src/b.cpp"])
        self.assertEqual(sorted(compiled), ["src/a.cpp", "src/b.cpp"])
        self.assertEqual(texts, {})

    def test_test_files_with_the_same_helper_share_a_batch_each_in_a_namespace_of_its_own(self):
        test = '#include "lib/lib.h"\n#include "tests/near.h"\n\nnamespace {\nint Make() { return Lib() + Near(); }\n' \
               'int g_iUsed = Make();\n}  // namespace\n'
        files = {"lib/lib.h": "#pragma once\ninline int Lib() { return 1; }\n",
                 "tests/near.h": "#pragma once\ninline int Near() { return 2; }\n",
                 "tests/a/a_test.cpp": test, "tests/b/b_test.cpp": test}
        root, compiled, texts = self.run_batch(files, ["tests/a/a_test.cpp", "tests/b/b_test.cpp"])
        self.assertEqual(len(compiled), 1)
        text = texts[compiled[0]]
        # The headers first, once, outside every namespace.
        self.assertTrue(text.startswith('#include "lib/lib.h"\n#include "tests/near.h"\nnamespace kova_unity_a_test {\n'),
                        text)
        self.assertIn('namespace kova_unity_b_test {\n#include "tests/b/b_test.cpp"\n}', text)
        ok, errors = compiles(root, text)
        self.assertTrue(ok, errors)

    def test_a_header_beside_the_file_is_named_from_the_root(self):
        files = {"tests/a/near.h": "#pragma once\ninline int Near() { return 2; }\n",
                 "tests/a/a_test.cpp": '#include "near.h"\nnamespace {\nint Make() { return Near(); }\n}\n',
                 "tests/b/b_test.cpp": 'namespace {\nint Make() { return 3; }\n}\n'}
        root, compiled, texts = self.run_batch(files, ["tests/a/a_test.cpp", "tests/b/b_test.cpp"])
        text = texts[compiled[0]]
        self.assertTrue(text.startswith('#include "tests/a/near.h"\n'), text)
        ok, errors = compiles(root, text)
        self.assertTrue(ok, errors)

    def test_test_files_that_must_stay_in_the_global_namespace_keep_the_batch_rules(self):
        helper = 'namespace {\nint Make() { return 1; }\n}  // namespace\n'
        cases = [
            ("a using-directive", "namespace lib { int Other(); }\nusing namespace lib;\n" + helper),
            ("a function with outside linkage", helper + "int Shared() { return Make(); }\n"),
            ("an operator argument lookup finds", "struct S {};\n" + helper + "bool operator==(S, S) { return true; }\n"),
            ("a namespace a header opens too", '#include "tests/shared.h"\nnamespace shared {\nint Make() { return 1; }\n}\n'),
            ("a member defined out of its class", "struct T { int Get(); };\nint T::Get() { return 1; }\n" + helper),
            ("an include after the code", helper + '#include "tests/shared.h"\n'),
            ("an include under a condition", '#ifdef X\n#include "tests/shared.h"\n#endif\n' + helper),
            ("a specialisation", "template <class T> struct Q {};\ntemplate <> struct Q<int> {};\n" + helper),
        ]
        for name, text in cases:
            with self.subTest(name):
                files = {"tests/shared.h": "#pragma once\nnamespace shared { inline int Make() { return 0; } }\n",
                         "tests/a_test.cpp": text, "tests/b_test.cpp": helper}
                _, compiled, texts = self.run_batch(files, ["tests/a_test.cpp", "tests/b_test.cpp"])
                self.assertEqual(sorted(compiled), ["tests/a_test.cpp", "tests/b_test.cpp"], texts)

    def test_test_files_in_a_header_namespace_share_a_batch_inside_it(self):
        header = "#pragma once\nnamespace kova_test {\ninline int Base() { return 1; }\nstruct Fixture { int m = 2; };\n}\n"
        test = '#include "tests/fixture.h"\n\nnamespace kova_test {\nnamespace {\n\nusing E = Fixture;\n' \
               'int Make() { return Base() + E{}.m; }\nint g_iUsed = Make();\n\n}  // namespace\n}  // namespace kova_test\n'
        files = {"tests/fixture.h": header, "tests/a/a_test.cpp": test, "tests/b/b_test.cpp": test}
        root, compiled, texts = self.run_batch(files, ["tests/a/a_test.cpp", "tests/b/b_test.cpp"])
        self.assertEqual(len(compiled), 1)
        text = texts[compiled[0]]
        self.assertIn('namespace kova_test {\nnamespace kova_unity_b_test {\n#include "tests/b/b_test.cpp"\n'
                      '}  // namespace kova_unity_b_test\n}  // namespace kova_test\n', text)
        ok, errors = compiles(root, text)
        self.assertTrue(ok, errors)

    def test_test_files_in_a_header_namespace_that_would_change_meaning_keep_the_batch_rules(self):
        helper = "namespace {\nint Make() { return Base(); }\n}  // namespace\n"
        inside = "namespace kova_test {\n" + helper + "}  // namespace kova_test\n"
        cases = [
            ("a qualified name of it", inside.replace("return Base()", "return kova_test::Base()")),
            ("code before it", "namespace {\nint Before() { return 0; }\n}\n" + inside),
            ("code after it", inside + "namespace {\nint After() { return 0; }\n}\n"),
            ("a second header namespace", inside + "namespace other {\n" + helper + "}\n"),
            ("it opened inside another", "namespace mine {\n" + inside + "}\n"),
            ("a name the header has there too", inside.replace("namespace {\n", "namespace {\nint Base(int) { return 3; }\n")),
        ]
        for name, text in cases:
            with self.subTest(name):
                files = {"tests/fixture.h": "#pragma once\nnamespace kova_test { inline int Base() { return 1; } }\n"
                                            "namespace other { inline int Base() { return 2; } }\n",
                         "tests/a_test.cpp": '#include "tests/fixture.h"\n' + text,
                         "tests/b_test.cpp": '#include "tests/fixture.h"\n' + inside}
                _, compiled, texts = self.run_batch(files, ["tests/a_test.cpp", "tests/b_test.cpp"])
                self.assertEqual(sorted(compiled), ["tests/a_test.cpp", "tests/b_test.cpp"], texts)

    def test_renamed_entries_share_a_batch_and_a_file_alone_is_renamed_too(self):
        entry = '#include <cstddef>\n#include <cstdint>\nextern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t)' \
                ' { return %d; }\n'
        clash = '#include <cstddef>\n#include <cstdint>\nnamespace {\nint Only() { return 0; }\n}\nextern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t)' \
                ' { return Only(); }\n'
        files = {"fuzz/a_fuzz.cpp": entry % 1, "fuzz/b_fuzz.cpp": entry % 2,
                 "fuzz/c_fuzz.cpp": clash, "fuzz/d_fuzz.cpp": clash, "fuzz/main.cpp": "int main() { return 0; }\n"}
        root, compiled, texts = self.run_batch(files, ["fuzz/a_fuzz.cpp", "fuzz/b_fuzz.cpp", "fuzz/c_fuzz.cpp",
                                                       "fuzz/d_fuzz.cpp", "fuzz/main.cpp"],
                                               rename="LLVMFuzzerTestOneInput KovaReplay_")
        self.assertEqual(len(compiled), 2)
        everything = "".join(texts[c] for c in compiled)
        for stem in ("a_fuzz", "b_fuzz", "c_fuzz", "d_fuzz"):
            self.assertIn('#define LLVMFuzzerTestOneInput KovaReplay_%s\n#include "fuzz/%s.cpp"\n'
                          '#undef LLVMFuzzerTestOneInput\n' % (stem, stem), everything)
        self.assertIn('#include "fuzz/main.cpp"\n', everything)
        for c in compiled:
            ok, errors = compiles(root, texts[c])
            self.assertTrue(ok, errors)


if __name__ == "__main__":
    unittest.main()
