#!/usr/bin/env python3
"""Fails on an include that the layer table does not allow.

usage: include_check.py <layer table> <src folder>

The table (written by the build's radu_write_layer_table) holds one line a library:
name|folders|excluded folders|linked libraries, the lists separated by ';'. Every file
below the src folder belongs to the library whose folder holds it (the longest folder that
is not excluded). A file may include the headers of its own library and of every library
its library links, directly or through another; an include of any other src header is
printed as "file:line: includes header (library A may not use library B)" and the check
exits 1. Includes that name no file below src (the standard library, Boost, …) are not
the table's business. Exit 2 means the table or the folder could not be read.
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


def main(argv):
    if len(argv) != 3:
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
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
