#!/usr/bin/env python3
"""Every name the docs put in backticks exists in the code.

Drift between the docs and the code has come in one form every time: an identifier or a file
moved or renamed, and a README, the glossary or the guide still naming the old one. This reads
every Markdown file of the repository (docs/*.md, each folder's README.md, the guide) and
checks each `span` that names code:

- a name or a chain of names (`Tmain::OpenClick`, `Talk_state.Dump_line`,
  `Send_action(...)`): each name must occur in a tracked source, build or script file
  outside comments of C++ code. A component property counts as present through its accessor
  or field (`WinQSizeIn`: `GetWinQSizeIn`, `FWinQSizeIn`); a name ending in `_` through a name
  it begins (`EV_`); a test program `tz_<area>_tests` through the folder tests/<area>.
- a source path (`wire/Dump.h`, `Canvas.h/.cpp`, `tests/wire/`): a tracked file or folder must
  end with it.

Not checked: single letters and numbers, Qt's own names (`QImage`, `Qt::...`) and the standard
library's (`std::...`), texts with blanks (commands, captions), spans with placeholders
(`<area>`, `*`, `...`), and the names in scripts/doc-names-allowed.txt (what the docs name that
is no name of this code: captions, tools, names a recipe tells you to make).

    scripts/check-doc-names.py        # from anywhere in the checkout; exit 1 on a finding
"""

import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ALLOWED_FILE = os.path.join("scripts", "doc-names-allowed.txt")

NAME = r"~?[A-Za-z_]\w*"
CHAIN = re.compile(rf"({NAME}(?:(?:::|\.|->){NAME})*)(?:\(.*\))?(?:\[\])?")
SOURCE_EXT = (".h", ".cpp", ".sh", ".py", ".cmake", ".md", ".qrc", ".supp")
PLACEHOLDER = re.compile(r"[<>*$={}\[\]]|\.\.\.")
CPP_EXT = (".h", ".cpp")
BINARY_EXT = (".png", ".jpg", ".ico", ".gz", ".zip", ".exe")


def tracked_files():
    try:
        # Tracked files and new ones not yet added (but not what .gitignore leaves out).
        listing = ["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"]
        out = subprocess.run(listing, cwd=ROOT, capture_output=True, check=True)
        return [p for p in out.stdout.decode("utf-8").split("\0") if p]
    except (OSError, subprocess.CalledProcessError):
        files = []
        for folder, dirs, names in os.walk(ROOT):
            dirs[:] = [d for d in dirs if not d.startswith((".", "build"))]
            for n in names:
                files.append(os.path.relpath(os.path.join(folder, n), ROOT))
        return files


def strip_cpp_comments(text):
    """C++ text with its comments blanked; string and character literals kept (the docs name
    texts the code holds, such as settings keys), raw strings too."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            i = n if j < 0 else j + 2
            out.append(" ")
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not text[i - 1].isalnum()):
            m = re.match(r'R"([^()\\\s]{0,16})\(', text[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            end = text.find(")" + m.group(1) + '"', i)
            j = n if end < 0 else end + len(m.group(1)) + 2
            out.append(text[i:j])
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(text[i : j + 1])
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def code_names(files):
    """The names in the code, and the headers it includes."""
    names = set()
    included = set()
    for path in files:
        if path.endswith(".md") or path.endswith(BINARY_EXT) or path.startswith("fuzz/corpus/"):
            continue
        try:
            with open(os.path.join(ROOT, path), encoding="utf-8", errors="replace") as f:
                text = f.read()
        except OSError:
            continue
        if path.endswith(CPP_EXT):
            text = strip_cpp_comments(text)
            included.update(re.findall(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', text, re.M))
        names.update(re.findall(r"[A-Za-z_]\w*", text))
    return names, included


def path_tails(files, included):
    """Every tail of every tracked path and of its folders ("Dump.h", "wire/Dump.h", ...), and
    of every header the code includes (a library's, such as "valgrind/callgrind.h")."""
    tails = set()
    for path in list(files) + sorted(included):
        parts = path.split("/")
        for end in range(1, len(parts) + 1):
            for start in range(end):
                tails.add("/".join(parts[start:end]))
    return tails


def allowed_names():
    names = set()
    with open(os.path.join(ROOT, ALLOWED_FILE), encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                names.add(line)
    return names


def spans(path):
    """(line number, span) of every inline code span outside fenced blocks."""
    with open(os.path.join(ROOT, path), encoding="utf-8") as f:
        lines = f.read().split("\n")
    fenced = False
    for number, line in enumerate(lines, 1):
        if line.lstrip().startswith("```"):
            fenced = not fenced
            continue
        if fenced:
            continue
        for span in re.findall(r"`([^`]+)`", line):
            yield number, span


class Checker:
    def __init__(self, files):
        self.files = files
        self.names, included = code_names(files)
        self.tails = path_tails(files, included)
        self.allowed = allowed_names()
        self.top = {p.split("/")[0] for p in files if "/" in p}

    def name_exists(self, name):
        name = name.lstrip("~")
        if len(name) == 1 or name.isdigit() or name in self.allowed or name in self.names:
            return True
        if any(prefix + name in self.names for prefix in ("Get", "Set", "F")):
            return True
        if name.endswith("_") and any(n.startswith(name) for n in self.names):
            return True
        program = re.fullmatch(r"tz_([a-z]+)(?:_([a-z]+))?_tests", name)
        if program and os.path.isdir(os.path.join(ROOT, "tests", program.group(1))):
            if not program.group(2):
                return True
            with open(os.path.join(ROOT, "tests", program.group(1), "CMakeLists.txt")) as f:
                return re.search(rf"PART\s+{program.group(2)}\b", f.read()) is not None
        return False

    def path_exists(self, path):
        path = path.rstrip("/")
        twin = re.fullmatch(r"(.+)\.h/\.cpp", path)
        if twin:
            stem = twin.group(1)
            return self.path_exists(stem + ".h") and self.path_exists(stem + ".cpp")
        return path in self.tails

    def problem(self, span):
        """Why the span names nothing of this code, or None."""
        if re.search(r"\s", span) and not re.fullmatch(rf"{NAME}(?:::{NAME})*\(.*\)", span):
            return None
        if span in self.allowed:
            return None
        looks_like_path = "/" in span or span.endswith(SOURCE_EXT)
        if looks_like_path:
            if PLACEHOLDER.search(span) or span.startswith(("/", "-", "~", ".")):
                return None
            first = span.split("/")[0]
            if "/" in span and first not in self.top and not span.endswith(SOURCE_EXT):
                return None  # a test name, an installed or built path
            if not self.path_exists(span):
                return f"no tracked file or folder ends with {span}"
            return None
        chain = CHAIN.fullmatch(span)
        if not chain:
            return None
        parts = re.split(r"::|\.|->", chain.group(1))
        if parts[0] == "std" or re.fullmatch(r"Qt?[A-Z]\w*|Qt", parts[0]):
            return None
        missing = [p for p in parts if not self.name_exists(p)]
        if missing:
            return "no source file has " + ", ".join(missing)
        return None


def main():
    os.chdir(ROOT)
    files = tracked_files()
    checker = Checker(files)
    docs = sorted(p for p in files if p.endswith(".md"))
    findings = []
    for doc in docs:
        for number, span in spans(doc):
            why = checker.problem(span)
            if why:
                findings.append(f"{doc}:{number}: `{span}`: {why}")
    if findings:
        print("\n".join(findings), flush=True)
        print(
            f"check-doc-names: {len(findings)} name(s) in the docs that the code does not have: "
            "correct the doc to the name the code uses now, or, for what is no name of this "
            f"code (a caption, a tool, a name a recipe asks for), add it to {ALLOWED_FILE}",
            file=sys.stderr,
        )
        return 1
    print(f"check-doc-names: {len(docs)} documents, every name in backticks is in the code")
    return 0


if __name__ == "__main__":
    sys.exit(main())
