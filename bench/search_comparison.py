"""FragPredictorSearch beside comet-ms on the same spectra and target-decoy databases (see
compare_search.sh). Both engines' best hit per spectrum (over the charges searched) enters one
target-decoy competition: a decoy is a hit whose proteins all start with DECOY_, the q-value at a
match is the smallest D/T at it or any worse match (ties count together).

Databases: "small" holds the shared FASTA proteins, "large" those plus --random-proteins random
proteins of about 500 residues at UniProt's residue frequencies (fixed seed); both hold a reversed
DECOY_ copy of every entry. The engines run interleaved, --rounds times each; wall times are
medians. With --trained-model the trained model is searched beside the untrained one, and with
--memory the peak memory of a run of 400 and of 20,000 spectra (the library repeated) against the
large database is measured (--memory-spectra for other counts)."""

import argparse
import os
import random
import re
import statistics
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "tools"))
import imsmzml  # noqa: E402

DECOY = "DECOY_"
# UniProtKB/Swiss-Prot residue frequencies (per cent).
UNIPROT_FREQUENCIES = {"A": 8.25, "R": 5.53, "N": 4.06, "D": 5.45, "C": 1.37, "Q": 3.93, "E": 6.75, "G": 7.07,
                       "H": 2.27, "I": 5.96, "L": 9.66, "K": 5.84, "M": 2.42, "F": 3.86, "P": 4.70, "S": 6.56,
                       "T": 5.34, "W": 1.08, "Y": 2.92, "V": 6.87}


def indexed_copy(mzml, path):
    """The same mzML wrapped as indexedmzML (comet-ms reads only indexed files)."""
    import hashlib
    with open(mzml, encoding="utf-8") as plain:
        body = plain.read().split("?>", 1)[1].strip()
    head = ('<?xml version="1.0" encoding="UTF-8"?>\n<indexedmzML xmlns="http://psi.hupo.org/ms/mzml" '
            'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">\n')
    text = head + body + "\n"
    data = text.encode("utf-8")
    offsets = [(m.group(1).decode(), m.start()) for m in re.finditer(rb'<spectrum index="\d+" id="([^"]+)"', data)]
    index = '<indexList count="1">\n<index name="spectrum">\n' + "".join(
        f'<offset idRef="{ref}">{offset}</offset>\n' for ref, offset in offsets) + "</index>\n</indexList>\n"
    text += index + f"<indexListOffset>{len(data)}</indexListOffset>\n<fileChecksum>"
    checksum = hashlib.sha1(text.encode("utf-8")).hexdigest()
    with open(path, "w", encoding="utf-8") as out:
        out.write(text + checksum + "</fileChecksum>\n</indexedmzML>\n")


def q_values(matches, lower_better):
    """matches: {spectrum: (score, decoy, peptide)} -> {spectrum: q-value} of the targets."""
    order = sorted(matches.items(), key=lambda item: (item[1][0] if lower_better else -item[1][0], not item[1][1]))
    rates, decoys, targets, i = [], 0, 0, 0
    while i < len(order):
        j = i
        while j < len(order) and order[j][1][0] == order[i][1][0]:
            decoys += order[j][1][1]
            targets += not order[j][1][1]
            j += 1
        rates += [decoys / targets if targets else 1.0] * (j - i)
        i = j
    q, running = {}, 1.0
    for k in range(len(order) - 1, -1, -1):
        running = min(running, rates[k])
        if not order[k][1][1]:
            q[order[k][0]] = running
    return q


def timed(command, cwd=None, env=None):
    """Runs a command; returns (wall seconds, peak resident memory in MB, completed process)."""
    start = time.perf_counter()
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        process = subprocess.Popen(command, cwd=cwd, env=env, stdout=out, stderr=err)
        _, status, usage = os.wait4(process.pid, 0)
        wall = time.perf_counter() - start
        out.seek(0)
        err.seek(0)
        code = os.waitstatus_to_exitcode(status)
        result = subprocess.CompletedProcess(command, code, out.read().decode(errors="replace"),
                                             err.read().decode(errors="replace"))
    if code != 0:
        sys.exit(f"{command[0]} failed ({code}):\n{result.stdout[-2000:]}\n{result.stderr[-2000:]}")
    return wall, usage.ru_maxrss / 1024.0, result


def ours_command(args, model, mzml, database, out):
    return [os.path.join(args.bin, "FragPredictorSearch"), "-no_progress", "-in", mzml, "-out", out,
            "-model_file", model, "-peptide_db_file", database, "-fixed_modifications", "57.021464@C",
            "-precursor_mass_tolerance", str(args.tolerance), "-peak_mass_tolerance", "1"]


def ours(args, model, mzml, database, work):
    out = os.path.join(work, "quenar.idXML")
    env = dict(os.environ, OMP_NUM_THREADS=str(args.threads))
    wall, memory, _ = timed(ours_command(args, model, mzml, database, out), env=env)
    matches = {}
    for index, identification in enumerate(ET.parse(out).getroot().iter("PeptideIdentification")):
        hits = identification.findall("PeptideHit")
        if not hits:
            continue
        proteins = [e.get("protein") for e in hits[0].findall("PeptideEvidence")]
        peptide = re.sub(r"\([^)]*\)|\.", "", hits[0].get("sequence"))
        matches[index] = (float(hits[0].get("score")), all(p.startswith(DECOY) for p in proteins), peptide)
    return matches, wall, memory


def comet_params(args, database, work):
    params = os.path.join(work, "comet.params")
    if not os.path.exists(os.path.join(work, "comet.params.new")):
        subprocess.run(["comet-ms", "-p"], cwd=work, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    settings = {
        "database_name": database, "decoy_search": "0", "num_threads": str(args.threads),
        "peptide_mass_tolerance": str(args.tolerance), "peptide_mass_units": "0", "mass_type_parent": "1",
        "mass_type_fragment": "1",
        "precursor_tolerance_type": "0", "isotope_error": "0", "search_enzyme_number": "1", "num_enzyme_termini": "2",
        "allowed_missed_cleavage": "1", "variable_mod01": "0.0 X 0 3 -1 0 0 0.0", "fragment_bin_tol": "1.0005",
        "fragment_bin_offset": "0.4", "theoretical_fragment_ions": "0", "output_txtfile": "1",
        "output_pepxmlfile": "0", "num_output_lines": "1", "precursor_charge": "1 3", "override_charge": "1",
        "max_precursor_charge": "3", "minimum_peaks": "5", "digest_mass_range": "200.0 6000.0",
        "peptide_length_range": "1 63", "add_C_cysteine": "57.021464", "decoy_prefix": DECOY,
    }
    lines = []
    with open(os.path.join(work, "comet.params.new")) as template:
        for line in template:
            key = line.split("=", 1)[0].strip()
            lines.append(f"{key} = {settings.pop(key)}\n" if key in settings else line)
    with open(params, "w") as out:
        out.writelines(lines)
    return params


def comet(args, mzml, database, work):
    params = comet_params(args, database, work)
    indexed = os.path.join(work, "comet_spectra.mzML")
    if not os.path.exists(indexed):
        indexed_copy(mzml, indexed)
    txt = os.path.splitext(indexed)[0] + ".txt"
    if os.path.exists(txt):
        os.remove(txt)
    wall, memory, _ = timed(["comet-ms", f"-P{params}", indexed], cwd=work)
    matches = {}
    with open(txt) as table:
        next(table)
        header = next(table).rstrip("\n").split("\t")
        for line in table:
            row = dict(zip(header, line.rstrip("\n").split("\t")))
            spectrum = int(row["scan"]) - 1
            score = float(row["e-value"])
            proteins = row["protein"].split(",")
            hit = (score, all(p.startswith(DECOY) for p in proteins), row["plain_peptide"])
            if spectrum not in matches or score < matches[spectrum][0]:
                matches[spectrum] = hit
    return matches, wall, memory


def random_proteins(count, seed=20240):
    generator = random.Random(seed)
    residues, weights = zip(*UNIPROT_FREQUENCIES.items())
    proteins = {}
    for p in range(count):
        length = max(50, int(generator.gauss(500, 100)))
        proteins[f"RANDOM_{p:05d}"] = "M" + "".join(generator.choices(residues, weights, k=length - 1))
    return proteins


def write_database(path, proteins):
    with open(path, "w") as out:
        for accession, sequence in proteins.items():
            out.write(f">{accession}\n{sequence}\n>{DECOY}{accession}\n{sequence[::-1]}\n")


def write_spectra(path, entries, copies=1):
    spectra, precursors = [], []
    for copy in range(copies):
        for i, e in enumerate(entries):
            spectra.append((float(copy * len(entries) + i), [p[0] for p in e["peaks"]], [p[1] for p in e["peaks"]]))
            precursors.append(e["parent"])
    imsmzml.write_mzml(path, spectra, ms_levels=[2] * len(spectra), precursors=precursors)


def accepted_at(matches, fdr=0.01):
    return {s for s, value in q_values(matches, lower_better=True).items() if value <= fdr}


def compare(args, name, entries, mzml, database, work):
    runs = {"FragPredictorSearch": [], "comet-ms": []}
    for _ in range(args.rounds):
        runs["FragPredictorSearch"].append(ours(args, args.model, mzml, database, work))
        runs["comet-ms"].append(comet(args, mzml, database, work))
    print(f"\n{name} database, {len(entries)} spectra, {args.threads} thread(s), {args.rounds} interleaved rounds")
    print(f"{'engine':<22}{'PSMs at 1% FDR':>16}{'= library':>12}{'wall time (s)':>16}{'peak MB':>10}")
    accepted, walls = {}, {}
    for engine, results in runs.items():
        matches = results[0][0]
        accepted[engine] = accepted_at(matches)
        walls[engine] = statistics.median(r[1] for r in results)
        correct = sum(matches[s][2] == entries[s]["sequence"] for s in accepted[engine])
        print(f"{engine:<22}{len(accepted[engine]):>16}{correct:>12}{walls[engine]:>16.2f}"
              f"{max(r[2] for r in results):>10.0f}")
    ours_matches, comet_matches = runs["FragPredictorSearch"][0][0], runs["comet-ms"][0][0]
    both = accepted["FragPredictorSearch"] & accepted["comet-ms"]
    agree = sum(ours_matches[s][2] == comet_matches[s][2] for s in both)
    print(f"top hits equal for {agree} of {len(both)} spectra that both accept at 1% FDR")
    ratio_ids = len(accepted["FragPredictorSearch"]) / max(1, len(accepted["comet-ms"]))
    ratio_time = walls["FragPredictorSearch"] / max(1e-9, walls["comet-ms"])
    print(f"{name}: identifications {ratio_ids:.2f}x comet-ms's, wall time {ratio_time:.2f}x")
    if args.trained_model:
        trained = len(accepted_at(ours(args, args.trained_model, mzml, database, work)[0]))
        untrained = len(accepted["FragPredictorSearch"])
        print(f"{name}: trained model {trained} PSMs at 1% FDR, untrained {untrained} "
              f"({trained / max(1, untrained):.2f}x)")


def memory(args, entries, database, work):
    print(f"\npeak memory against the large database, {args.threads} thread(s)")
    figures = {}
    counts = args.memory_spectra
    for count in counts:
        mzml = os.path.join(work, f"repeated{count}.mzML")
        write_spectra(mzml, (entries * (count // len(entries) + 1))[:count])
        out = os.path.join(work, f"repeated{count}.idXML")
        env = dict(os.environ, OMP_NUM_THREADS=str(args.threads))
        wall, peak, _ = timed(ours_command(args, args.model, mzml, database, out), env=env)
        figures[count] = peak
        print(f"{count:>6} spectra: peak {peak:8.0f} MB, wall {wall:8.2f} s")
        os.remove(mzml)
    for count in counts[1:]:
        print(f"{count} spectra use {figures[count] / figures[counts[0]]:.2f}x the memory of {counts[0]}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--model", required=True)
    parser.add_argument("--trained-model")
    parser.add_argument("--library", required=True)
    parser.add_argument("--fasta", nargs="+", required=True)
    parser.add_argument("--random-proteins", type=int, default=20000)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--threads", type=int, default=1)
    parser.add_argument("--tolerance", type=float, default=2.0)
    parser.add_argument("--databases", nargs="+", default=["small", "large"])
    parser.add_argument("--memory", action="store_true")
    parser.add_argument("--memory-spectra", type=int, nargs="+", default=[400, 20000])
    args = parser.parse_args()
    entries = imsmzml.read_msp(args.library)
    proteins = imsmzml.read_fasta(args.fasta)
    with tempfile.TemporaryDirectory() as work:
        mzml = os.path.join(work, "spectra.mzML")
        write_spectra(mzml, entries)
        large = os.path.join(work, "large.fasta")
        write_database(large, {**proteins, **random_proteins(args.random_proteins)})
        for name in args.databases:
            database = os.path.join(work, f"{name}.fasta")
            if name == "small":
                write_database(database, proteins)
            for stale in ("comet_spectra.mzML", "comet.params"):
                if os.path.exists(os.path.join(work, stale)):
                    os.remove(os.path.join(work, stale))
            compare(args, name, entries, mzml, database, work)
        if args.memory:
            memory(args, entries, large, work)


if __name__ == "__main__":
    main()
