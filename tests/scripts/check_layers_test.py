#!/usr/bin/env python3
"""The layer check on small trees: what passes, and each kind of finding."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check_layers.py")


def run(files):
    with tempfile.TemporaryDirectory() as root:
        for folder in ("platform/base", "platform/win32", "trov/core", "engine/foundation", "engine/world",
                       "engine/exe"):
            os.makedirs(os.path.join(root, folder), exist_ok=True)
        for path, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as f:
                f.write(text)
        done = subprocess.run([sys.executable, CHECK, "--root", root, "--strict"], capture_output=True, text=True)
        return done.returncode, done.stdout


class LayerCheck(unittest.TestCase):
    def test_includes_that_point_down_pass(self):
        code, out = run({
            "platform/base/plt.h": "#pragma once\n",
            "platform/win32/w.h": '#include "platform/base/plt.h"\n',
            "trov/core/t.h": '#include "platform/win32/w.h"\n#include <vector>\n',
            "engine/foundation/f.h": '#include "trov/core/t.h"\n',
            "engine/world/w.cpp": '#include "engine/foundation/f.h"\n#include "w.h"\n',
            "engine/world/w.h": "#pragma once\n",
            "engine/exe/e.cpp": '#include "engine/world/w.h"\n',
        })
        self.assertEqual(code, 0, out)

    def test_each_finding_fails(self):
        cases = [
            ("upward include", {"engine/foundation/f.cpp": '#include "engine/world/w.h"\n',
                                "engine/world/w.h": "#pragma once\n"}, "a higher layer"),
            ("upward include from the platform", {"platform/win32/w.cpp": '#include "trov/core/t.h"\n',
                                                  "trov/core/t.h": "#pragma once\n"}, "(platform < trov/core)"),
            ("cycle within a layer", {"platform/base/a.h": '#include "platform/win32/b.h"\n',
                                      "platform/win32/b.h": '#include "platform/base/a.h"\n'}, "cycle between"),
            ("POSIX header in engine code", {"engine/world/w.cpp": "#include <unistd.h>\n"}, "POSIX header"),
            ("POSIX directory header", {"engine/exe/e.cpp": "#include <sys/stat.h>\n"}, "POSIX header"),
            ("the engine including the tools' writers", {"engine/exe/e.cpp": '#include "tools/lib/big_writer.h"\n',
                                                         "tools/lib/big_writer.h": "#pragma once\n"},
             "(exe < tools)"),
        ]
        for name, files, text in cases:
            with self.subTest(name):
                code, out = run(files)
                self.assertEqual(code, 1, out)
                self.assertIn(text, out)

    def test_a_library_with_a_face_is_included_only_through_it(self):
        face = "ExternLibs/Vusk/sound/vusk_ext/inc"
        sources = "ExternLibs/Vusk/common/src"
        files = {f"{face}/snd_face.h": "#pragma once\n", f"{sources}/snd_inner.h": "#pragma once\n",
                 f"{sources}/snd_inner.cpp": f'#include "{face}/snd_face.h"\n#include "snd_inner.h"\n'}
        code, out = run({**files, "engine/sound/s.cpp": f'#include "{face}/snd_face.h"\n'})
        self.assertEqual(code, 0, out)
        code, out = run({**files, "engine/sound/s.cpp": f'#include "{sources}/snd_inner.h"\n'})
        self.assertEqual(code, 1, out)
        self.assertIn("not in ExternLibs/Vusk's face", out)

    def test_the_sound_engines_halves_meet_only_through_their_faces(self):
        inc = "ExternLibs/Vusk/sound/vusk_ext/inc"
        src = "ExternLibs/Vusk/common/src"
        table = ("| Files | Topic | Half |\n|---|---|---|\n"
                 "| `snd_locks` | locks | shared |\n"
                 "| `snd_upper_half` | the table | upper face |\n"
                 "| `snd_project`, `snd_events` | the project | upper |\n"
                 "| `snd_tool_entry` | the entry points | lower face |\n"
                 "| `rd_*`, `snd_tool` | the mixer | lower |\n"
                 "\n| File | Includes |\n|---|---|\n"
                 "| `snd_events` | `snd_tool` |\n")
        tree = {"ExternLibs/Vusk/halves.md": table,
                **{f"{inc}/{n}.h": "#pragma once\n"
                   for n in ("snd_locks", "snd_upper_half", "snd_project", "snd_events", "snd_tool_entry",
                             "rd_sound3d", "snd_tool")}}
        def src_file(name, *included):
            return {f"{src}/{name}.cpp": "".join(f'#include "{inc}/{i}.h"\n' for i in included)}

        code, out = run({**tree, **src_file("snd_project", "snd_project", "snd_locks", "snd_tool_entry",
                                            "snd_upper_half"),
                         **src_file("rd_sound3d", "snd_tool", "snd_upper_half", "snd_locks"),
                         **src_file("snd_events", "snd_tool")})
        self.assertEqual(code, 0, out)
        cases = [
            ("the lower half includes an upper-half file", src_file("rd_sound3d", "snd_project"),
             "the lower half's rd_sound3d includes snd_project of the upper half"),
            ("the upper half includes the lower half outside its faces", src_file("snd_project", "snd_tool"),
             "the upper half's snd_project includes snd_tool of the lower half"),
            ("the shared base includes a half", src_file("snd_locks", "snd_events"),
             "the shared half's snd_locks includes snd_events of the upper half"),
            ("a file in no half", src_file("snd_new", "snd_locks"), "snd_new is in no half"),
        ]
        for name, files, text in cases:
            with self.subTest(name):
                code, out = run({**tree, **files})
                self.assertEqual(code, 1, out)
                self.assertIn(text, out)

    def test_platform_code_may_use_posix(self):
        code, out = run({"platform/win32/w.cpp": "#include <unistd.h>\n#include <pthread.h>\n"})
        self.assertEqual(code, 0, out)


if __name__ == "__main__":
    unittest.main()
