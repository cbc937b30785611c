#!/usr/bin/env python3
"""The stale-word check on small texts: what passes, and each kind of finding."""
import importlib.util
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check_stale_words.py")
module_found = importlib.util.spec_from_file_location("check_stale_words", SCRIPT)
stale = importlib.util.module_from_spec(module_found)
module_found.loader.exec_module(stale)


def findings(texts):
    return stale.check("/nonexistent", list(texts), texts)


class StaleWords(unittest.TestCase):
    def test_true_words_pass(self):
        texts = {
            "engine/a.cpp": "// A voice not started yet has no handle; the query's answer is not in yet.\n"
                            "int a = 0;  // frames not yet delivered\n",
            "engine/b.h": "#pragma once\n// Reads what a.cpp and <vector> hold, as <prefix>_connect.cpp does.\n",
            "engine/page.md": "# Page\n\nWhat the library does: reads `b.h`.\n",
            "scripts/s.py": "# Built in one pass.\nx = '# not built yet'  # the text is no comment\n",
            "engine/c.cpp": 'const char* s = "// not built yet";\n',
            # A comment below a trailing one but in another column is its own.
            "engine/d.cpp": "int a = 0;  // A voice\n// not built, yet heard.\nint b;\n",
            "scripts/t.py": 'def g():\n    """Answers a frame not decoded yet."""\n',
            "data/corpus.bin": "not built yet",
        }
        self.assertEqual(findings(texts), [])

    def test_each_finding_fails(self):
        cases = [
            ("a phrase split over two comment lines",
             {"engine/a.cpp": "// Releases the shared buffers. Not built\n// yet: the renderer makes none.\nvoid f();\n"},
             '"Not built yet"'),
            ("a phrase split inside a block comment",
             {"engine/a.h": "/* Zone sets are least\n   bodies here. */\n"}, '"least bodies"'),
            ("a phrase split over a page's lines",
             {"engine/README.md": "# X\n\nThe rest waits until the particle\nmodule lands.\n"},
             '"until the particle module lands"'),
            ("a script's comment", {"scripts/s.sh": "#!/bin/sh\n# Built so far: the loader.\n"}, '"Built so far"'),
            ("a page's unfinished heading", {"trov/README.md": "What runs today:\n"}, '"What runs today"'),
            ("a file the tree lacks", {"engine/a.cpp": "// The rest are in ren_render_stub.cpp.\n"},
             "names ren_render_stub.cpp"),
            ("a phrase of its own words", {"engine/a.h": "// A null text is a source not carried yet.\n"},
             '"not carried yet"'),
            ("a record with no operation",
             {"engine/a.cpp": "// An owned record has no copy operation yet.\n"}, '"has no copy operation yet"'),
            ("a comment after code going on below it",
             {"engine/a.cpp": "int a = 0;  // Zones are not built\n            // yet: nothing reads them.\nint b;\n"},
             '"not built yet"'),
            ("a trailing comment continued in a script",
             {"scripts/s.sh": "x=1  # the second pass is for a\n     # later session\n"}, '"for a later session"'),
            ("a comment after a prefixed string",
             {"scripts/s.py": "x = f'{a}'  # the reader is not built yet\n"}, '"not built yet"'),
            ("a Python docstring",
             {"scripts/s.py": 'def f():\n    """Reads the header.\n\n    The body is still to\n    come."""\n'},
             '"still to come"'),
        ]
        for what, texts, expected in cases:
            with self.subTest(what):
                found = findings(texts)
                self.assertEqual(len(found), 1, found)
                self.assertIn(expected, found[0])

    def test_every_file_git_keeps_is_read(self):
        # Files with no ending (CI's script, a tool) are read from the tree
        # itself, not only the sources the check once listed.
        with tempfile.TemporaryDirectory() as root:
            def write(path, text):
                os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
                with open(os.path.join(root, path), "w", encoding="utf-8") as f:
                    f.write(text)
            write(".ci/run", "#!/usr/bin/env bash\n# Fuzzing is off for now.\nexec ./scripts/test.sh\n")
            write("tools/gen", "#!/bin/sh\n# Streams are still to come.\n")
            write("engine/a.cpp", "// Reads a bank.\n")
            git = ["git", "-c", "user.email=a@b", "-c", "user.name=a"]
            subprocess.run(git + ["init", "-q"], cwd=root, check=True)
            subprocess.run(git + ["add", "-A"], cwd=root, check=True)
            run = subprocess.run([sys.executable, SCRIPT, "--root", root], capture_output=True, text=True)
        self.assertEqual(run.returncode, 1, run.stdout)
        self.assertIn('.ci/run:2: "for now"', run.stdout)
        self.assertIn('tools/gen:2: "still to come"', run.stdout)

    def test_the_line_of_a_finding_is_where_its_comment_starts(self):
        found = findings({"engine/a.cpp": "int x;\n\n// One.\n// Still to\n// come.\nint y;\n"})
        self.assertEqual(len(found), 1, found)
        self.assertTrue(found[0].startswith("engine/a.cpp:3:"), found[0])


if __name__ == "__main__":
    unittest.main()
