#!/usr/bin/env python3
"""Checks that no test object defines a strong global symbol a library also
defines.

The batched build compiles test files inside namespaces of their own and
libraries in batches of their own (cmake/README.md); a test object and a
library that both defined the same strong symbol would link whichever the
linker met first, silently, in one build and not in the other. Run by ctest
in the batched build (entry `unity.test_symbols`); also by hand:

    python3 cmake/check_test_symbols.py <build folder>

Test objects are those of the test programs (CMakeFiles/*_tests.dir) and of
the test-support libraries (lib*_test_support.a); library objects are the
build's other lib*.a at its top. Exit status 1 names every clash.
"""
import concurrent.futures
import os
import pathlib
import subprocess
import sys

# nm's letters of strong definitions: text, data, bss, read-only, small data.
STRONG = set("TDBRGS")


def strong_symbols(path):
    """The strong global symbols a file defines (an archive: all members)."""
    out = subprocess.run(["nm", "-g", "--defined-only", str(path)], check=True,
                         capture_output=True, text=True).stdout
    names = set()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) >= 3 and parts[-2] in STRONG:
            names.add(parts[-1])
    return names


def find_clashes(test_files, library_files):
    """[(symbol, test file, library file)] for every symbol both define."""
    # nm over large sanitized objects is most of the time: one per processor.
    with concurrent.futures.ThreadPoolExecutor(os.cpu_count() or 1) as pool:
        lib_names = list(pool.map(strong_symbols, library_files))
        test_names = list(pool.map(strong_symbols, test_files))
    owners = {}
    for lib, names in zip(library_files, lib_names):
        for name in names:
            owners.setdefault(name, lib)
    clashes = []
    for obj, names in zip(test_files, test_names):
        for name in sorted(names):
            if name in owners:
                clashes.append((name, obj, owners[name]))
    return clashes


def build_files(build):
    build = pathlib.Path(build)
    tests = sorted(p for d in build.glob("CMakeFiles/*_tests.dir") for p in d.rglob("*.o"))
    support = sorted(build.glob("lib*_test_support.a"))
    libraries = sorted(p for p in build.glob("lib*.a") if p not in support)
    return tests + support, libraries


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[0], file=sys.stderr)
        print("usage: check_test_symbols.py <build folder>", file=sys.stderr)
        return 2
    tests, libraries = build_files(argv[1])
    if not tests or not libraries:
        print(f"check_test_symbols: no test objects or libraries built in {argv[1]}", file=sys.stderr)
        return 1
    clashes = find_clashes(tests, libraries)
    for name, obj, lib in clashes:
        print(f"{obj}: defines {name}, also defined in {lib}")
    print(f"check_test_symbols: {len(tests)} test objects against {len(libraries)} libraries, "
          f"{len(clashes)} clashes")
    return 1 if clashes else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
