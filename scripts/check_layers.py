#!/usr/bin/env python3
"""Checks the includes of the engine, Trov and the platform stand-ins against
the layer order in ARCHITECTURE.md.

A file belongs to the library of its folder. It may include its own library
and the libraries of lower layers; an include of a library in a higher layer is
an upward include. Libraries of one layer (the platform stand-ins, the Trov
libraries) may include each other, but never in a cycle. Engine code includes
no POSIX header: the operating system is reached through Trov or platform/.

Within the sound engine, the two halves meet only through their faces: the
table in ExternLibs/Vusk/halves.md names each file's half, and an include
from one half into the other that is not a face of it (nor a crossing the
table still lists) is a finding.

Exit status 0 when nothing is found, 1 otherwise. Findings of the areas named
in REPORT_ONLY are printed but do not fail the check.
"""
import argparse
import fnmatch
import os
import re
import sys

# Bottom to top. Each entry is one layer: its libraries (folders). A folder
# ending in "/*" stands for each of its sub-folders.
LAYERS = [
    ("platform", ["platform/*"]),
    ("trov/core", ["trov/core"]),
    ("trov/filesystem", ["trov/filesystem"]),
    ("trov/asynch", ["trov/asynch"]),
    ("trov/init", ["trov/init"]),
    ("online", ["ExternLibs/OnlineServices", "ExternLibs/kelst"]),
    ("vusk", ["ExternLibs/Vusk"]),
    ("foundation", ["engine/foundation"]),
    ("graphicdxkit", ["engine/graphicdxkit"]),
    ("shaders", ["engine/graphicdxkit/shaders"]),
    ("world", ["engine/world"]),
    ("ai", ["engine/ai"]),
    ("animation", ["engine/animation"]),
    ("physics", ["engine/physics"]),
    ("render", ["engine/graphicdxkit/render"]),
    ("effects", ["engine/effects"]),
    ("sound", ["engine/sound"]),
    ("guinterface", ["engine/graphicdxkit/guinterface"]),
    ("ai/functions", ["engine/ai/functions"]),
    ("exe", ["engine/exe"]),
    ("tools", ["tools/lib"]),
]

# Libraries whose public headers sit in a folder of their own: another library
# may include only that folder's headers, never the library's sources.
FACES = {
    "ExternLibs/Vusk": "ExternLibs/Vusk/sound/vusk_ext/inc",
    "ExternLibs/kelst": "ExternLibs/kelst/Include/Common/kelst",
}

# Areas whose findings are reported without failing the check while they are
# being moved to this shape: "engine", "platform", "trov" (includes from or
# within those layers) and "posix" (POSIX headers in engine code).
REPORT_ONLY = set()

ROOTS = ["engine", "trov", "platform", "ExternLibs", "tools/lib"]
SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp")

POSIX_HEADERS = {
    "unistd.h", "fcntl.h", "pthread.h", "dirent.h", "semaphore.h", "dlfcn.h", "strings.h", "poll.h",
    "termios.h", "netdb.h", "sched.h", "spawn.h", "pwd.h", "grp.h", "syslog.h", "glob.h", "fnmatch.h",
    "libgen.h", "ifaddrs.h", "utime.h", "mqueue.h", "aio.h",
}
POSIX_PREFIXES = ("sys/", "netinet/", "arpa/", "net/")

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')

# The sound engine's halves: its folder and the table of its files.
HALVES_LIBRARY = "ExternLibs/Vusk"
HALVES_TABLE = "ExternLibs/Vusk/halves.md"
# What a file of one half may include of the other.
HALF_MAY_INCLUDE = {
    "upper": {"upper", "upper face", "shared", "lower face"},
    "upper face": {"upper", "upper face", "shared", "lower face"},
    "lower": {"lower", "lower face", "shared", "upper face"},
    "lower face": {"lower", "lower face", "shared", "upper face"},
    # The base both halves stand on may consult the table of calls too.
    "shared": {"shared", "upper face"},
}
TABLE_ROW = re.compile(r"^\|(.*)\|\s*$")
NAMES = re.compile(r"`([^`]+)`")


def library_rank(root):
    rank = {}
    layer_of = {}
    for i, (layer, libs) in enumerate(LAYERS):
        for lib in libs:
            if lib.endswith("/*"):
                parent = lib[:-2]
                found = [f"{parent}/{d}" for d in sorted(os.listdir(os.path.join(root, parent)))
                         if os.path.isdir(os.path.join(root, parent, d))]
            else:
                found = [lib]
            for name in found:
                rank[name] = i
                layer_of[name] = layer
    return rank, layer_of


def library_of(path, rank):
    """The library (folder) of a repository-relative path, or None."""
    folder = os.path.dirname(path)
    while folder:
        if folder in rank:
            return folder
        folder = os.path.dirname(folder)
    return None


def resolve(root, including, target):
    for candidate in (target, os.path.join(os.path.dirname(including), target)):
        norm = os.path.normpath(candidate)
        if os.path.isfile(os.path.join(root, norm)):
            return norm
    return None


def is_posix(header):
    return header in POSIX_HEADERS or header.startswith(POSIX_PREFIXES)


def scan(root, rank):
    """Yields (file, line number, delimiter, included text, resolved path)."""
    for top in ROOTS:
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.relpath(os.path.join(folder, name), root)
                with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if m:
                            delim, text = m.groups()
                            yield path, number, delim, text, resolve(root, path, text)


def read_halves(root):
    """The halves table: ([(name pattern, half)], {(file, included)} crossings
    left), or None when the tree has no table."""
    path = os.path.join(root, HALVES_TABLE)
    if not os.path.isfile(path):
        return None
    groups, crossings = [], set()
    with open(path, encoding="utf-8") as f:
        for line in f:
            m = TABLE_ROW.match(line)
            if not m:
                continue
            cells = [c.strip() for c in m.group(1).split("|")]
            if len(cells) == 3 and cells[2] in HALF_MAY_INCLUDE:
                groups += [(name, cells[2]) for name in NAMES.findall(cells[0])]
            elif len(cells) == 2 and NAMES.search(cells[0]):
                crossings |= {(NAMES.search(cells[0]).group(1), name) for name in NAMES.findall(cells[1])}
    return groups, crossings


def half_of(groups, path):
    stem = os.path.splitext(os.path.basename(path))[0]
    for pattern, half in groups:
        if fnmatch.fnmatchcase(stem, pattern):
            return stem, half
    return stem, None


def check_halves(halves, path, number, target):
    """A finding (text) for an include within the sound engine, or None."""
    groups, crossings = halves
    stem, half = half_of(groups, path)
    to_stem, to_half = half_of(groups, target)
    if half is None:
        return f"{path}:{number}: {stem} is in no half of {HALVES_TABLE}"
    if to_half is None or to_half in HALF_MAY_INCLUDE[half] or (stem, to_stem) in crossings:
        return None
    return f"{path}:{number}: the {half} half's {stem} includes {to_stem} of the {to_half} half ({HALVES_TABLE})"


def find_cycles(edges):
    """Strongly connected components of more than one library (Tarjan)."""
    index, low, on_stack, stack, out = {}, {}, set(), [], []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in sorted(edges.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            component = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                component.append(w)
                if w == v:
                    break
            if len(component) > 1:
                out.append(sorted(component))

    for v in sorted(edges):
        if v not in index:
            visit(v)
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    parser.add_argument("--strict", action="store_true", help="fail on the report-only areas too")
    parser.add_argument("--graph", action="store_true", help="print the library include graph")
    parser.add_argument("--quiet", action="store_true", help="print the report-only findings as a count")
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    rank, layer_of = library_rank(root)
    report_only = set() if args.strict else REPORT_ONLY

    findings = []  # (area, text)
    edges = {}
    examples = {}
    halves = read_halves(root)
    for path, number, delim, text, target in scan(root, rank):
        lib = library_of(path, rank)
        if lib is None:
            continue
        if halves and lib == HALVES_LIBRARY and target and library_of(target, rank) == lib:
            finding = check_halves(halves, path, number, target)
            if finding:
                findings.append(("engine", finding))
        if delim == "<" and target is None:
            if lib.startswith("engine/") and is_posix(text):
                findings.append(("posix", f"{path}:{number}: POSIX header <{text}> in engine code"))
            continue
        if target is None:
            continue
        to = library_of(target, rank)
        if to is None:
            if not target.startswith(("engine/", "trov/", "platform/", "ExternLibs/")):
                findings.append((layer_of[lib], f"{path}:{number}: includes {text}, which belongs to no library"))
            continue
        if to == lib:
            continue
        edges.setdefault(lib, set()).add(to)
        examples.setdefault((lib, to), f"{path}:{number}")
        face = FACES.get(to)
        if face is not None and not target.startswith(face + "/"):
            area = layer_of[lib] if layer_of[lib] in ("platform", "trov") else "engine"
            findings.append((area, f"{path}:{number}: {lib} includes {text}, which is not in {to}'s face ({face})"))
        if rank[to] > rank[lib]:
            area = layer_of[lib] if layer_of[lib] in ("platform", "trov") else "engine"
            findings.append((area, f"{path}:{number}: {lib} includes {text} of {to}, a higher layer "
                                   f"({layer_of[lib]} < {layer_of[to]})"))

    for component in find_cycles(edges):
        layers = {layer_of[lib] for lib in component}
        area = min(layers, key=lambda l: [x for x, _ in LAYERS].index(l)) if layers <= {"platform", "trov"} \
            else "engine"
        links = [f"{a} -> {b} ({examples[(a, b)]})" for a in component for b in component
                 if b in edges.get(a, ()) and (a, b) in examples]
        findings.append((area, "cycle between " + ", ".join(component) + ": " + "; ".join(links)))

    if args.graph:
        for lib in sorted(edges, key=lambda l: (rank[l], l)):
            print(f"{lib} -> {', '.join(sorted(edges[lib], key=lambda l: (rank[l], l)))}")

    failing = [text for area, text in findings if area not in report_only]
    reported = [(area, text) for area, text in findings if area in report_only]
    for text in failing:
        print(f"layer check: {text}")
    if not args.quiet:
        for area, text in reported:
            print(f"layer check (report only, {area}): {text}")
    if failing:
        print(f"layer check: FAILED, {len(failing)} finding(s)")
        return 1
    print(f"layer check: passed ({len(reported)} report-only finding(s))")
    return 0


if __name__ == "__main__":
    sys.exit(main())
