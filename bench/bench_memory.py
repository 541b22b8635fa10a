#!/usr/bin/python3
"""Peak memory of the programs on large inputs, as a multiple of the input file's bytes.

usage: bench/bench_memory.py BIN_DIR [--work DIR] [--entries 100000] [--spectra 300000] [--line-mb 1024]
                             [--limit-gb 8]

- an MSP library: the shared NIST library (../shared/data/id) repeated to --entries entries,
  loaded by FragPredictorLearn (which trains on it) and FragPredictorSynth (which predicts a
  library of its own from it), and by BIN_DIR/../bench/bench_msp_load (the load alone) when
  that is built;
- an mzML file of --spectra empty spectra through DriftMapSlicer;
- one line of --line-mb MiB without a line end in an MSP library, a raw .csv file and a centroid
  text file, which every program must refuse with a message, not exhaust the memory on.

Each row: the case, the program's exit code, its peak resident memory (MiB), the input's size
(MiB), their ratio, and the first error line. The programs' memory on a tiny input (code and
libraries) comes first: that part of a peak is not the data's. Each program may take --limit-gb
GiB of address space, so that one that would take more fails (std::bad_alloc) instead of
exhausting a shared machine. Run it with the old build's BIN_DIR and the new one's for before and
after. The generated files (up to 1.5 GB) go to DIR (default: a temporary folder) and are removed
at the end.
"""
import argparse
import os
import resource
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
SHARED = Path(os.environ.get("TARVEX_SHARED", ROOT.parent / "shared"))
MiB = 1 << 20


LIMIT = 8 << 30


def limit_memory():
    """A program that would take more than LIMIT bytes gets bad_alloc instead of the machine's memory."""
    resource.setrlimit(resource.RLIMIT_AS, (LIMIT, LIMIT))


def measure(command, cwd):
    """Exit code, peak RSS in bytes and the first error line of `command` under GNU time."""
    result = subprocess.run(["/usr/bin/time", "-f", "%M", *map(str, command)], cwd=cwd, capture_output=True,
                            text=True, errors="replace", preexec_fn=limit_memory)
    lines = result.stderr.strip().splitlines()
    rss = int(lines[-1]) * 1024 if lines and lines[-1].isdigit() else 0
    error = next((line for line in lines[:-1] if line.startswith("Error")), "")
    return result.returncode, rss, error if len(error) <= 100 else "..." + error[-97:]


def report(name, command, input_file, work):
    code, rss, error = measure(command, work)
    size = os.path.getsize(input_file)
    ratio = f"{rss / size:>6.2f}" if size >= MiB else f"{'-':>6}"
    print(f"{name:<38} {code:>5} {rss / MiB:>10.1f} {size / MiB:>9.1f} {ratio}  {error}")
    sys.stdout.flush()


def write_library(path, entries):
    source = (SHARED / "data" / "id" / "nist-bsa_consensus.subset.msp").read_text()
    per_copy = source.count("Name:")
    with open(path, "w") as out:
        for _ in range((entries + per_copy - 1) // per_copy):
            out.write(source)


def write_empty_spectra(path, count):
    with open(path, "w") as out:
        out.write('<?xml version="1.0" encoding="UTF-8"?>\n<mzML xmlns="http://psi.hupo.org/ms/mzml" version="1.1.0">\n'
                  '<cvList count="1"><cv id="MS" fullName="PSI-MS" version="4.1.0" URI="x"/></cvList>\n'
                  '<fileDescription><fileContent/></fileDescription>\n<softwareList count="1"><software id="gen" '
                  'version="1"><cvParam cvRef="MS" accession="MS:1000799" name="custom unreleased software tool" '
                  'value="gen"/></software></softwareList>\n<instrumentConfigurationList count="1">'
                  '<instrumentConfiguration id="ic"/></instrumentConfigurationList>\n<dataProcessingList count="1">'
                  '<dataProcessing id="dp"><processingMethod order="0" softwareRef="gen"><cvParam cvRef="MS" '
                  'accession="MS:1000544" name="Conversion to mzML"/></processingMethod></dataProcessing>'
                  '</dataProcessingList>\n<run id="r" defaultInstrumentConfigurationRef="ic">'
                  f'<spectrumList count="{count}" defaultDataProcessingRef="dp">\n')
        for i in range(count):
            out.write(f'<spectrum index="{i}" id="scan={i + 1}" defaultArrayLength="0"><cvParam cvRef="MS" '
                      'accession="MS:1000511" name="ms level" value="1"/></spectrum>\n')
        out.write("</spectrumList></run>\n</mzML>\n")


def write_long_line(path, head, mib, fill):
    chunk = fill * MiB
    with open(path, "w") as out:
        out.write(head)
        for _ in range(mib):
            out.write(chunk)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bin")
    parser.add_argument("--work")
    parser.add_argument("--entries", type=int, default=100000)
    parser.add_argument("--spectra", type=int, default=300000)
    parser.add_argument("--line-mb", type=int, default=1024)
    parser.add_argument("--limit-gb", type=int, default=8, help="address space of each program (GiB)")
    args = parser.parse_args()
    global LIMIT
    LIMIT = args.limit_gb << 30
    bin_dir = Path(args.bin).resolve()
    work = Path(args.work or tempfile.mkdtemp(prefix="bench_memory_"))
    work.mkdir(parents=True, exist_ok=True)
    program = lambda name: bin_dir / name  # noqa: E731
    try:
        print(f"{'case':<38} {'exit':>5} {'peak MiB':>10} {'file MiB':>9} {'ratio':>6}  first error line")
        write_empty_spectra(work / "tiny.mzML", 10)
        report("(program alone: tiny mzML)", [program("DriftMapSlicer"), "-in", "tiny.mzML", "-out", "o.mzML",
                                              "-no_progress"], work / "tiny.mzML", work)

        write_library(work / "library.msp", args.entries)
        subprocess.run([program("FragPredictorLearn"), "-in", "tiny.mzML", "-trained_model_file", "model.txt",
                        "-no_progress"], cwd=work, capture_output=True, check=True)
        loader = bin_dir.parent / "bench" / "bench_msp_load"
        if loader.exists():
            os.environ["TARVEX_BENCH_MSP"] = str(work / "library.msp")
            report("MSP load (bench_msp_load)", [loader, "--benchmark_min_time=0.001"], work / "library.msp", work)
        report("MSP: FragPredictorLearn", [program("FragPredictorLearn"), "-in", "library.msp",
                                           "-trained_model_file", "trained.txt", "-no_progress"], work / "library.msp", work)
        report("MSP: FragPredictorSynth", [program("FragPredictorSynth"), "-in", "library.msp", "-model_file",
                                           "model.txt", "-spectra_library_file", "predicted.msp", "-no_progress"],
               work / "library.msp", work)
        for name in ("library.msp", "predicted.msp", "trained.txt"):
            (work / name).unlink(missing_ok=True)

        write_empty_spectra(work / "empty.mzML", args.spectra)
        report("empty spectra: DriftMapSlicer", [program("DriftMapSlicer"), "-in", "empty.mzML", "-out", "o.mzML",
                                                 "-no_progress"], work / "empty.mzML", work)
        (work / "empty.mzML").unlink()

        long_lines = [
            ("line.msp", "Name: ", "A", "long line: MSP (FragPredictorLearn)",
             ["FragPredictorLearn", "-in", "line.msp", "-trained_model_file", "t.txt"]),
            ("line.csv", "0.001;", "7", "long line: raw .csv (DriftRawIngest)",
             ["DriftRawIngest", "-in", "line.csv", "-out", "raw.mzML"]),
            ("line.txt", "", "1", "long line: centroids (ElutionProfile)",
             ["ElutionProfileBuilder", "-in_spec", "tiny.mzML", "-in_txt", "line.txt", "-out", "p.mzML"]),
        ]
        for file, head, fill, name, command in long_lines:
            write_long_line(work / file, head, args.line_mb, fill)
            report(name, [program(command[0]), *command[1:], "-no_progress"], work / file, work)
            (work / file).unlink()
    finally:
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
