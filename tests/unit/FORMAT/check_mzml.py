#!/usr/bin/python3
"""Independent checks of an mzML file written by the writer tests.

check_mzml.py FILE EXPECT.json SCHEMA_DIR [--any-index]
- validates FILE with xmllint against mzML1.1.0.xsd, or mzML1.1.0_idx.xsd when indexed;
- for an indexed file: every index offset points at the '<' of the element it names,
  indexListOffset points at '<indexList', and fileChecksum is the SHA-1 of the bytes up to
  the end of the '<fileChecksum>' start tag;
- reads FILE with pymzml and compares spectrum and chromatogram counts, ids, retention times
  and arrays with EXPECT.json (exact for 64-bit arrays, exact after narrowing for 32-bit
  arrays, within a tolerance for MS-Numpress).
Prints one line per failure and exits 1 on any.
"""
import hashlib
import json
import os
import re
import sys

import numpy
import pymzml

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import imsmzml  # noqa: E402

failures = []


def fail(text):
    failures.append(text)
    print("FAIL: " + text)


def check_schema(path, indexed, schema_dir):
    schema = schema_dir + ("/mzML1.1.0_idx.xsd" if indexed else "/mzML1.1.0.xsd")
    errors = imsmzml.schema_errors(path, schema)
    if errors:
        fail("schema validation: " + errors.strip()[:2000])


def check_index(data):
    offset_match = re.search(rb"<indexListOffset>(\d+)</indexListOffset>", data)
    if not offset_match:
        fail("no indexListOffset")
        return
    index_offset = int(offset_match.group(1))
    if not data[index_offset:].startswith(b"<indexList"):
        fail("indexListOffset %d does not point at <indexList" % index_offset)
    for kind, body in re.findall(rb'<index name="(\w+)">(.*?)</index>', data, re.S):
        element = b"<spectrum" if kind == b"spectrum" else b"<chromatogram"
        for id_ref, offset in re.findall(rb'<offset idRef="([^"]*)">(\d+)</offset>', body):
            at = data[int(offset):int(offset) + 300]
            tag = at[:at.find(b">") + 1]
            if not at.startswith(element + b" ") or (b' id="' + id_ref + b'"') not in tag:
                fail("offset of %r points at %r" % (id_ref, at[:60]))
    marker = b"<fileChecksum>"
    end = data.rfind(marker) + len(marker)
    written = re.search(rb"<fileChecksum>([0-9a-f]*)</fileChecksum>", data)
    digest = hashlib.sha1(data[:end]).hexdigest()
    if not written or written.group(1).decode() != digest:
        fail("fileChecksum %r, SHA-1 of the document is %s" % (written and written.group(1), digest))


def same(name, expected, actual, narrow, tolerance):
    expected = numpy.asarray(expected, dtype=numpy.float64)
    actual = numpy.asarray(actual, dtype=numpy.float64)
    if expected.shape != actual.shape:
        fail("%s: %d values, expected %d" % (name, actual.size, expected.size))
        return
    if narrow:
        expected = expected.astype(numpy.float32).astype(numpy.float64)
    if tolerance > 0:
        ok = numpy.allclose(actual, expected, rtol=tolerance, atol=tolerance)
    else:
        ok = numpy.array_equal(actual, expected)
    if not ok:
        worst = numpy.max(numpy.abs(actual - expected)) if expected.size else 0
        fail("%s: values differ (largest difference %g)" % (name, worst))


def check_content(path, expect):
    spectra = [item for item in pymzml.run.Reader(path) if not isinstance(item, pymzml.spec.Chromatogram)]
    if len(spectra) != len(expect["spectra"]):
        fail("%d spectra, expected %d" % (len(spectra), len(expect["spectra"])))
        return
    # Any mass/time numpress setting makes all peak arrays 64-bit.
    mz_narrow = expect["mz32"] and not expect["numpress"]
    int_narrow = (expect["mz32"] or expect["int32"]) and not expect["numpress"]
    tolerance_mz = 2e-5 if expect["numpress"] else 0
    for got, want in zip(spectra, expect["spectra"]):
        rt = got.scan_time_in_minutes() * 60.0
        if abs(rt - want["rt"]) > 1e-9 * max(1.0, abs(want["rt"])):
            fail("spectrum %s: RT %r, expected %r" % (want["id"], rt, want["rt"]))
        same("spectrum %s m/z" % want["id"], want["mz"], got.mz, mz_narrow, tolerance_mz)
        same("spectrum %s intensity" % want["id"], want["intensity"], got.i, int_narrow, 0)
    # pymzml yields no chromatograms while iterating; they are looked up by id (on a fresh
    # reader, since a lookup moves the reader's file position).
    for want in expect["chromatograms"]:
        got = pymzml.run.Reader(path)[want["id"]]
        same("chromatogram %s time" % want["id"], want["time"], got.time, mz_narrow, tolerance_mz)
        same("chromatogram %s intensity" % want["id"], want["intensity"], got.i, int_narrow, 0)


def main(path, expect_path, schema_dir, *flags):
    data = open(path, "rb").read()
    expect = json.load(open(expect_path))
    indexed = b"<indexedmzML" in data[:400]
    if indexed != expect["indexed"] and "--any-index" not in flags:
        fail("indexed is %s, expected %s" % (indexed, expect["indexed"]))
    check_schema(path, indexed, schema_dir)
    if indexed:
        check_index(data)
    check_content(path, expect)
    print("%s: %d failures" % (path, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
