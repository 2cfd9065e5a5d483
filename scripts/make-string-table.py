#!/usr/bin/env python3
"""Rebuilds the program's English string table from the texts in the code.

Every text the program shows is written in the code as "$$$/key=default";
this collects them (adjacent string literals joined, as the compiler does)
into Resource/StringTables/Quorvel.zstrings: UTF-16 with a byte-order mark,
one quoted "$$$/key=text" line per key, sorted by key.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
FOLDERS = ["app", "assets", "editor", "formats", "foundation", "gallery", "modules", "nimb", "thesaurus",
           "Resource/objects"]
LITERAL = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
ESCAPES = {"n": "\n", "t": "\t", '"': '"', "\\": "\\", "'": "'"}


def unescape(text):
    return re.sub(r"\\(.)", lambda m: ESCAPES.get(m.group(1), m.group(0)), text)


def texts_in(source):
    pos = 0
    while True:
        start = source.find('"$$$/', pos)
        if start < 0:
            return
        parts, cursor = [], start
        while True:
            m = LITERAL.match(source, cursor)
            if not m:
                break
            parts.append(unescape(m.group(1)))
            cursor = m.end()
            gap = re.match(r"\s*", source[cursor:]).end()
            if source[cursor + gap:cursor + gap + 1] != '"':
                break
            cursor += gap
        pos = max(cursor, start + 1)
        yield "".join(parts)


def has_own_table(path):
    """A plug-in that ships its own table keeps its texts there: in the
    program's table, which is loaded first, they would hide the plug-in's."""
    parts = path.relative_to(ROOT).parts
    return len(parts) > 2 and parts[0] == "modules" and any((ROOT / "modules" / parts[1]).rglob("*.zstrings"))


def main():
    entries = {}
    for folder in FOLDERS:
        for path in sorted((ROOT / folder).rglob("*")):
            if path.suffix not in (".cpp", ".h", ".json") or "tests" in path.parts or "fuzz" in path.parts:
                continue
            if has_own_table(path):
                continue
            for text in texts_in(path.read_text(encoding="utf-8", errors="replace")):
                key, sep, default = text[len("$$$/"):].partition("=")
                # Only complete entries that fit on one quoted line.
                if not sep or not key.strip() or any(c in text for c in '"\n\r'):
                    continue
                entries.setdefault(key, default)
    out = ROOT / "Resource" / "StringTables" / "Quorvel.zstrings"
    lines = "".join(f'"$$$/{key}={text}"\r\n' for key, text in sorted(entries.items()))
    out.write_bytes(b"\xff\xfe" + lines.encode("utf-16-le"))
    print(f"{len(entries)} texts written to {out.relative_to(ROOT)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
