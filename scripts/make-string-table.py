#!/usr/bin/env python3
"""Rebuilds the English string tables from the texts in the code, or checks them.

Every text the program shows is written in the code as "$$$/key=default";
this collects them (adjacent string literals joined, as the compiler does)
into the tables: a plug-in that ships a table of its own (a .zstrings file
in its folder under modules/) gets the texts of its folder, the program's
table Resource/StringTables/Quorvel.zstrings every other text. A table is
UTF-16 with a byte-order mark, one quoted "$$$/key=text" line per key,
sorted by key.

    scripts/make-string-table.py            writes the four tables
    scripts/make-string-table.py --check    changes nothing; fails naming each
                                            key a table holds that the code
                                            lost, whose text is not the code's,
                                            or that a table lacks

Running it again over unchanged code writes the same bytes. --root DIR reads
another tree (the check fails on one without code or tables).
"""
import argparse
import pathlib
import re
import sys

FOLDERS = ["app", "assets", "editor", "formats", "foundation", "gallery", "host", "modules", "nimb",
           "plugin", "shell", "thesaurus", "Resource/objects"]
PROGRAM_TABLE = pathlib.Path("Resource/StringTables/Quorvel.zstrings")
LITERAL = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "a": "\a", "b": "\b", "f": "\f", "v": "\v",
           '"': '"', "\\": "\\", "'": "'", "?": "?"}
# A C++ escape: universal names, hexadecimal and octal numbers, and the
# one-letter ones. Universal names give the character itself; the numeric
# ones are bytes of the literal's UTF-8.
ESCAPE = re.compile(r"\\(u[0-9A-Fa-f]{4}|U[0-9A-Fa-f]{8}|x[0-9A-Fa-f]+|[0-7]{1,3}|.)")

# Texts a table gives on purpose in other words than the code's default: the
# code names what the text is for, the table says it to the user.
TABLE_WORDS = {
    "modules/tessily/resources/Tessily.zstrings": {
        "Tessily_GalleryTitleFindAll": "Searching for:",
        "Tessily_GalleryTitleReplaceAll": " replaced by:",
    },
}


def unescape(text):
    out = bytearray()
    pos = 0
    for m in ESCAPE.finditer(text):
        out += text[pos:m.start()].encode("utf-8")
        code = m.group(1)
        if code[0] in "uU":
            out += chr(int(code[1:], 16)).encode("utf-8")
        elif code[0] == "x":
            out.append(int(code[1:], 16) & 0xFF)
        elif code[0] in "01234567":
            out.append(int(code, 8) & 0xFF)
        else:
            out += ESCAPES.get(code, m.group(0)).encode("utf-8")
        pos = m.end()
    out += text[pos:].encode("utf-8")
    return out.decode("utf-8", errors="replace")


def in_comment(source, at):
    """Whether a literal starts in a comment line (// or a block's * line)."""
    line = source[source.rfind("\n", 0, at) + 1:at].lstrip()
    return line.startswith(("//", "*", "/*"))


def texts_in(source):
    pos = 0
    while True:
        start = source.find('"$$$/', pos)
        if start < 0:
            return
        if in_comment(source, start):
            pos = start + 1
            continue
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
        # A list of choices is one text of several entries, one a line.
        yield from re.split(r"\n(?=\$\$\$/)", "".join(parts))


def plugin_tables(root):
    """modules/NAME -> its own table, for each plug-in that ships one."""
    tables = {}
    for folder in sorted((root / "modules").glob("*")):
        found = sorted(folder.rglob("*.zstrings"))
        if found:
            tables[folder.name] = found[0].relative_to(root)
    return tables


def table_of(path, root, plugins):
    """The table a source's texts go to: a plug-in that ships its own keeps
    them there (in the program's table, loaded first, they would hide the
    plug-in's)."""
    parts = path.relative_to(root).parts
    if len(parts) > 2 and parts[0] == "modules" and parts[1] in plugins:
        return plugins[parts[1]]
    return PROGRAM_TABLE


def collect(root):
    """Each table's entries as the code gives them (key -> first default),
    and the keys the code gives more than one default."""
    plugins = plugin_tables(root)
    tables = {PROGRAM_TABLE: {}}
    tables.update({table: {} for table in plugins.values()})
    defaults = {}
    for folder in FOLDERS:
        for path in sorted((root / folder).rglob("*")):
            inside = path.relative_to(root).parts
            if path.suffix not in (".cpp", ".h", ".json") or "tests" in inside or "fuzz" in inside:
                continue
            entries = tables[table_of(path, root, plugins)]
            for text in texts_in(path.read_text(encoding="utf-8", errors="replace")):
                key, sep, default = text[len("$$$/"):].partition("=")
                # Only complete entries that fit on one line (a table's line
                # ends at a line break; quotes inside it are read as text).
                if not sep or not key.strip() or any(c in text for c in "\n\r"):
                    continue
                entries.setdefault(key, default)
                defaults.setdefault(key, set()).add(default)
    for table, words in TABLE_WORDS.items():
        entries = tables.get(pathlib.Path(table), {})
        for key, text in words.items():
            if key in entries:
                entries[key] = text
    several = sorted(key for key, texts in defaults.items() if len(texts) > 1)
    return tables, several


def encode(entries):
    lines = "".join(f'"$$$/{key}={text}"\r\n' for key, text in sorted(entries.items()))
    return b"\xff\xfe" + lines.encode("utf-16-le")


def read_table(path):
    """A table's entries in file order: (line number, key, text)."""
    data = path.read_bytes()
    if data[:2] == b"\xff\xfe":
        text = data[2:].decode("utf-16-le")
    elif data[:2] == b"\xfe\xff":
        text = data[2:].decode("utf-16-be")
    else:
        raise ValueError("not UTF-16 with a byte-order mark")
    entries = []
    for number, line in enumerate(re.split(r"\r\n|\r|\n", text), 1):
        line = line.strip()
        if len(line) < 2 or not line.startswith('"$$$/') or not line.endswith('"'):
            continue
        key, sep, value = line[len('"$$$/'):-1].partition("=")
        if sep and key:
            entries.append((number, key, value))
    return entries


def check(root, tables):
    faults = 0
    read = 0
    for table, code in sorted(tables.items()):
        path = root / table
        if not path.is_file():
            print(f"{table}: no such table")
            faults += 1
            continue
        try:
            held = read_table(path)
        except (OSError, ValueError) as error:
            print(f"{table}: cannot be read: {error}")
            faults += 1
            continue
        if not held:
            print(f"{table}: holds no entry")
            faults += 1
        read += len(held)
        seen = set()
        for number, key, text in held:
            if key in seen:
                print(f"{table}:{number}: \"{key}\" a second time (the first one is shown)")
                faults += 1
            elif key not in code:
                print(f"{table}:{number}: \"{key}\" is gone from the code")
                faults += 1
            elif text != code[key]:
                print(f"{table}:{number}: \"{key}\" reads \"{text}\", the code says \"{code[key]}\"")
                faults += 1
            seen.add(key)
        for key in sorted(set(code) - seen):
            print(f"{table}: lacks \"{key}\" (the code says \"{code[key]}\")")
            faults += 1
    return faults, read


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true", help="compare instead of writing")
    parser.add_argument("--root", default=str(pathlib.Path(__file__).resolve().parent.parent),
                        help="the source tree (default: this script's)")
    args = parser.parse_args()
    root = pathlib.Path(args.root).resolve()
    tables, several = collect(root)
    texts = sum(len(entries) for entries in tables.values())
    if args.check:
        if texts == 0:
            print(f"{root}: no text of the code read, nothing was checked")
            return 1
        faults, read = check(root, tables)
        if read == 0:
            print(f"{root}: no table entry read, nothing was checked")
            return 1
        for key in several:
            print(f"note: \"{key}\" has more than one default in the code; the tables give the first")
        print(f"{len(tables)} tables, {read} entries against {texts} texts of the code: {faults} fault(s)")
        if faults:
            print("Rebuild the tables with scripts/make-string-table.py")
        return 1 if faults else 0
    if texts == 0:
        print(f"{root}: no text of the code read, no table written")
        return 1
    for table, entries in sorted(tables.items()):
        (root / table).write_bytes(encode(entries))
        print(f"{len(entries)} texts written to {table}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
