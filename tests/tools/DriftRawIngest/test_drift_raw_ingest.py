#!/usr/bin/python3
"""End-to-end tests of DriftRawIngest: generated .dat and .csv files in, mzML out, read back with
the tests' own mzML reader (spectra, run-level userParams) and ElementTree (processing record)."""

import os
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import imsmzml  # noqa: E402

SOURCE = imsmzml.SOURCE
NS = {"m": "http://psi.hupo.org/ms/mzml"}


def run(work, *args):
    return imsmzml.run("DriftRawIngest", *args, expect=None, progress=True, cwd=work, timeout=120)


def generate(work, name, *args):
    path = os.path.join(work, name)
    fmt = "dat" if name.endswith(".dat") else "csv"
    subprocess.run(["/usr/bin/python3", os.path.join(SOURCE, "scripts", "generate-ims-raw"),
                    "--format", fmt, "--out", path, *args], check=True, capture_output=True)
    return path


def tiny_dat(path, header, records, cut=0):
    data = struct.pack(">ddi", *header)
    for stamp, samples in records:
        data += struct.pack(">i", stamp) + struct.pack(">%dd" % len(samples), *samples)
    with open(path, "wb") as out:
        out.write(data[:len(data) - cut])
    return path


def spectra(mzml):
    """(native ID, RT in seconds, drift times, intensities) of every spectrum."""
    return [(s["id"], s["rt"], s["positions"], s["intensities"]) for s in imsmzml.read_mzml(mzml)[0]]


def run_user_params(mzml):
    return imsmzml.read_mzml(mzml, typed=True)[1]


def processing_methods(mzml):
    root = ET.parse(mzml).getroot()
    return root.findall(".//m:dataProcessingList/m:dataProcessing/m:processingMethod", NS)


def validate(mzml):
    """Schema check against the published mzML schema of the shared folder."""
    indexed = ET.parse(mzml).getroot().tag.endswith("indexedmzML")
    imsmzml.validate_xml(mzml, imsmzml.shared_file("cv", "schema", "mzML1.1.0_idx.xsd" if indexed else "mzML1.1.0.xsd"))


def expected_dat_map(path, dead_time, factor):
    """The import computed independently: spectra after the dead time, then the baseline."""
    with open(path, "rb") as f:
        _, frequency, length = struct.unpack(">ddi", f.read(20))
        records = np.frombuffer(f.read(), dtype=np.dtype([("t", ">i4"), ("s", ">f8", (length,))]))
    drift = np.arange(length) / frequency * 1000.0
    kept = records[records["t"] >= dead_time * 1000]
    rts = (kept["t"] - dead_time * 1000) / 1000.0
    intensities = (kept["s"] * factor).astype(np.float32)
    window = (drift > 0.5) & (drift < 1.5)
    baseline = float(np.median([np.median(row[window].astype(float)) for row in intensities]))
    corrected = np.maximum(intensities.astype(float) - baseline, 0.0).astype(np.float32)
    return rts, drift, corrected, baseline, frequency, length


def test_dat_import_conditions_axes_intensities(work):
    raw = generate(work, "run.dat", "--spectra", "30", "--samples", "800", "--frequency", "16000",
                   "--interval", "400", "--seed", "11")
    out = os.path.join(work, "run.mzML")
    result = run(work, "-in", raw, "-out", out, "-U", "4830", "-L", "12", "-T", "296.15", "-P", "1000",
                 "-Z", "1.05", "-D", "2", "-unit", "V")
    assert result.returncode == 0, result.stdout + result.stderr
    assert f"input file: {raw}\noutpue file: {out}\n" in result.stdout, result.stdout
    assert "recLen: 800\n" in result.stdout, result.stdout

    rts, drift, intensities, baseline, frequency, length = expected_dat_map(raw, 2.0, 1000.0)
    assert f"setting baseline: {baseline:.6g}\n" in result.stdout, (baseline, result.stdout)
    got = spectra(out)
    assert len(got) == len(rts) == 25
    for k, (native_id, rt, mz, intensity) in enumerate(got):
        assert native_id == f"scan={k + 1}", native_id
        assert abs(rt - rts[k]) < 1e-9, (rt, rts[k])
        np.testing.assert_allclose(mz, drift, rtol=1e-12)
        np.testing.assert_allclose(intensity, intensities[k], rtol=1e-6, atol=1e-4)
    assert max(mz) < 50.0 < max(mz) + 0.1

    params = run_user_params(out)
    expected = {"U": ("xsd:double", 4830.0), "drift_tube_length": ("xsd:double", 12.0),
                "temperature": ("xsd:double", 296.15), "pressure": ("xsd:double", 1000.0),
                "correction_factor": ("xsd:double", 1.05), "dead_time_rt": ("xsd:double", 2.0),
                "B": ("xsd:double", 0.0), "setSampleFreq": ("xsd:double", 16000.0),
                "trueSampleFreq": ("xsd:double", frequency), "recordLength": ("xsd:integer", length)}
    for key, (kind, value) in expected.items():
        assert key in params, (key, params)
        assert params[key][0] == kind and float(params[key][1]) == value, (key, params[key])
    assert params["drift_unit"] == ("xsd:string", "raw")
    assert params["intens_unit"] == ("xsd:string", "V")

    methods = processing_methods(out)
    assert methods, "no processing record"
    accessions = [p.get("accession") for m in methods for p in m.findall("m:cvParam", NS)]
    assert "MS:1000544" in accessions, accessions
    inputs = [p.get("value") for m in methods for p in m.findall("m:userParam", NS) if p.get("name") == "parameter: in"]
    assert inputs and set(inputs) == {raw}, inputs
    validate(out)


def test_exact_record_negative_potential_and_manual_baseline(work):
    raw = tiny_dat(os.path.join(work, "tiny.dat"), (500.0, 500.0, 3),
                   [(2500, (0.1, 0.2, 0.3)), (3000, (-0.4, -0.05, 0.0))])
    out = os.path.join(work, "tiny.mzML")
    result = run(work, "-in", raw, "-out", out, "-B", "50")
    assert result.returncode == 0, result.stdout + result.stderr
    (id1, rt1, mz1, i1), (id2, rt2, mz2, i2) = spectra(out)
    assert (id1, id2) == ("scan=1", "scan=2") and (rt1, rt2) == (2.5, 3.0)
    np.testing.assert_allclose(mz1, [0.0, 2.0, 4.0])
    np.testing.assert_allclose(i1, [50.0, 150.0, 250.0], rtol=1e-6)
    np.testing.assert_allclose(i2, [0.0, 0.0, 0.0])

    # Negative U turns the signs: -0.4 V becomes 400 mV, the positive samples fall to 0.
    result = run(work, "-in", raw, "-out", out, "-U", "-1", "-B", "50")
    assert result.returncode == 0, result.stdout + result.stderr
    (_, _, _, i1), (_, _, _, i2) = spectra(out)
    np.testing.assert_allclose(i1, [0.0, 0.0, 0.0])
    np.testing.assert_allclose(i2, [350.0, 0.0, 0.0], rtol=1e-6)


def test_no_progress_reaches_the_store(work):
    raw = tiny_dat(os.path.join(work, "tiny.dat"), (500.0, 500.0, 2), [(1, (1.0, 2.0))])
    out = os.path.join(work, "tiny.mzML")
    for args, shown in (([], True), (["-no_progress"], False)):
        result = run(work, "-in", raw, "-out", out, *args)
        assert result.returncode == 0, result.stdout + result.stderr
        assert ("storing mzML file" in result.stdout + result.stderr) == shown, (args, result.stdout, result.stderr)


def test_csv_import_crlf_like_lf(work):
    results = []
    for name, extra in (("lf.csv", []), ("crlf.csv", ["--crlf"])):
        raw = generate(work, name, "--samples", "500", "--frequency", "10000", *extra)
        out = os.path.join(work, name + ".mzML")
        result = run(work, "-in", raw, "-out", out, "-unit", "mV", "-U", "100")
        assert result.returncode == 0, result.stdout + result.stderr
        assert "Could not read data from line: drift time [s];intensity [V] (line 1)\n" in result.stdout, result.stdout
        validate(out)
        results.append(spectra(out))
    (lf,), (crlf,) = results
    assert lf[0] == crlf[0] == "scan=1"
    assert len(lf[2]) == 500
    np.testing.assert_array_equal(lf[2], crlf[2])
    np.testing.assert_array_equal(lf[3], crlf[3])
    np.testing.assert_allclose(lf[2], np.arange(500) / 10000.0 * 1000.0, rtol=1e-7, atol=1e-9)


def expect_refused(work, result, out, *texts):
    assert result.returncode != 0, result.stdout + result.stderr
    assert not os.path.exists(out), "output written"
    for text in texts:
        assert text in result.stdout + result.stderr, (text, result.stdout, result.stderr)


def test_unknown_extension_writes_nothing(work):
    for name, extension in (("run.DAT", ".DAT"), ("run.txt", ".txt"), ("rawfile", "")):
        raw = tiny_dat(os.path.join(work, name), (500.0, 500.0, 1), [(1, (1.0,))])
        out = os.path.join(work, name + ".mzML")
        result = run(work, "-in", raw, "-out", out)
        assert result.returncode == 1, (name, result.returncode, result.stdout, result.stderr)
        expect_refused(work, result, out, f"Unknown file extension: {extension}\n")


def test_bad_input_is_refused(work):
    csv = os.path.join(work, "bad.csv")
    with open(csv, "w") as f:
        f.write("0.001;1\n5e;1\n")
    out = os.path.join(work, "bad.mzML")
    expect_refused(work, run(work, "-in", csv, "-out", out), out, "line 2", "bad.csv")

    missing = os.path.join(work, "missing.dat")
    expect_refused(work, run(work, "-in", missing, "-out", out), out, "missing.dat")

    zero_frequency = tiny_dat(os.path.join(work, "zero.dat"), (500.0, 0.0, 1), [(1, (1.0,))])
    expect_refused(work, run(work, "-in", zero_frequency, "-out", out), out, "zero.dat")

    # a byte-swapped frequency reads as a tiny positive one: drift times would be infinite
    swapped = struct.unpack("<d", struct.pack(">d", 500.0))[0]
    tiny_frequency = tiny_dat(os.path.join(work, "swapped.dat"), (500.0, swapped, 3), [(1, (1.0, 2.0, 3.0))])
    expect_refused(work, run(work, "-in", tiny_frequency, "-out", out), out, "swapped.dat", "finite drift axis")


def test_nan_options_are_refused(work):
    raw = tiny_dat(os.path.join(work, "tiny.dat"), (500.0, 500.0, 2), [(1, (1.0, 2.0))])
    out = os.path.join(work, "tiny.mzML")
    for option in ("-B", "-U", "-D"):
        result = run(work, "-in", raw, "-out", out, option, "nan")
        assert result.returncode == 6, (option, result.returncode, result.stderr)
        expect_refused(work, result, out, f"option {option}: nan is not a number")


def test_records_of_fewer_than_two_samples_are_refused(work):
    # Every 4-byte time stamp (or every 12 bytes) would be a spectrum of its own: a few MB of
    # any file would grow into GB of spectra.
    out = os.path.join(work, "short.mzML")
    for length, record in ((0, b""), (1, struct.pack(">d", 1.0))):
        raw = os.path.join(work, f"length{length}.dat")
        with open(raw, "wb") as f:
            f.write(struct.pack(">ddi", 500.0, 500.0, length))
            f.write(b"".join(struct.pack(">i", t) + record for t in range(20000)))
        result = run(work, "-in", raw, "-out", out)
        assert result.returncode == 13, (length, result.returncode, result.stderr[-500:])
        expect_refused(work, result, out, raw, f"record length in the header is {length};")


def test_a_file_without_any_spectrum_is_refused(work):
    """Nothing readable is an error naming the file and the layout it must have, not an empty map."""
    header_only = tiny_dat(os.path.join(work, "header.dat"), (500.0, 400.0, 3), [])
    cut_header = tiny_dat(os.path.join(work, "cut.dat"), (500.0, 400.0, 3), [], cut=6)
    stamp_only = tiny_dat(os.path.join(work, "stamp.dat"), (500.0, 400.0, 3), [(1000, (1.0, 2.0, 3.0))], cut=24)
    early = tiny_dat(os.path.join(work, "early.dat"), (500.0, 400.0, 3), [(1000, (1.0, 2.0, 3.0))])
    matrix = os.path.join(work, "matrix.csv")  # one row per scan, one column per drift time
    with open(matrix, "w") as f:
        f.write("RT/DT,0.0,0.1,0.2\n1.0,5,6,7\n2.0,3,4,5\n")
    out = os.path.join(work, "none.mzML")
    cases = ((header_only, [], "a header of the set and the true sample frequency"),
             (cut_header, [], "records of a big-endian 4-byte time stamp"),
             (stamp_only, [], "n big-endian 8-byte doubles"),
             (early, ["-D", "5"], "stamped at or after the dead time of 5 s"),
             (matrix, [], '"<drift time [s]>;<intensity>"'))
    for raw, options, expected in cases:
        result = run(work, "-in", raw, "-out", out, *options)
        assert result.returncode == 13, (raw, result.returncode, result.stdout, result.stderr)
        expect_refused(work, result, out, f"no spectrum could be read from '{raw}'", expected)
    # The lines of the other layout are still reported one by one.
    assert "Could not read data from line: 1.0,5,6,7 (line 2)" in result.stdout, result.stdout


def main():
    return imsmzml.run_tests(globals())


if __name__ == "__main__":
    sys.exit(main())
