"""PlotTableWriter end to end: the table layout and number formats, level-1 selection, refusals."""

import os
import resource
import signal
import stat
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

# a replaced table keeps its mode; through a symbolic link the link stays and its target is replaced
os.makedirs(path("real"))
with open(path("real/kept.tsv"), "w", encoding="ascii") as old:
    old.write("previous")
os.chmod(path("real/kept.tsv"), 0o600)
os.symlink("real/kept.tsv", path("link.tsv"))
imsmzml.run("PlotTableWriter", "-in", path("map.mzML"), "-out", path("link.tsv"))
assert os.path.islink(path("link.tsv"))
assert stat.S_IMODE(os.stat(path("real/kept.tsv")).st_mode) == 0o600
with open(path("real/kept.tsv"), encoding="ascii") as table:
    assert table.read() == text
assert sorted(os.listdir(path("real"))) == ["kept.tsv"]


def limit_file_size():
    """Writes beyond 64 KiB fail with EFBIG, as on a full disk."""
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (1 << 16, 1 << 16))


# a failed write leaves the old table and no partial one; the message names the file and the cause
os.makedirs(path("full"))
imsmzml.write_mzml(path("big.mzML"), [(float(rt), [0.001 * j for j in range(500)], [1.0] * 500) for rt in range(20)])
with open(path("full/table.tsv"), "w", encoding="ascii") as old:
    old.write("previous")
result = imsmzml.run("PlotTableWriter", "-in", path("big.mzML"), "-out", path("full/table.tsv"), expect=13,
                     preexec_fn=limit_file_size)
assert path("full/table.tsv") in result.stderr and "File too large" in result.stderr, result.stderr
with open(path("full/table.tsv"), encoding="ascii") as table:
    assert table.read() == "previous"
assert os.listdir(path("full")) == ["table.tsv"]
# the exception's source is named relative to the source tree
assert " in src/Tarvex/FORMAT/AtomicOutputFile.cpp, line " in result.stderr, result.stderr
assert os.path.abspath(os.environ.get("TARVEX_SOURCE", "/nonexistent")) not in result.stderr, result.stderr

imsmzml.run("PlotTableWriter", "-in", path("map.mzML"), "-out", path("table.csv"), expect=6)
imsmzml.run("PlotTableWriter", "-in", path("map.mzML"), "-out", path("missing/dir/table.tsv"), expect=6)
print("ok")
