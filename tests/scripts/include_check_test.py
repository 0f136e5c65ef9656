#!/usr/bin/env python3
"""The include check on a small made-up tree: a forbidden include (from a library or a front
door outside src/, or past a sealed row), a sealed row's word written outside it, an include
across a fence inside the rows and a drawing that allows more or less than the table each fail
it, naming what is wrong."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "include_check.py")

TABLE = """# library|folders|excluded folders|linked libraries
low|src/low||
mid|src/mid||low;
top|src/top||mid;
side|src/side||low;
"""

# A front door beside src/, as apps/ and desktop/ are: its own headers are named from the
# project root or beside the file, those of src/ from src/.
DOOR_ROW = "door|apps/door||top;\n"

DRAWING = """# Notes
<!-- layer drawing -->
```mermaid
flowchart TD
{arrows}
```
"""


class IncludeCheckTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        root = self.folder.name
        self.table = os.path.join(root, "layer_table.txt")
        with open(self.table, "w", encoding="utf-8") as table:
            table.write(TABLE)
        self.src = os.path.join(root, "src")
        for library in ("low", "mid", "top", "side"):
            os.makedirs(os.path.join(self.src, library))
            with open(os.path.join(self.src, library, f"{library}.hpp"), "w", encoding="utf-8") as header:
                header.write("#pragma once\n")
        self.write("top/top.cpp", '#include "top/top.hpp"\n#include "low/low.hpp"\n#include <vector>\n')
        self.root = root
        self.document = os.path.join(root, "ARCHITECTURE.md")

    def tearDown(self):
        self.folder.cleanup()

    def write(self, relative, text, base=None):
        path = os.path.join(base or self.src, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as source:
            source.write(text)

    def run_check(self, arrows=None, sealed=()):
        arguments = [sys.executable, CHECK, self.table, self.root]
        if arrows is not None:
            lines = [f"  {a} --> {b}" for a, b in arrows] + [f"  {a} -.-> {b}" for a, b in sealed]
            with open(self.document, "w", encoding="utf-8") as document:
                document.write(DRAWING.format(arrows="\n".join(lines)))
            arguments.append(self.document)
        return subprocess.run(arguments, capture_output=True, text=True)

    def test_includes_along_the_links_pass_and_one_across_fails_naming_it(self):
        self.assertEqual(self.run_check().returncode, 0)
        self.write("mid/mid.cpp", '#include "low/low.hpp"\n\n#include "side/side.hpp"\n')
        result = self.run_check()
        self.assertEqual(result.returncode, 1)
        self.assertIn("mid/mid.cpp:3: includes side/side.hpp (library mid may not use library side)", result.stdout)

    def test_a_front_door_is_held_to_its_row_and_nothing_below_includes_it(self):
        with open(self.table, "a", encoding="utf-8") as table:
            table.write(DOOR_ROW)
        self.write("apps/door/door.hpp", "#pragma once\n", base=self.root)
        self.write("apps/door/main.cpp", '#include "door.hpp"\n#include "apps/door/door.hpp"\n'
                   '#include "../door/door.hpp"\n#include "low/low.hpp"\n', base=self.root)
        result = self.run_check()
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertIn("include check: 7 files", result.stdout)
        self.write("apps/door/main.cpp", '#include "door.hpp"\n#include "side/side.hpp"\n', base=self.root)
        self.write("low/low.cpp", '#include "low/low.hpp"\n#include "apps/door/door.hpp"\n')
        result = self.run_check()
        self.assertEqual(result.returncode, 1)
        self.assertIn("apps/door/main.cpp:2: includes side/side.hpp (library door may not use library side)",
                      result.stdout)
        self.assertIn("low/low.cpp:2: includes apps/door/door.hpp (library low may not use library door)",
                      result.stdout)

    def test_a_fence_keeps_one_folder_of_a_row_off_another_the_rows_allow(self):
        # top may use mid and low; its folder a may not use its folder b, nor low's folder
        # low/deep (low/low.hpp stays usable).
        with open(self.table, "a", encoding="utf-8") as table:
            table.write("!apart|src/top/a|src/top/b;src/low/deep/\n")
        self.write("top/b/b.hpp", "#pragma once\n")
        self.write("low/deep/deep.hpp", "#pragma once\n")
        self.write("top/a/a.cpp", '#include "top/top.hpp"\n#include "low/low.hpp"\n')
        self.write("top/c.cpp", '#include "top/b/b.hpp"\n')
        result = self.run_check()
        self.assertEqual(result.returncode, 0, result.stdout)
        self.write("top/a/a.cpp", '#include "top/top.hpp"\n#include "../b/b.hpp"\n#include "low/deep/deep.hpp"\n')
        result = self.run_check()
        self.assertEqual(result.returncode, 1)
        self.assertIn("top/a/a.cpp:2: includes ../b/b.hpp (fence apart: src/top/a may not use src/top/b)",
                      result.stdout)
        self.assertIn("top/a/a.cpp:3: includes low/deep/deep.hpp (fence apart: src/top/a may not use src/low/deep)",
                      result.stdout)
        self.assertIn("2 include(s) outside the layer table", result.stdout)

    def test_the_drawing_must_allow_exactly_what_the_table_allows(self):
        exact = [("top", "mid"), ("mid", "low"), ("side", "low")]
        # A shortcut the links already allow changes nothing.
        self.assertEqual(self.run_check(exact + [("top", "low")]).returncode, 0, self.run_check(exact).stdout)
        cases = [
            ([("top", "mid"), ("side", "low")], "the drawing does not let mid use low, the table does"),
            (exact + [("side", "mid")], "the drawing lets side use mid, the table does not"),
            ([("top", "mid"), ("mid", "low")], "the drawing does not let side use low, the table does"),
        ]
        for arrows, expected in cases:
            with self.subTest(arrows=arrows):
                result = self.run_check(arrows)
                self.assertEqual(result.returncode, 1)
                self.assertIn(expected, result.stdout)

    def test_a_sealed_row_is_for_its_listed_rows_alone_with_its_outside_headers_and_words(self):
        # "eng" is a folder of low, sealed to low: mid links low, which links eng, and still
        # may not use it.
        with open(self.table, "w", encoding="utf-8") as table:
            table.write(TABLE.replace("low|src/low||", "low|src/low||eng;") +
                        "eng|src/low/eng||low;|low;|c_lib.h;|Kind;kMain\n")
        self.write("low/eng/eng.hpp", "#pragma once\n#include <c_lib.h>\nenum class Kind { A };\n")
        self.write("low/low.cpp", '#include "low/eng/eng.hpp"\n#include <c_lib.h>\nKind k = Kind::A;\n')
        self.write("mid/mid.cpp", '#include "low/low.hpp"\n// Kind in a comment\n'
                   'const char* t = "Kind";\nchar q = \'"\'; const char* u = "Kind";\n/* Kind\n Kind */ int kMainly = 0;\n')
        result = self.run_check()
        self.assertEqual(result.returncode, 0, result.stdout)
        self.write("mid/mid.cpp", '#include "low/eng/eng.hpp"\n#include <c_lib.h>\n'
                   'bool b = x == Kind::A || &d == &kMain;\n')
        result = self.run_check()
        self.assertEqual(result.returncode, 1)
        for expected in ("mid/mid.cpp:1: includes low/eng/eng.hpp (library mid may not use library eng)",
                         "mid/mid.cpp:2: includes c_lib.h (library mid may not use library eng)",
                         "mid/mid.cpp:3: writes Kind (library mid may not use library eng)",
                         "mid/mid.cpp:3: writes kMain (library mid may not use library eng)"):
            self.assertIn(expected, result.stdout)
        # The drawing shows the seal as a dotted arrow; a solid one lets mid through.
        exact = [("top", "mid"), ("mid", "low"), ("side", "low"), ("eng", "low")]
        self.assertEqual(self.run_check(exact, sealed=[("low", "eng")]).returncode, 1)
        self.write("mid/mid.cpp", '#include "low/low.hpp"\n')
        self.assertEqual(self.run_check(exact, sealed=[("low", "eng")]).returncode, 0)
        result = self.run_check(exact + [("low", "eng")])
        self.assertEqual(result.returncode, 1)
        self.assertIn("the drawing lets mid use eng, the table does not", result.stdout)

    def test_a_document_without_a_drawing_fails(self):
        with open(self.document, "w", encoding="utf-8") as document:
            document.write("# Notes\nno picture\n")
        result = subprocess.run([sys.executable, CHECK, self.table, self.root, self.document],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 1)
        self.assertIn("has no layer drawing", result.stdout)


if __name__ == "__main__":
    unittest.main()
