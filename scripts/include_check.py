#!/usr/bin/env python3
"""Fails on an include that the layer table does not allow.

usage: include_check.py <layer table> <project root> [<architecture document>]

The table (written by the build's radu_write_layer_table) holds one line a library or front
door: name|folders|excluded folders|linked libraries, the folders relative to the project
root, the lists separated by ';'. Every file below a row's folders belongs to the row whose
folder holds it (the longest folder that is not excluded). An include names the file it
finds as the compiler does: beside the including file (a quoted name only), then below
src/, then below the project root. A file may include the headers of its own row and of
every row its row links, directly or through another; an include of any other row's header
is printed as "file:line: includes header (library A may not use library B)" and the check
exits 1. Includes that name no file of a row (the standard library, Boost, the tests'
helpers, …) are not the table's business. Exit 2 means the table or the root could not be
read.

A row may add three fields: |only|headers|names. "only" seals the row: its headers may be
included by itself and by the rows listed there alone, whatever the others link (a row
listed there may use it without linking it, and passes it on to no one). "headers" are
outside headers the row owns (a C library's, as <sqlite3.h>): an include of one is held to
the same rule as an include of the row's own files. "names" are words of the row's own
(an enum, a constant) that the files of a row that may not use the row may not write
either, outside comments: "file:line: writes Name (library A may not use library B)".

A line "!name|folders|apart folders" is a fence inside the rows: no file below its folders
may include a header below its apart folders, whatever the rows allow (one protocol
version's handlers and the other version's, say); such an include is printed as
"file:line: includes header (fence name: folder may not use apart folder)".

With a document, its drawing of the libraries (the Mermaid block that follows the line
"<!-- layer drawing -->") must allow what the table allows: the arrows "a --> b", followed
through, give every library the same set of usable libraries as the table's links do, and a
dotted arrow "a -.-> b" draws b sealed for a (and the other rows drawn so). A drawing that
allows more or less fails the check (exit 1), naming the pairs.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')


def split_list(text):
    return [item.rstrip("/") + "/" for item in text.split(";") if item]


def read_table(path):
    """The rows, as (folders, excluded, links), and the seals: per row with extra fields, the
    rows that alone may use it (none: every row that links it), the outside headers it owns
    and its own words."""
    libraries = {}
    seals = {}
    with open(path, encoding="utf-8") as table:
        for line in table:
            line = line.rstrip("\n")
            if not line or line.startswith(("#", "!")):
                continue
            fields = line.split("|")
            if len(fields) not in (4, 7):
                raise ValueError(f"a row of 4 or 7 fields: {line}")
            split = lambda text: [item for item in text.split(";") if item]
            name, folders, excluded, deps = fields[:4]
            libraries[name] = (split(folders), split(excluded), split(deps))
            if len(fields) == 7:
                only, headers, names = (split(field) for field in fields[4:])
                if only or headers or names:
                    seals[name] = (set(only), headers, names)
    return libraries, seals


def read_fences(path):
    """The table's fences: (name, folders, apart folders), each folder ending in "/"."""
    fences = []
    with open(path, encoding="utf-8") as table:
        for line in table:
            line = line.rstrip("\n")
            if line.startswith("!"):
                name, folders, apart = line[1:].split("|")
                fences.append((name, split_list(folders), split_list(apart)))
    return fences


def fence_faults(fences, relative, header):
    """The fences that the include of `header` by `relative` crosses, as printed notes."""
    notes = []
    for name, folders, apart in fences:
        inside = next((folder for folder in folders if relative.startswith(folder)), None)
        crossed = next((folder for folder in apart if header.startswith(folder)), None)
        if inside and crossed:
            notes.append(f"fence {name}: {inside.rstrip('/')} may not use {crossed.rstrip('/')}")
    return notes


def owner_finder(libraries):
    # (folder, library) pairs, longest folder first; excluded folders map to nobody
    # unless a longer folder of another library claims them.
    claims = []
    for name, (folders, excluded, _) in libraries.items():
        for folder in folders:
            claims.append((folder.rstrip("/") + "/", name, excluded))
    claims.sort(key=lambda claim: len(claim[0]), reverse=True)

    def owner(relative):
        for folder, name, excluded in claims:
            if relative.startswith(folder):
                if any(relative.startswith(cut.rstrip("/") + "/") for cut in excluded):
                    continue
                return name
        return None

    return owner


def allowed_sets(libraries, seals):
    allowed = {}

    def closure(name, seen):
        if name in seen:
            return
        seen.add(name)
        for dep in libraries.get(name, ((), (), ()))[2]:
            closure(dep, seen)

    # A sealed row is for itself and its listed rows alone: they use it (and what it links)
    # as if they linked it, and pass it on to no one.
    grants = {}
    for sealed, (only, _, _) in seals.items():
        for user in only:
            grants.setdefault(user, []).append(sealed)
    for name in libraries:
        seen = set()
        closure(name, seen)
        for sealed in grants.get(name, ()):
            closure(sealed, seen)
        for sealed, (only, _, _) in seals.items():
            if only and name != sealed and name not in only:
                seen.discard(sealed)
        allowed[name] = seen
    return allowed


ARROW = re.compile(r'^\s*(\w+)\s*-->\s*(\w+)\s*$')
# A dotted arrow "a -.-> b": b is sealed, for a (and the other rows drawn so) alone.
SEALED_ARROW = re.compile(r'^\s*(\w+)\s*-\.->\s*(\w+)\s*$')


def drawing_links(path):
    """The arrows of the document's layer drawing, as a table of links (None: no drawing)."""
    with open(path, encoding="utf-8") as document:
        lines = document.read().splitlines()
    try:
        start = lines.index("<!-- layer drawing -->")
    except ValueError:
        return None
    links = {}
    sealed = {}
    inside = False
    for line in lines[start + 1:]:
        if line.startswith("```"):
            if inside:
                break
            inside = True
            continue
        match = ARROW.match(line) if inside else None
        if match:
            links.setdefault(match.group(1), ((), (), []))[2].append(match.group(2))
            links.setdefault(match.group(2), ((), (), []))
        match = SEALED_ARROW.match(line) if inside else None
        if match:
            links.setdefault(match.group(1), ((), (), []))
            links.setdefault(match.group(2), ((), (), []))
            sealed.setdefault(match.group(2), set()).add(match.group(1))
    return links, sealed


def check_drawing(libraries, seals, path):
    try:
        drawn = drawing_links(path)
    except OSError as error:
        print(f"include check: cannot read {path}: {error}", file=sys.stderr)
        return 2
    if drawn is None:
        print(f"include check: {path} has no layer drawing")
        return 1
    drawn, drawn_seals = drawn
    # Only libraries with a row count: radu_options carries flags, no headers.
    rows = set(libraries)
    table = {name: allowed & rows for name, allowed in allowed_sets(libraries, seals).items()}
    drawn_seals = {name: (only, [], []) for name, only in drawn_seals.items()}
    drawing = {name: allowed & rows for name, allowed in allowed_sets(drawn, drawn_seals).items()}
    faults = 0
    for name in sorted(set(table) | set(drawing)):
        have, drawn_set = table.get(name, set()), drawing.get(name, set())
        for missing in sorted(have - drawn_set):
            print(f"{path}: the drawing does not let {name} use {missing}, the table does")
            faults += 1
        for extra in sorted(drawn_set - have):
            print(f"{path}: the drawing lets {name} use {extra}, the table does not")
            faults += 1
    if faults:
        return 1
    print(f"include check: the drawing in {path} allows what the table allows")
    return 0


# The folders the build puts on every include path, in the compiler's order.
INCLUDE_ROOTS = ("src", "")


def resolve(root, including, header, quoted):
    """The project-relative path of the file an include names, or None outside the project."""
    places = [os.path.dirname(including)] if quoted else []
    places += list(INCLUDE_ROOTS)
    for place in places:
        candidate = os.path.normpath(os.path.join(place, header))
        if not candidate.startswith("..") and os.path.isfile(os.path.join(root, candidate)):
            return candidate.replace(os.sep, "/")
    return None


def header_owner(seals, header):
    """The row that owns an outside header (None: no row does)."""
    for name, (_, headers, _) in seals.items():
        if header in headers:
            return name
    return None


def own_words(libraries, seals):
    """(row, compiled pattern) for every row with words of its own."""
    words = []
    for name, (_, _, names) in seals.items():
        if names and name in libraries:
            words.append((name, re.compile(r"\b(" + "|".join(re.escape(n) for n in names) + r")\b")))
    return words


def code_of(line, in_comment):
    """The line without its comments (block comments may span lines), and whether one stays open."""
    out = []
    i = 0
    while i < len(line):
        if in_comment:
            end = line.find("*/", i)
            if end < 0:
                return "".join(out), True
            i, in_comment = end + 2, False
        elif line.startswith("//", i):
            break
        elif line.startswith("/*", i):
            in_comment = True
            i += 2
        elif line[i] in "\"'":
            # A text or a character is not code either.
            quote = line[i]
            end = i + 1
            while end < len(line) and line[end] != quote:
                end += 2 if line[end] == "\\" else 1
            out.append(quote * 2)
            i = end + 1
        else:
            out.append(line[i])
            i += 1
    return "".join(out), in_comment


def row_files(root, libraries):
    """Every source file below the table's folders, project-relative, each once."""
    seen = set()
    for folders, _, _ in libraries.values():
        for folder in folders:
            for directory, subdirectories, files in os.walk(os.path.join(root, folder)):
                # Installed packages (a benchmark's node_modules) are not the project's sources.
                subdirectories[:] = [d for d in subdirectories if d != "node_modules"]
                for file_name in sorted(files):
                    if file_name.endswith((".cpp", ".hpp", ".h", ".ipp")):
                        relative = os.path.relpath(os.path.join(directory, file_name), root)
                        seen.add(relative.replace(os.sep, "/"))
    return sorted(seen)


def main(argv):
    if len(argv) not in (3, 4):
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    table_path, root = argv[1], argv[2]
    try:
        libraries, seals = read_table(table_path)
        fences = read_fences(table_path)
    except (OSError, ValueError) as error:
        print(f"include check: cannot read the layer table {table_path}: {error}", file=sys.stderr)
        return 2
    if not libraries or not os.path.isdir(root):
        print(f"include check: no libraries in {table_path} or no folder {root}", file=sys.stderr)
        return 2
    owner = owner_finder(libraries)
    allowed = allowed_sets(libraries, seals)
    faults = 0
    checked = 0
    words = own_words(libraries, seals)
    for relative in row_files(root, libraries):
        library = owner(relative)
        if library is None:
            continue
        checked += 1
        foreign_words = [(name, pattern) for name, pattern in words if name not in allowed[library]]
        in_comment = False
        with open(os.path.join(root, relative), encoding="utf-8", errors="replace") as source:
            for number, line in enumerate(source, 1):
                if foreign_words:
                    code, in_comment = code_of(line, in_comment)
                    for name, pattern in foreign_words:
                        for word in sorted(set(pattern.findall(code))):
                            print(f"{os.path.join(root, relative)}:{number}: writes {word} "
                                  f"(library {library} may not use library {name})")
                            faults += 1
                match = INCLUDE.match(line)
                if not match:
                    continue
                header = resolve(root, relative, match.group(2), match.group(1) == '"')
                for note in fence_faults(fences, relative, header) if header else ():
                    print(f"{os.path.join(root, relative)}:{number}: includes {match.group(2)} ({note})")
                    faults += 1
                used = owner(header) if header else header_owner(seals, match.group(2))
                if used is None or used in allowed[library]:
                    continue
                print(f"{os.path.join(root, relative)}:{number}: includes {match.group(2)} "
                      f"(library {library} may not use library {used})")
                faults += 1
    if faults:
        print(f"include check: {faults} include(s) outside the layer table, {checked} files read")
        return 1
    print(f"include check: {checked} files, every include within the layer table")
    if len(argv) == 4:
        return check_drawing(libraries, seals, argv[3])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
