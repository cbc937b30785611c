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

A target may also give "rename.txt": "<name> <prefix>", for sources that
each define the same entry (the fuzz targets' entry, which the replay program
holds once per target). Each source that defines it is then compiled through a
generated file that names its entry <prefix><file stem>, in a batch or by
itself; a source named in `alone` is compiled as it is.

A test file whose names all stay in its unnamed namespace, and which opens no
using-directive, is compiled inside a namespace of its own (`kova_unity_<file
stem>`), after the headers of the batch's files: its names then meet no other
file's, and only its macros keep it apart from them.
"""
import functools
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


@functools.lru_cache(maxsize=None)
def file_header_names(root, path):
    """test_header_names of a source file, read once for both of its uses."""
    return frozenset(test_header_names(root, path, set()))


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
    return defs, macros, set(IDENT.findall(text)) | file_header_names(root, path), usings


NAMESPACE_OPEN = re.compile(r"\bnamespace\s*(\w+(?:::\w+)*)?\s*\{")
LOCAL_LINKAGE = re.compile(r"^(?:static|constexpr|const|inline\s+constexpr|struct|class|union|enum|using|typedef)\b")
MACRO_CALL = re.compile(r"^[A-Z][A-Z0-9_]*\s*\(")
NOT_WRAPPED = re.compile(r"\boperator\b|\bPrintTo\b|\bextern\b|^template\s*<\s*>|\bmain\s*\(")
QUALIFIED_DEFINITION = re.compile(r"^[^\s(=;{}#][^(=;{}]*\b\w+::~?\w+\s*\(")
QUOTED_INCLUDE = re.compile(r'#\s*include\s*"([^"]+)"')


def own_namespace_includes(path, root):
    """(the include lines, the header namespace it is moved into or None) of a
    test file that can be compiled in a namespace of its own, or None. Inside
    it, the file's names cannot meet another file's, so it shares a batch with
    any file that leaves the same macros alone; its include lines go before
    every namespace, where the headers are read. A file can be moved only when
    nothing of it must stay in the global namespace: no definition with
    outside linkage outside an unnamed namespace, no operator or printer that
    argument lookup must find, no specialisation, no member defined out of its
    class, and no include that is not at its top, under a condition or after a
    macro of its own.

    A namespace a header opens too would split in two, unless all of the
    file's code lies in it, it is the only one, and the file never names it
    in a qualified name: then the file's namespace of its own goes inside it
    (`namespace kova_test { namespace kova_unity_<file> {`), and the file's
    own opening of it makes an inner namespace of the same name, from which
    lookup still reaches the header's names, in the same order."""
    with open(path, encoding="utf-8", errors="replace") as f:
        raw = f.read()
    raw_lines = raw.split("\n")
    lines = strip(raw).split("\n")
    if len(lines) != len(raw_lines):
        return None
    header_names = file_header_names(root, path)
    includes = []
    code_started = False
    scopes = []  # "anon", "named" or "block" for each open brace
    outer = None  # the header namespace all of the file's code lies in
    for k, line in enumerate(lines):
        stripped = line.strip()
        if stripped.startswith("#"):
            if code_started or not re.match(r"#\s*(include|pragma)\b", stripped):
                return None
            if re.match(r"#\s*include\b", stripped):
                includes.append(from_root(raw_lines[k].strip(), path, root))
            continue
        if not stripped:
            continue
        code_started = True
        if outer and not scopes:
            # Code after the header namespace closed would move into it.
            return None
        if "block" not in scopes:
            if NOT_WRAPPED.search(stripped) or (not line[0].isspace() and QUALIFIED_DEFINITION.match(stripped)):
                return None
            if "anon" not in scopes and not line[0].isspace() and not LOCAL_LINKAGE.match(stripped) \
                    and not MACRO_CALL.match(stripped):
                m = FUNC.match(stripped) or VAR.match(stripped)
                if m and m.group(1) not in KEYWORDS:
                    return None
        pos = 0
        while True:
            brace = min([i for i in (line.find("{", pos), line.find("}", pos)) if i >= 0], default=-1)
            if brace < 0:
                break
            opening = NAMESPACE_OPEN.search(line, pos)
            if opening and opening.end() - 1 == brace:
                # A namespace of the file's own moves with it; one a header
                # opens too would split in two.
                name = opening.group(1)
                if name and ("::" in name or name in header_names):
                    if scopes or code_started_before(lines, k, opening.start()) or "::" in name \
                            or (outer and outer != name) or re.search(r"\b%s\s*::" % name, "\n".join(lines)):
                        return None
                    outer = name
                scopes.append("named" if name else "anon")
            elif line[brace] == "{":
                scopes.append("block")
            elif scopes:
                scopes.pop()
            pos = brace + 1
    return includes, outer


def code_started_before(lines, k, column):
    """Whether code other than a header namespace's openings comes before
    line k's column: such code would move into the namespace."""
    before = "\n".join(lines[:k] + [lines[k][:column]])
    before = "\n".join(l for l in before.split("\n") if not l.strip().startswith("#"))
    return bool(re.sub(r"\bnamespace\s+\w+\s*\{|\}(\s*;)?", "", before).strip())


def from_root(include, path, root):
    """The include line as a batch must write it: a header found beside the
    file is named by its path from the source root, since the batch is
    elsewhere."""
    m = QUOTED_INCLUDE.match(include)
    if not m:
        return include
    beside = os.path.normpath(os.path.join(os.path.dirname(path), m.group(1)))
    if not os.path.isfile(beside):
        return include
    return '#include "%s"' % os.path.relpath(beside, root)


def read_list(path):
    with open(path, encoding="utf-8") as f:
        return [s for s in f.read().split(";") if s]


def read_rename(out_dir):
    """(name, prefix) of the target's renamed entry, or None."""
    try:
        with open(os.path.join(out_dir, "rename.txt"), encoding="utf-8") as f:
            name, prefix = f.read().split()
    except (OSError, ValueError):
        return None
    return name, prefix


def include_text(rel, rename):
    if not rename:
        return '#include "%s"\n' % rel
    stem = os.path.splitext(os.path.basename(rel))[0]
    return '#define %s %s%s\n#include "%s"\n#undef %s\n' % (rename[0], rename[1], stem, rel, rename[0])


def batch_text(files, wrapped, rename, renamed):
    """The batch: the headers of the files that have a namespace of their own
    first, then each file."""
    text = []
    for rel in files:
        for include in wrapped.get(rel, ([], None))[0]:
            if include not in text:
                text.append(include)
    text = [include + "\n" for include in text]
    spaces = set()
    for rel in files:
        if rel not in wrapped:
            text.append(include_text(rel, rename if rel in renamed else None))
            continue
        space = "kova_unity_" + re.sub(r"\W", "_", os.path.splitext(os.path.basename(rel))[0])
        while space in spaces:
            space += "_"
        spaces.add(space)
        wrapper = 'namespace %s {\n#include "%s"\n}  // namespace %s\n' % (space, rel, space)
        outer = wrapped[rel][1]
        if outer:
            wrapper = "namespace %s {\n%s}  // namespace %s\n" % (outer, wrapper, outer)
        text.append(wrapper)
    return "".join(text)


def write_if_changed(name, text):
    """Rewritten only when it changes, so a new configure does not rebuild the batch."""
    try:
        with open(name, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(name, "w", encoding="utf-8") as f:
        f.write(text)


def batch_target(root, size, out_dir):
    """Writes one target's batches and the list of what it compiles."""
    sources = read_list(os.path.join(out_dir, "sources.txt"))
    alone = set(read_list(os.path.join(out_dir, "alone.txt")))
    rename = read_rename(out_dir)
    renamed = set()  # the sources that define the renamed entry
    wrapped = {}  # the test files compiled in a namespace of their own: their include lines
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
        if rename and rename[0] in defs:
            defs.discard(rename[0])
            renamed.add(rel)
        # A using-directive would meet the other files' headers, which come
        # first in the batch: such a file keeps the batch's rules.
        if rel.startswith("tests" + os.sep) and rel not in renamed and not usings:
            moved = own_namespace_includes(src, root)
            if moved is not None and moved[1] and defs & file_header_names(root, src):
                # Beside the header's names in their namespace, a name of the
                # file's own would hide the header's overloads of it there.
                moved = None
            if moved is not None:
                # Its names stay in its own namespace.
                wrapped[rel] = moved
                defs = set()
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
        # A file by itself needs no batch, unless its entry is renamed.
        if len(b[0]) == 1 and b[0][0] not in renamed:
            result.append(os.path.join(root, b[0][0]))
            continue
        name = os.path.join(out_dir, "batch_%d.cpp" % i)
        wanted.add(name)
        write_if_changed(name, batch_text(b[0], wrapped, rename, renamed))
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
