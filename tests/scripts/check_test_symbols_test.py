#!/usr/bin/env python3
"""The batched build's symbol check on small build folders: a test object
that defines a library's strong symbol is found; weak definitions, and
names the test keeps to itself, pass."""
import os
import pathlib
import subprocess
import sys
import tempfile
import unittest

CHECK = pathlib.Path(__file__).resolve().parents[2] / "cmake" / "check_test_symbols.py"


def compile_to(obj, source):
    obj.parent.mkdir(parents=True, exist_ok=True)
    src = obj.with_suffix(".c")
    src.write_text(source)
    subprocess.run(["cc", "-c", str(src), "-o", str(obj)], check=True)
    src.unlink()


def archive(lib, source):
    obj = lib.with_suffix(".o")
    compile_to(obj, source)
    subprocess.run(["ar", "rcs", str(lib), str(obj)], check=True)
    obj.unlink()


def run(build):
    done = subprocess.run([sys.executable, str(CHECK), str(build)], capture_output=True, text=True)
    return done.returncode, done.stdout + done.stderr


class TestSymbols(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.build = pathlib.Path(self.tmp.name)
        archive(self.build / "libworld.a", "int WOR_lCount(void) { return 1; }\nint WOR_g_lSeen = 3;\n")

    def tearDown(self):
        self.tmp.cleanup()

    def test_a_test_that_keeps_its_names_to_itself_passes(self):
        compile_to(self.build / "CMakeFiles/world_tests.dir/batch_0.o",
                   "static int Helper(void) { return 2; }\nint Kova_Test(void) { return Helper(); }\n")
        code, out = run(self.build)
        self.assertEqual(code, 0, out)
        self.assertIn("0 clashes", out)

    def test_a_test_object_defining_a_library_function_fails(self):
        compile_to(self.build / "CMakeFiles/world_tests.dir/batch_0.o", "int WOR_lCount(void) { return 2; }\n")
        code, out = run(self.build)
        self.assertEqual(code, 1, out)
        self.assertIn("defines WOR_lCount", out)
        self.assertIn("libworld.a", out)

    def test_a_test_support_archive_defining_a_library_variable_fails(self):
        compile_to(self.build / "CMakeFiles/world_tests.dir/batch_0.o", "int Kova_Test(void) { return 0; }\n")
        archive(self.build / "libworld_test_support.a", "int WOR_g_lSeen = 4;\n")
        code, out = run(self.build)
        self.assertEqual(code, 1, out)
        self.assertIn("defines WOR_g_lSeen", out)

    def test_a_weak_definition_passes(self):
        compile_to(self.build / "CMakeFiles/world_tests.dir/batch_0.o",
                   "__attribute__((weak)) int WOR_lCount(void) { return 2; }\n")
        code, out = run(self.build)
        self.assertEqual(code, 0, out)

    def test_a_folder_with_nothing_built_fails(self):
        code, out = run(pathlib.Path(self.tmp.name) / "empty")
        self.assertEqual(code, 1, out)
        self.assertIn("no test objects", out)


if __name__ == "__main__":
    unittest.main()
