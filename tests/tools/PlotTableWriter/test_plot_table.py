"""PlotTableWriter end to end: the table layout and number formats, level-1 selection, refusals."""

import os
import sys

sys.path.insert(0, os.path.join(os.environ.get("TARVEX_SOURCE", "../../.."), "tests", "tools"))
import imsmzml  # noqa: E402

work = imsmzml.workdir("PlotTableWriter_")


def path(name):
    return os.path.join(work, name)


nan = float("nan")
imsmzml.write_mzml(path("map.mzML"), [(12.5, [0.1, 0.2], [3, 4]), (1.0 / 3.0, [], []),
                                      (20.0, [0.5], [1.0]), (30.0, [nan, 0.25], [1.0 / 3.0, -0.0])],
                   ms_levels=[1, 1, 2, 1])
imsmzml.run("PlotTableWriter", "-in", path("map.mzML"), "-out", path("table.tsv"))
with open(path("table.tsv"), encoding="ascii") as table:
    text = table.read()
assert text == ("RT\tDT\tINT\n"
                "12.5\t0.1\t3\n12.5\t0.2\t4\n\n"
                "\n"
                "30\tnan\t0.333333\n30\t0.25\t-0\n\n"), repr(text)

# only level-2 spectra: nothing to write
imsmzml.write_mzml(path("ms2.mzML"), [(1.0, [0.1], [1.0])], ms_levels=[2])
result = imsmzml.run("PlotTableWriter", "-in", path("ms2.mzML"), "-out", path("none.tsv"), expect=13)
assert "Error: No MS1 spectra in input file." in result.stderr, result.stderr
assert not os.path.exists(path("none.tsv"))

imsmzml.run("PlotTableWriter", "-in", path("map.mzML"), "-out", path("table.csv"), expect=6)
imsmzml.run("PlotTableWriter", "-in", path("map.mzML"), "-out", path("missing/dir/table.tsv"), expect=6)
print("ok")
