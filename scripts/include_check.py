#!/usr/bin/env python3
"""Fails on an include that the layer table does not allow.

usage: include_check.py <layer table> <src folder> [<architecture document>]

The table (written by the build's radu_write_layer_table) holds one line a library:
name|folders|excluded folders|linked libraries, the lists separated by ';'. Every file
below the src folder belongs to the library whose folder holds it (the longest folder that
is not excluded). A file may include the headers of its own library and of every library
its library links, directly or through another; an include of any other src header is
printed as "file:line: includes header (library A may not use library B)" and the check
exits 1. Includes that name no file below src (the standard library, Boost, …) are not
the table's business. Exit 2 means the table or the folder could not be read.

With a document, its drawing of the libraries (the Mermaid block that follows the line
"<!-- layer drawing -->") must allow what the table allows: the arrows "a --> b", followed
through, give every library the same set of usable libraries as the table's links do. A
drawing that allows more or less fails the check (exit 1), naming the pairs.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]')


def read_table(path):
    libraries = {}
    with open(path, encoding="utf-8") as table:
        for line in table:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            name, folders, excluded, deps = line.split("|")
            split = lambda text: [item for item in text.split(";") if item]
            libraries[name] = (split(folders), split(excluded), split(deps))
    return libraries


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


def allowed_sets(libraries):
    allowed = {}

    def closure(name, seen):
        if name in seen:
            return
        seen.add(name)
        for dep in libraries.get(name, ((), (), ()))[2]:
            closure(dep, seen)

    for name in libraries:
        seen = set()
        closure(name, seen)
        allowed[name] = seen
    return allowed


ARROW = re.compile(r'^\s*(\w+)\s*-->\s*(\w+)\s*$')


def drawing_links(path):
    """The arrows of the document's layer drawing, as a table of links (None: no drawing)."""
    with open(path, encoding="utf-8") as document:
        lines = document.read().splitlines()
    try:
        start = lines.index("<!-- layer drawing -->")
    except ValueError:
        return None
    links = {}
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
    return links


def check_drawing(libraries, path):
    try:
        drawn = drawing_links(path)
    except OSError as error:
        print(f"include check: cannot read {path}: {error}", file=sys.stderr)
        return 2
    if drawn is None:
        print(f"include check: {path} has no layer drawing")
        return 1
    # Only libraries with a row count: radu_options carries flags, no headers.
    rows = set(libraries)
    table = {name: allowed & rows for name, allowed in allowed_sets(libraries).items()}
    drawing = {name: allowed & rows for name, allowed in allowed_sets(drawn).items()}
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


def main(argv):
    if len(argv) not in (3, 4):
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    table_path, src = argv[1], argv[2]
    try:
        libraries = read_table(table_path)
    except (OSError, ValueError) as error:
        print(f"include check: cannot read the layer table {table_path}: {error}", file=sys.stderr)
        return 2
    if not libraries or not os.path.isdir(src):
        print(f"include check: no libraries in {table_path} or no folder {src}", file=sys.stderr)
        return 2
    owner = owner_finder(libraries)
    allowed = allowed_sets(libraries)
    faults = 0
    checked = 0
    for root, _, files in os.walk(src):
        for file_name in sorted(files):
            if not file_name.endswith((".cpp", ".hpp", ".h", ".ipp")):
                continue
            path = os.path.join(root, file_name)
            relative = os.path.relpath(path, src)
            library = owner(relative)
            if library is None:
                continue
            checked += 1
            with open(path, encoding="utf-8", errors="replace") as source:
                for number, line in enumerate(source, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    header = match.group(1)
                    if not os.path.isfile(os.path.join(src, header)):
                        continue
                    used = owner(header)
                    if used is None or used in allowed[library]:
                        continue
                    print(f"{os.path.join(src, relative)}:{number}: includes {header} "
                          f"(library {library} may not use library {used})")
                    faults += 1
    if faults:
        print(f"include check: {faults} include(s) outside the layer table, {checked} files read")
        return 1
    print(f"include check: {checked} files, every include within the layer table")
    if len(argv) == 4:
        return check_drawing(libraries, argv[3])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
