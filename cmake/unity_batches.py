#!/usr/bin/env python3
"""Writes the batches of the targets' batched build (KOVA_UNITY).

usage: unity_batches.py <source root> <batch size> <target folder>...

Each target's folder holds its sources ("sources.txt") and the sources that
compile by themselves ("alone.txt"), both separated by ';'; the batches are
written beside them and the sources the target compiles to "batched.txt",
separated by ';'. One run serves every target: starting the interpreter once
per target was most of a configure's time.

Every batch is a generated file that includes its sources by their path from
the source root, so the compiler cache sees the same text in every clone.
A file that defines a file-level name (a helper in an unnamed namespace, a
static function, a constant, a type of its own, a macro) never shares a batch
with a file that names it too: that would be a redefinition, a name hidden (a
local helper hiding a library's type of the same name) or, worse, a call bound
to the other file's helper. The names are read from each file's unindented
lines, which is how the code is laid out. A file named in `alone` compiles by
itself, as does one that cannot be read.
"""
import os
import re
import sys

IDENT = re.compile(r"[A-Za-z_]\w*")
KEYWORDS = {
    "if", "for", "while", "switch", "return", "sizeof", "alignof", "decltype", "static_assert", "operator",
    "const", "constexpr", "static", "inline", "void", "int", "unsigned", "char", "bool", "float", "double",
    "long", "short", "auto", "template", "typename", "class", "struct", "enum", "union", "namespace", "using",
    "extern", "noexcept", "override", "final", "explicit", "virtual", "friend", "thread_local", "volatile",
}
TYPE_DEF = re.compile(r"^(?:template\s*<.*>\s*)?(?:struct|class|union|enum(?:\s+class|\s+struct)?)\s+"
                      r"(?:\[\[.*?\]\]\s*)?([A-Za-z_]\w*)\s*(?:final\s*)?(?::[^:]|\{|$)")
ALIAS = re.compile(r"^(?:template\s*<.*>\s*)?using\s+([A-Za-z_]\w*)\s*=")
TYPEDEF = re.compile(r"^typedef\b.*?\b([A-Za-z_]\w*)\s*(?:\[[^\]]*\])?\s*;")
FUNC = re.compile(r"^(?!template\b)[^\s(=;{}#][^(=;{}]*?(?<!::)(?<!~)\b([A-Za-z_]\w*)\s*\(")
VAR = re.compile(r"^(?!template\b|return\b|extern\b|using\b|typedef\b|namespace\b)[^\s(=;{}#/][^(=;{}]*?"
                 r"(?<!::)\b([A-Za-z_]\w*)\s*(?:\[[^\]]*\]\s*)*(?:=|\{|;)")
DEFINE = re.compile(r"^\s*#\s*define\s+([A-Za-z_]\w*)")
UNDEF = re.compile(r"^\s*#\s*undef\s+([A-Za-z_]\w*)")
NESTED = re.compile(r"\([^()]*\)|\{[^{}]*\}|\[[^\[\]]*\]")
MORE_DECLARATORS = re.compile(r",\s*([A-Za-z_]\w*)\s*(?==|\{|;|,|$)")
USING = re.compile(r"^using\s+namespace\s+([\w:]+)\s*;")


# What strip() blanks out, in the order the text is read: a line comment, a
# block comment (to the end when unclosed), a raw string, a string or
# character literal (ending at its line's end when unclosed).
LITERAL_OR_COMMENT = re.compile(r'''//[^\n]*|/\*.*?(?:\*/|\Z)|R"([^(]*)\(.*?(?:\)\1"|\Z)|"(?:\\.|[^"\\\n])*(?:"|\n)?|'(?:\\.|[^'\\\n])*(?:'|\n)?''',
                                re.S)


def blank(m):
    """A comment keeps only its line breaks; a literal becomes empty quotes."""
    t = m.group(0)
    if t.startswith("//"):
        return ""
    if t.startswith("/*"):
        return "\n" * t.count("\n")
    if t.startswith("R"):
        return '""' + "\n" * t.count("\n")
    return t[0] * 2


def strip(text):
    """The text without comments, string and character literals (lines kept)."""
    return LITERAL_OR_COMMENT.sub(blank, text)


INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def test_header_names(root, path, seen):
    """Every identifier of the test headers the file includes, and of theirs: a
    fixture's code is compiled into each file that includes it, so its names
    are that file's too. Headers outside tests/ are left out: they belong to
    libraries whose names no test defines again."""
    with open(path, encoding="utf-8", errors="replace") as f:
        raw = f.read()
    names = set()
    for inc in INCLUDE.findall(raw):
        # The include folders: the source root, tests/ (as the test targets
        # have it) and the including file's own folder.
        for base in (root, os.path.join(root, "tests"), os.path.dirname(path)):
            header = os.path.normpath(os.path.join(base, inc))
            if header in seen or not os.path.isfile(header):
                continue
            if os.path.relpath(header, root).split(os.sep)[0] != "tests":
                break
            seen.add(header)
            with open(header, encoding="utf-8", errors="replace") as f:
                names |= set(IDENT.findall(strip(f.read())))
            names |= test_header_names(root, header, seen)
            break
    return names


def file_names(path, root):
    """(names the file defines at file level, macros it leaves defined, every identifier it uses
    itself or through the test headers it includes, namespaces it opens with a using-directive)."""
    with open(path, encoding="utf-8", errors="replace") as f:
        text = strip(f.read())
    defs, macros, usings = set(), set(), set()
    lines = text.split("\n")
    for k, line in enumerate(lines):
        m = DEFINE.match(line)
        if m:
            macros.add(m.group(1))
            continue
        m = UNDEF.match(line)
        if m:
            macros.discard(m.group(1))
            continue
        if not line or line[0].isspace() or line[0] in "}#":
            continue
        m = USING.match(line)
        if m:
            usings.add(m.group(1))
            continue
        for rx in (TYPE_DEF, ALIAS, TYPEDEF):
            m = rx.match(line)
            if m:
                defs.add(m.group(1))
                break
        else:
            m = FUNC.match(line)
            if m and m.group(1) not in KEYWORDS:
                # A definition, not a declaration: the body opens before any ';'.
                rest = "\n".join(lines[k:k + 12])[m.end():]
                brace, semi = rest.find("{"), rest.find(";")
                if brace >= 0 and (semi < 0 or brace < semi):
                    defs.add(m.group(1))
                continue
            m = VAR.match(line)
            if m and m.group(1) not in KEYWORDS:
                defs.add(m.group(1))
                # The other declarators of the same line ("a = 1, b = 2;").
                rest = line[m.end():]
                while True:
                    flat = NESTED.sub("", rest)
                    if flat == rest:
                        break
                    rest = flat
                defs.update(MORE_DECLARATORS.findall(rest))
    return defs, macros, set(IDENT.findall(text)) | test_header_names(root, path, set()), usings


def read_list(path):
    with open(path, encoding="utf-8") as f:
        return [s for s in f.read().split(";") if s]


def batch_target(root, size, out_dir):
    """Writes one target's batches and the list of what it compiles."""
    sources = read_list(os.path.join(out_dir, "sources.txt"))
    alone = set(read_list(os.path.join(out_dir, "alone.txt")))
    singles, batches = [], []  # batches: [files, defs, macros, identifiers, using-directives]
    for src in sources:
        rel = os.path.relpath(src, root)
        if src in alone or not src.endswith(".cpp") or rel.startswith(".."):
            singles.append(src)
            continue
        try:
            defs, macros, idents, usings = file_names(src, root)
        except OSError:
            singles.append(src)
            continue
        for b in batches:
            # A using-directive reaches every later file of the batch: the
            # file joins only where it opens at least the same namespaces.
            if (len(b[0]) < size and not (defs & b[3]) and not (b[1] & idents) and not (macros & b[3])
                    and not (b[2] & idents) and b[4] <= usings):
                b[0].append(rel)
                b[1] |= defs
                b[2] |= macros
                b[3] |= idents
                b[4] |= usings
                break
        else:
            batches.append([[rel], set(defs), set(macros), set(idents), set(usings)])
    wanted = set()
    result = list(singles)
    for i, b in enumerate(batches):
        if len(b[0]) == 1:
            result.append(os.path.join(root, b[0][0]))
            continue
        name = os.path.join(out_dir, "batch_%d.cpp" % i)
        text = "".join('#include "%s"\n' % rel for rel in b[0])
        wanted.add(name)
        # Rewritten only when it changes, so a new configure does not rebuild the batch.
        try:
            with open(name, encoding="utf-8") as f:
                same = f.read() == text
        except OSError:
            same = False
        if not same:
            with open(name, "w", encoding="utf-8") as f:
                f.write(text)
        result.append(name)
    for old in os.listdir(out_dir):
        full = os.path.join(out_dir, old)
        if full not in wanted and old.startswith("batch_"):
            os.remove(full)
    with open(os.path.join(out_dir, "batched.txt"), "w", encoding="utf-8") as f:
        f.write(";".join(result))


def main():
    root, size = sys.argv[1], int(sys.argv[2])
    for out_dir in sys.argv[3:]:
        batch_target(root, size, out_dir)


if __name__ == "__main__":
    main()
