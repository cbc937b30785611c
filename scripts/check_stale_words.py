#!/usr/bin/env python3
"""Finds words of an unfinished system in the tree's comments and pages.

A comment is read as the text it is, not line by line: a run of line comments
and a block comment become one paragraph each, a page is read a paragraph at
a time, so a phrase broken over two lines is still found. What it looks for:
words that speak of work still to do ("not built yet", "not carried yet",
"still to come", "least bodies", "once it lands", "until … lands", "in a later
session", "Built so far", "What runs today"), and source files named in a
comment or a page that the tree does not have. Every file git keeps is read:
sources, pages, scripts with or without an ending, CI's own, and a Python
file's docstrings beside its comments; a comment after code goes on in the
comment lines below it that start in its column.

A use that is true stays listed in ALLOWED with the reason; everything else
found is printed and fails the check.

    scripts/check_stale_words.py [--root DIR]     exit 1 when anything is found
"""
import argparse
import os
import re
import subprocess
import sys

# Phrases of work still to do. Each is matched against a whole paragraph with
# its white space folded to single spaces, case ignored.
PATTERNS = [
    r"\bnot (?:been )?(?:built|written|wired|connected|implemented|ported|filled in)\b(?: \w+){0,3} yet\b",
    r"\b(?:is|are|was|were)n't (?:built|written|wired|connected|implemented)\b(?: \w+){0,3} yet\b",
    r"\bno (?:loader|renderer|reader|writer|module|implementation|body|bodies|support|code) yet\b",
    r"\bkeeps? no \w+ for (?:it|them) yet\b",
    r"\byet to (?:be built|be written|come|land)\b",
    r"\bstill to come\b",
    r"\bleast bod(?:y|ies)\b",
    r"\bonce (?:it|they|that|this|the \w+(?: \w+)?) lands?\b",
    r"\buntil\b[^.;:]{0,80}? lands?\b",
    r"\bbuilt so far\b",
    r"\bwhat runs today\b",
    r"\bjoin it as they are\b",
    r"\b(?:TODO|FIXME|XXX)\b",
    r"\bfor now\b",
    r"\bfor the time being\b",
    r"\bnot (?:\w+ ){0,2}(?:carried|covered|modell?ed|emulated|supported|exposed|handled|mapped|filled|drawn)(?: \w+){0,2} yet\b",
    r"\b(?:is|are)n't (?:\w+ ){0,2}(?:carried|covered|modell?ed|emulated|supported|exposed|handled|drawn) yet\b",
    r"\byet to be (?:\w+ed)\b",
    r"\bhas no (?:\w+ ){0,2}(?:operation|implementation|support|body|reader|writer) yet\b",
    r"\b(?:in|for|until|by) (?:a|the) (?:later|future|coming|next) (?:session|issue)\b",
]
STALE = re.compile("|".join(f"(?:{p})" for p in PATTERNS), re.IGNORECASE)

# A source file named in a comment or a page.
FILE_NAME = re.compile(r"(?<![\w./-])((?:[\w-]+/)*[\w-]+\.(?:cpp|h|hpp|c|py|sh|cmake))\b")

# Uses that are true, as (path, the phrase found or file named, why).
ALLOWED = [
    ("scripts/check_stale_words.py", "*", "the check names what it looks for"),
    ("tests/scripts/check_stale_words_test.py", "*", "the check's own cases"),
    ("cmake/KovaHelpers.cmake", "*", "an empty batch file the build writes for a folder with no sources"),
    ("tests/scripts/check_layers_test.py", "snd_inner.h", "a header of the layer check's own made-up tree"),
]

# File names a comment may give that are not in the tree: made by the build,
# by a test, or the system's own.
MADE_FILES = {
    "kova_test_paths.h",  # written by the build into its own folder
    "batch_0.cpp",  # the build's batched sources
}

SOURCE_EXT = (".h", ".hpp", ".cpp", ".c", ".py", ".sh", ".cmake")


def tracked_files(root):
    out = subprocess.run(["git", "ls-files", "-z"], cwd=root, capture_output=True, check=True).stdout
    return [p for p in out.decode().split("\0") if p]


def comment_paragraphs(text, hash_comments):
    """(line, text) of each comment: a run of line comments or one block."""
    out = []
    run, run_line = [], 0
    lines = text.split("\n")
    i = 0
    in_block, block, block_line = False, [], 0
    while i < len(lines):
        line = lines[i]
        if in_block:
            end = line.find("*/")
            if end >= 0:
                block.append(line[:end])
                out.append((block_line, " ".join(block)))
                in_block, block = False, []
            else:
                block.append(line)
            i += 1
            continue
        if hash_comments and i == 0 and line.startswith("#!"):
            i += 1  # the interpreter's line is no comment
            continue
        marker = "#" if hash_comments else "//"
        pos = find_comment(line, marker)
        if pos >= 0:
            body = line[pos + len(marker):].strip().lstrip("/!<").strip()
            if line[:pos].strip():
                # A comment after code joins no run before it, but goes on in
                # comment lines below whose marker stands in its column.
                if run:
                    out.append((run_line, " ".join(run)))
                    run = []
                trail, first = [body], i + 1
                while i + 1 < len(lines):
                    nxt = lines[i + 1]
                    at = find_comment(nxt, marker)
                    if at != pos or nxt[:at].strip():
                        break
                    trail.append(nxt[at + len(marker):].strip().lstrip("/!<").strip())
                    i += 1
                out.append((first, " ".join(trail)))
            else:
                if not run:
                    run_line = i + 1
                run.append(body)
            i += 1
            continue
        if run:
            out.append((run_line, " ".join(run)))
            run = []
        if not hash_comments:
            start = find_comment(line, "/*")
            if start >= 0:
                end = line.find("*/", start + 2)
                if end >= 0:
                    out.append((i + 1, line[start + 2:end]))
                else:
                    in_block, block, block_line = True, [line[start + 2:]], i + 1
        i += 1
    if run:
        out.append((run_line, " ".join(run)))
    if block:
        out.append((block_line, " ".join(block)))
    return out


def find_comment(line, marker):
    """Where the comment marker starts outside a string literal, or -1."""
    quote = None
    j = 0
    while j < len(line):
        c = line[j]
        if quote:
            if c == "\\":
                j += 2
                continue
            if c == quote:
                quote = None
        elif c in "\"'":
            # An apostrophe inside a word (it's) opens nothing; after a
            # string prefix (f'…', r'…', rb'…') it opens a string.
            if c == "'" and j > 0 and line[j - 1].isalnum() and marker == "#":
                k = j
                while k > 0 and line[k - 1].isalnum():
                    k -= 1
                if line[k:j].lower() not in ("f", "r", "b", "u", "rb", "br", "fr", "rf"):
                    j += 1
                    continue
            quote = c
        elif line.startswith(marker, j):
            return j
        j += 1
    return -1


def page_paragraphs(text):
    out = []
    para, start = [], 0
    in_code = False
    for n, line in enumerate(text.split("\n"), 1):
        if line.startswith("```"):
            in_code = not in_code
        if not line.strip():
            if para:
                out.append((start, " ".join(para)))
            para = []
            continue
        if not para:
            start = n
        para.append(line.strip())
    if para:
        out.append((start, " ".join(para)))
    return out


def docstring_paragraphs(text):
    """(line, text) of each triple-quoted string of a Python file."""
    out = []
    for m in re.finditer(r'(?s)("""|\'\'\')(.*?)\1', text):
        out.append((text.count("\n", 0, m.start()) + 1, m.group(2)))
    return out


def paragraphs(path, text):
    name = os.path.basename(path)
    if path.endswith(".md"):
        return page_paragraphs(text)
    if path.endswith(".py"):
        return comment_paragraphs(text, hash_comments=True) + docstring_paragraphs(text)
    if (path.endswith((".sh", ".cmake")) or name in ("CMakeLists.txt", ".gitignore") or path.startswith(".ci/")
            or text.startswith("#!")):
        return comment_paragraphs(text, hash_comments=True)
    if path.endswith((".h", ".hpp", ".cpp", ".c")):
        return comment_paragraphs(text, hash_comments=False)
    return []


def allowed(path, found):
    for p, what, _ in ALLOWED:
        if p == path and (what == "*" or what.lower() == found.lower()):
            return True
    return False


def check(root, files, texts=None):
    """Findings as 'path:line: what' strings."""
    names = {os.path.basename(f) for f in files}
    paths = set(files)
    findings = []
    for path in files:
        if texts is not None:
            text = texts[path]
        else:
            full = os.path.join(root, path)
            if not os.path.isfile(full) or os.path.getsize(full) > 2_000_000:
                continue
            try:
                with open(full, encoding="utf-8") as f:
                    text = f.read()
            except (UnicodeDecodeError, OSError):
                continue
            if "\0" in text:
                continue
        for line, para in paragraphs(path, text):
            folded = " ".join(para.split())
            for m in STALE.finditer(folded):
                if not allowed(path, m.group(0)):
                    findings.append(f"{path}:{line}: \"{m.group(0)}\" in: {folded[:160]}")
            for m in FILE_NAME.finditer(folded):
                named = m.group(1)
                base = os.path.basename(named)
                if base in names or named in paths or base in MADE_FILES or allowed(path, named):
                    continue
                # A pattern of names (<prefix>_connect.cpp, *_fuzz.cpp, NAME.cpp, x.h), not a file.
                if (m.start() > 0 and folded[m.start() - 1] == "<") or base[0] in "_-" or re.fullmatch(r"(?:[A-Z]+|x)\.\w+", base):
                    continue
                if os.path.exists(os.path.join("/usr/include", named)):
                    continue  # a system or package header
                if re.fullmatch(r"[\w-]+\.(?:h|hpp)", named) and "<" + named in folded:
                    continue  # a system header
                findings.append(f"{path}:{line}: names {named}, which the tree does not have")
    return findings


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    args = ap.parse_args()
    root = os.path.abspath(args.root)
    # Every file the project keeps is read; paragraphs() passes over what
    # holds no comments or pages (data, corpora, pictures), and check() what
    # is no text.
    files = tracked_files(root)
    findings = check(root, files)
    for f in findings:
        print(f)
    print(f"stale words: {len(files)} files read, {len(findings)} found")
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
