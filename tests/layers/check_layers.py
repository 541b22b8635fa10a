#!/usr/bin/env python3
"""Fails when a file includes a header of a higher layer, or of an area it must not see.

usage: check_layers.py SOURCE_ROOT      check the tree
       check_layers.py --self-test      check that a tree with a bad include fails

Areas are the folders of include/Tarvex and src/Tarvex. Each layer (one CMake library) may
include the layers below it; within a layer an area sees itself and the areas listed before
it (areas of one group see each other). Tests in tests/unit/<AREA> see what their area sees.
Programs in src/velt see every layer but the GUI (unless they link TarvexGui), and their own
units: a quoted include names a file of the same tool (its name starts with the tool's name).
The development utilities in src/utilities see what the programs see; each is one source file.
"""
import os
import re
import subprocess
import sys
import tempfile

# (library, [groups of areas in order]); a later layer sits above the earlier ones, except
# that siblings (same height) do not see each other.
LAYERS = [
    ("TarvexFoundation", 0, [["CONCEPT", "DATASTRUCTURES"]]),
    ("TarvexKernel", 1, [["CHEMISTRY"], ["METADATA"], ["KERNEL"]]),
    ("TarvexFormat", 2, [["FORMAT"]]),
    ("TarvexProcessing", 3, [["MATH"], ["FILTERING"], ["TRANSFORMATIONS"], ["ANALYSIS"]]),
    ("TarvexApplications", 4, [["APPLICATIONS"]]),
    ("TarvexGui", 4, [["VISUAL"]]),
]
GUI_AREAS = {"VISUAL"}

AREAS = {}  # area -> (library, height, rank within the layer)
for library, height, groups in LAYERS:
    for rank, group in enumerate(groups):
        for area in group:
            AREAS[area] = (library, height, rank)

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.MULTILINE)
CODE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc")


def may_include(area, target):
    library, height, rank = AREAS[area]
    t_library, t_height, t_rank = AREAS[target]
    if library == t_library:
        return t_rank <= rank
    return t_height < height


def included_areas(path):
    with open(path, encoding="utf-8", errors="replace") as source:
        text = source.read()
    for match in INCLUDE.finditer(text):
        line = text.count("\n", 0, match.start()) + 1
        yield line, match.group(1), match.group(2)


def tool_names(root):
    listing = os.path.join(root, "src", "velt", "CMakeLists.txt")
    if not os.path.exists(listing):
        return []
    with open(listing) as cmake:
        return re.findall(r"^\s*tarvex_add_tool\(\s*(\w+)", cmake.read(), re.MULTILINE)


def windowed_tools(root):
    """The programs that link the GUI layer."""
    listing = os.path.join(root, "src", "velt", "CMakeLists.txt")
    if not os.path.exists(listing):
        return set()
    with open(listing) as cmake:
        return set(re.findall(r"^\s*tarvex_add_tool\(\s*(\w+)[^)]*\bTarvexGui\b", cmake.read(), re.MULTILINE))


def code_files(folder):
    for directory, _, names in os.walk(folder):
        for name in sorted(names):
            if name.endswith(CODE_SUFFIXES):
                yield os.path.join(directory, name)


def library_area(path, base):
    """The area of a file below base/<AREA>/, or None."""
    parts = os.path.relpath(path, base).split(os.sep)
    return parts[0] if len(parts) > 1 else None


def check(root):
    problems = []

    def report(path, line, text):
        problems.append(f"{os.path.relpath(path, root)}:{line}: {text}")

    def check_file(path, area):
        for line, kind, name in included_areas(path):
            parts = name.split("/")
            if kind == "<" and parts[0] == "Tarvex" and len(parts) > 2:
                target = parts[1]
                if target not in AREAS:
                    report(path, line, f"includes {name} of the unknown area {target}")
                elif not may_include(area, target):
                    report(path, line, f"{area} ({AREAS[area][0]}) must not include {name} "
                                       f"({target}, {AREAS[target][0]})")

    for base in ("include/Tarvex", "src/Tarvex", "tests/unit"):
        folder = os.path.join(root, base)
        for path in code_files(folder):
            area = library_area(path, folder)
            if base == "tests/unit" and area not in AREAS:
                continue  # support code and the programs' tests
            if area not in AREAS:
                report(path, 1, f"lies outside every area ({', '.join(sorted(AREAS))})")
                continue
            check_file(path, area)

    tools = tool_names(root)
    windowed = windowed_tools(root)
    for path in code_files(os.path.join(root, "src", "velt")):
        stem = os.path.basename(path)
        owner = max((t for t in tools if stem.startswith(t)), key=len, default=None)
        if owner is None:
            report(path, 1, "belongs to no program: its name must start with a program's name")
        for line, kind, name in included_areas(path):
            parts = name.split("/")
            if kind == "<" and parts[0] == "Tarvex" and len(parts) > 2 and parts[1] in GUI_AREAS \
                    and owner not in windowed:
                report(path, line, f"programs without a window must not include {name}")
            if kind == '"' and owner is not None and not os.path.basename(name).startswith(owner):
                report(path, line, f"includes {name}, which is no unit of {owner}")

    for path in code_files(os.path.join(root, "src", "utilities")):
        for line, kind, name in included_areas(path):
            parts = name.split("/")
            if kind == "<" and parts[0] == "Tarvex" and len(parts) > 2 and parts[1] in GUI_AREAS:
                report(path, line, f"utilities must not include {name}")
            elif kind == "<" and parts[0] == "Tarvex" and len(parts) > 2 and parts[1] not in AREAS:
                report(path, line, f"includes {name} of the unknown area {parts[1]}")
            if kind == '"':
                report(path, line, f"includes {name}: a utility is one source file")
    return problems


def self_test():
    """A tree with one upward and one sideways include must fail; the fixed tree must pass."""
    with tempfile.TemporaryDirectory() as root:
        def write(relative, text):
            path = os.path.join(root, relative)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as out:
                out.write(text)
        write("include/Tarvex/KERNEL/Map.h", "#include <Tarvex/DATASTRUCTURES/String.h>\n")
        write("src/Tarvex/KERNEL/Map.cpp", "#include <Tarvex/FORMAT/MzMLFile.h>\n")
        write("include/Tarvex/APPLICATIONS/Tool.h", "#include <Tarvex/VISUAL/Window.h>\n")
        found = check(root)
        expected = ["src/Tarvex/KERNEL/Map.cpp:1:", "include/Tarvex/APPLICATIONS/Tool.h:1:"]
        if len(found) != 2 or not all(any(p.startswith(e) for p in found) for e in expected):
            print("self-test: expected two faults, found:", *found, sep="\n  ")
            return 1
        write("src/Tarvex/KERNEL/Map.cpp", "#include <Tarvex/KERNEL/Map.h>\n")
        write("include/Tarvex/APPLICATIONS/Tool.h", "#include <Tarvex/FORMAT/MzMLFile.h>\n")
        if check(root):
            print("self-test: the fixed tree fails:", *check(root), sep="\n  ")
            return 1
        # a utility that reaches the windowed layer fails
        write("src/utilities/Maker.cpp", "#include <Tarvex/VISUAL/Window.h>\n")
        if not any(p.startswith("src/utilities/Maker.cpp:1:") for p in check(root)):
            print("self-test: a utility including the GUI passes")
            return 1
        write("src/utilities/Maker.cpp", "#include <Tarvex/FORMAT/MzMLFile.h>\n")
        # the command line reports a bad tree with a non-zero status
        write("include/Tarvex/CONCEPT/Up.h", "#include <Tarvex/KERNEL/Map.h>\n")
        status = subprocess.call([sys.executable, os.path.abspath(__file__), root], stdout=subprocess.DEVNULL)
        if status == 0:
            print("self-test: a bad tree exits with status 0")
            return 1
    print("self-test: passed")
    return 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    problems = check(os.path.abspath(sys.argv[1]))
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} include(s) break the layers")
        return 1
    print("layers: every include points down or within its area's layer")
    return 0


if __name__ == "__main__":
    sys.exit(main())
