"""Checks the message tables of docs/ADMIN.md against the string tables the
binaries are built from (resources/strings_connect.txt for NORVACONNECT.exe,
resources/strings_library.txt for QV9REG.DLL):

- every entry of each string table has a row in the guide's table for that
  program (the table after "<!-- messages: connect -->" or
  "<!-- messages: library -->"), and every row names an entry;
- the row's text (the first `code span` of the row) is the entry's text,
  written with each carriage return or line feed as the sign "↵";
- a library row's result column gives the code a calling program sees,
  minus the number, for the messages of a result (903 to 950); the other
  library texts (parts of the dialog and of message 948) give "—";
- every row says when the message appears and what to do (no empty cell).

    check_messages.py REPO
"""
import os
import re
import sys

CR_SIGN = "\u21b5"


def read_table(path):
    entries = {}
    for n, line in enumerate(open(path, encoding="ascii"), 1):
        line = line.rstrip("\r\n")
        if not line.strip() or line.startswith("#"):
            continue
        ident, _, text = line.partition("\t")
        entries[int(ident)] = unescape(text, path, n)
    return entries


def unescape(text, path, n):
    out, i = [], 0
    simple = {"r": "\r", "n": "\n", "t": "\t", "\\": "\\", '"': '"'}
    while i < len(text):
        c = text[i]
        if c != "\\":
            out.append(c)
            i += 1
            continue
        e = text[i + 1:i + 2]
        if e in simple:
            out.append(simple[e])
            i += 2
        elif e == "u":
            out.append(chr(int(text[i + 2:i + 6], 16)))
            i += 6
        else:
            raise SystemExit("%s:%d: unknown escape \\%s" % (path, n, e))
    return "".join(out)


def as_written(text):
    return text.replace("\r\n", CR_SIGN).replace("\r", CR_SIGN).replace("\n", CR_SIGN)


def cells(row):
    # Split at | outside code spans.
    parts, cur, in_code = [], [], False
    for c in row.strip()[1:]:
        if c == "`":
            in_code = not in_code
        if c == "|" and not in_code:
            parts.append("".join(cur).strip())
            cur = []
        else:
            cur.append(c)
    return parts


def guide_rows(guide, marker):
    lines = guide.splitlines()
    try:
        start = lines.index("<!-- messages: %s -->" % marker)
    except ValueError:
        return None
    rows = []
    i = start + 1
    while i < len(lines) and not lines[i].startswith("|"):
        i += 1
    while i < len(lines) and lines[i].startswith("|"):
        rows.append((i + 1, cells(lines[i])))
        i += 1
    return rows[2:]  # past the header and its rule


def main():
    repo = sys.argv[1]
    guide_path = os.path.join(repo, "docs", "ADMIN.md")
    guide = open(guide_path, encoding="utf-8").read()
    faults = []
    for marker, table_file, result_column in (("connect", "strings_connect.txt", False),
                                               ("library", "strings_library.txt", True)):
        entries = read_table(os.path.join(repo, "resources", table_file))
        rows = guide_rows(guide, marker)
        if rows is None:
            faults.append("docs/ADMIN.md: no table after <!-- messages: %s -->" % marker)
            continue
        seen = {}
        for line, c in rows:
            where = "docs/ADMIN.md:%d" % line
            if not c or not c[0].isdigit():
                faults.append("%s: the first column is not a message number" % where)
                continue
            number = int(c[0])
            if number in seen:
                faults.append("%s: message %d appears twice (also line %d)" % (where, number, seen[number]))
            seen[number] = line
            if number not in entries:
                faults.append("%s: %d is no entry of resources/%s" % (where, number, table_file))
                continue
            spans = re.findall(r"`([^`]*)`", "|".join(c[1:]))
            want = as_written(entries[number])
            if not spans or spans[0] != want:
                faults.append("%s: the text of %d differs from resources/%s:\n    guide:  %s\n    table:  %s"
                              % (where, number, table_file, spans[0] if spans else "(none)", want))
            if result_column:
                expected = "-%d" % number if 903 <= number <= 950 else "\u2014"
                if c[1] != expected:
                    faults.append("%s: the result column of %d says %r, expected %r" % (where, number, c[1], expected))
            if any(not x for x in c) or len(c) < (5 if result_column else 4):
                faults.append("%s: message %d has an empty or missing column" % (where, number))
        for number in sorted(set(entries) - set(seen)):
            faults.append("docs/ADMIN.md: message %d of resources/%s is missing from the %s table"
                          % (number, table_file, marker))
    for f in faults:
        print("FAULT:", f)
    print("%d faults" % len(faults))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
