"""The helpers of the end-to-end tests: running the programs, writing mzML fixtures, reading
the programs' mzML output.

Writes plain mzML 1.1.0 peak maps (one spectrum per RT, 64-bit position and 32-bit intensity
arrays, optionally zlib-compressed) with experiment meta values as userParams of the run, and
reads spectra, run meta values and per-spectrum processing references back, with the standard
library and numpy only, independently of the suite's own reader. Runs the programs and skips
(exit 77) when one is missing. Writes and reads featureXML and consensusXML maps the same way
(meta values, processing records, unique ids, file descriptions). Finds the files of the shared
folder and validates XML against a schema.
"""

import atexit
import base64
import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zlib

import numpy as np

NS = {"m": "http://psi.hupo.org/ms/mzml"}
SOURCE = os.environ.get("TARVEX_SOURCE") or os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


def workdir(prefix):
    """A fresh temporary directory, removed when the test ends."""
    path = tempfile.mkdtemp(prefix=prefix)
    atexit.register(shutil.rmtree, path, True)
    return path


def program(name):
    """Path of a program in $TARVEX_BIN; exits 77 (skipped) when it is not built."""
    path = os.path.join(os.environ.get("TARVEX_BIN", ""), name)
    if not os.access(path, os.X_OK):
        print(f"{name} is not built in TARVEX_BIN; skipping")
        sys.exit(77)
    return path


def shared_file(*parts):
    """Path of a file or folder of the shared folder ($TARVEX_SHARED, else ../shared beside the
    checkout), which holds other software's files and the published schemas. When it is missing
    the test fails naming it with CI=true in the environment, and is skipped (exit 77) otherwise."""
    root = os.environ.get("TARVEX_SHARED") or os.path.join(SOURCE, "..", "shared")
    path = os.path.join(root, *parts)
    if os.path.exists(path):
        return path
    if os.environ.get("CI") == "true":
        sys.exit(f"missing shared file {path} (CI=true: the shared folder must be complete)")
    print(f"no shared file {path}; skipping")
    sys.exit(77)


def schema_errors(path, schema):
    """xmllint's messages on `path` against the XML schema `schema`; empty when it is valid.
    --nonet: a schema that imports another by URL fails instead of fetching it."""
    result = subprocess.run(["xmllint", "--noout", "--nonet", "--schema", schema, path],
                            capture_output=True, text=True)
    return "" if result.returncode == 0 else (result.stderr or f"xmllint exit code {result.returncode}")


def validate_xml(path, schema):
    """Fails the test unless `path` is valid against the XML schema `schema`."""
    errors = schema_errors(path, schema)
    assert not errors, f"{path} against {schema}:\n{errors[-2000:]}"


def run(name, *args, expect=0, progress=False, cwd=None, timeout=300, **options):
    """Runs a program with `args` (and "-no_progress" unless `progress`); fails the test unless it
    exits with `expect` (any code when `expect` is None). `options` go to subprocess.run."""
    command = [program(name), *([] if progress else ["-no_progress"]), *map(str, args)]
    result = subprocess.run(command, capture_output=True, text=True, cwd=cwd, timeout=timeout,
                            stdin=subprocess.DEVNULL, **options)
    if expect is not None and result.returncode != expect:
        sys.exit(f"{name} {' '.join(map(str, args))}: exit code {result.returncode}, expected {expect}\n"
                 f"stdout:\n{result.stdout}\nstderr:\n{result.stderr}")
    return result


def _binary(values, dtype, accession, name, compress, value=None):
    data = np.asarray(values, dtype=dtype).tobytes()
    if compress:
        data = zlib.compress(data)
    text = base64.b64encode(data).decode("ascii")
    width = ('<cvParam cvRef="MS" accession="MS:1000523" name="64-bit float"/>' if dtype == "<f8" else
             '<cvParam cvRef="MS" accession="MS:1000521" name="32-bit float"/>')
    comp = ('<cvParam cvRef="MS" accession="MS:1000574" name="zlib compression"/>' if compress else
            '<cvParam cvRef="MS" accession="MS:1000576" name="no compression"/>')
    return (f'<binaryDataArray encodedLength="{len(text)}">{width}{comp}'
            f'<cvParam cvRef="MS" accession="{accession}" name="{name}"' + (f' value="{value}"' if value else "") +
            f'/><binary>{text}</binary></binaryDataArray>')


def _precursor(precursor):
    if precursor is None:
        return ""
    mz, charge = precursor if isinstance(precursor, tuple) else (precursor, None)
    charge_param = (f'<cvParam cvRef="MS" accession="MS:1000041" name="charge state" value="{charge}"/>'
                    if charge else "")
    return ('<precursorList count="1"><precursor><selectedIonList count="1"><selectedIon>'
            f'<cvParam cvRef="MS" accession="MS:1000744" name="selected ion m/z" value="{mz!r}" '
            'unitCvRef="MS" unitAccession="MS:1000040" unitName="m/z"/>' + charge_param +
            '</selectedIon></selectedIonList><activation>'
            '<cvParam cvRef="MS" accession="MS:1000133" name="collision-induced dissociation"/>'
            '</activation></precursor></precursorList>')


def write_mzml(path, spectra, meta=None, ms_levels=None, compress=False, chromatograms=(), precursors=None,
               bound_width=None):
    """`spectra`: list of (rt, positions, intensities); `meta`: run meta values {key: value};
    `chromatograms`: list of (times, intensities), written as total ion current chromatograms;
    `precursors`: per spectrum None, a precursor m/z or (m/z, charge); `bound_width`: when given,
    every spectrum with peaks carries the float arrays "LeftBoundMZ" and "RightBoundMZ" of a
    centroiding step, its positions -/+ `bound_width`."""
    meta = meta or {}
    lines = ['<?xml version="1.0" encoding="UTF-8"?>',
             '<mzML xmlns="http://psi.hupo.org/ms/mzml" version="1.1.0">',
             '<cvList count="2">',
             '<cv id="MS" fullName="Proteomics Standards Initiative Mass Spectrometry Ontology" version="4.1.0" '
             'URI="https://raw.githubusercontent.com/HUPO-PSI/psi-ms-CV/master/psi-ms.obo"/>',
             '<cv id="UO" fullName="Unit Ontology" version="releases/2020-03-10" '
             'URI="http://ontologies.berkeleybop.org/uo.obo"/>',
             '</cvList>',
             '<fileDescription><fileContent>'
             '<cvParam cvRef="MS" accession="MS:1000579" name="MS1 spectrum"/></fileContent></fileDescription>',
             '<softwareList count="1"><software id="gen" version="1">'
             '<cvParam cvRef="MS" accession="MS:1000799" name="custom unreleased software tool" value="gen"/>'
             '</software></softwareList>',
             '<instrumentConfigurationList count="1"><instrumentConfiguration id="ic">'
             '<cvParam cvRef="MS" accession="MS:1000031" name="instrument model"/>'
             '</instrumentConfiguration></instrumentConfigurationList>',
             '<dataProcessingList count="1"><dataProcessing id="dp"><processingMethod order="0" softwareRef="gen">'
             '<cvParam cvRef="MS" accession="MS:1000544" name="Conversion to mzML"/>'
             '</processingMethod></dataProcessing></dataProcessingList>',
             '<run id="r" defaultInstrumentConfigurationRef="ic">']
    for key, value in meta.items():
        kind = "xsd:double" if isinstance(value, float) else "xsd:integer" if isinstance(value, int) else "xsd:string"
        lines.append(f'<userParam name="{key}" type="{kind}" value="{value!r}"/>'
                     if kind == "xsd:double" else f'<userParam name="{key}" type="{kind}" value="{value}"/>')
    lines.append(f'<spectrumList count="{len(spectra)}" defaultDataProcessingRef="dp">')
    for index, (rt, positions, intensities) in enumerate(spectra):
        level = ms_levels[index] if ms_levels else 1
        arrays = [_binary(positions, "<f8", "MS:1000514", "m/z array", compress),
                  _binary(intensities, "<f4", "MS:1000515", "intensity array", compress)]
        if bound_width is not None and len(positions):
            for name, sign in (("LeftBoundMZ", -1.0), ("RightBoundMZ", 1.0)):
                arrays.append(_binary(np.asarray(positions) + sign * bound_width, "<f4", "MS:1000786",
                                      "non-standard data array", compress, value=name))
        lines.append(f'<spectrum index="{index}" id="scan={index + 1}" defaultArrayLength="{len(positions)}">'
                     f'<cvParam cvRef="MS" accession="MS:1000511" name="ms level" value="{level}"/>'
                     '<cvParam cvRef="MS" accession="MS:1000128" name="profile spectrum"/>'
                     '<scanList count="1"><cvParam cvRef="MS" accession="MS:1000795" name="no combination"/><scan>'
                     f'<cvParam cvRef="MS" accession="MS:1000016" name="scan start time" value="{rt!r}" '
                     'unitCvRef="UO" unitAccession="UO:0000010" unitName="second"/></scan></scanList>'
                     + _precursor(precursors[index] if precursors else None) +
                     f'<binaryDataArrayList count="{len(arrays)}">' + "".join(arrays) +
                     '</binaryDataArrayList></spectrum>')
    lines.append('</spectrumList>')
    if chromatograms:
        lines.append(f'<chromatogramList count="{len(chromatograms)}" defaultDataProcessingRef="dp">')
        for index, (times, intensities) in enumerate(chromatograms):
            lines.append(f'<chromatogram index="{index}" id="tic{index}" defaultArrayLength="{len(times)}">'
                         '<cvParam cvRef="MS" accession="MS:1000235" name="total ion current chromatogram"/>'
                         '<binaryDataArrayList count="2">'
                         + _binary(times, "<f8", "MS:1000595", "time array", compress)
                         + _binary(intensities, "<f4", "MS:1000515", "intensity array", compress)
                         + '</binaryDataArrayList></chromatogram>')
        lines.append('</chromatogramList>')
    lines += ['</run>', '</mzML>']
    with open(path, "w", encoding="utf-8") as out:
        out.write("\n".join(lines) + "\n")


def _decode(array):
    params = {p.get("accession") for p in array.findall("m:cvParam", NS)}
    data = base64.b64decode(array.find("m:binary", NS).text or "")
    if "MS:1000574" in params:
        data = zlib.decompress(data)
    dtype = "<f8" if "MS:1000523" in params else "<f4"
    kind = "mz" if "MS:1000514" in params else "int" if "MS:1000515" in params else "other"
    return kind, np.frombuffer(data, dtype=dtype).astype(float)


def read_mzml(path, typed=False):
    """Returns (spectra, meta, processing): spectra as dicts with rt, id, level, positions,
    intensities and the processing list reference; meta as the run's userParams {name: text}
    ({name: (type, text)} when `typed`); processing as {dataProcessing id: [software refs and
    action accessions]}."""
    root = ET.parse(path).getroot()
    if root.tag.endswith("indexedmzML"):
        root = root.find("m:mzML", NS)
    run = root.find("m:run", NS)
    meta = {p.get("name"): (p.get("type"), p.get("value")) if typed else p.get("value")
            for p in run.findall("m:userParam", NS)}
    processing = {}
    for dp in root.iter("{http://psi.hupo.org/ms/mzml}dataProcessing"):
        processing[dp.get("id")] = [(method.get("softwareRef"), [p.get("accession") for p in
                                                                 method.findall("m:cvParam", NS)])
                                    for method in dp.findall("m:processingMethod", NS)]
    spectrum_list = run.find("m:spectrumList", NS)
    default_dp = spectrum_list.get("defaultDataProcessingRef") if spectrum_list is not None else None
    spectra = []
    for spectrum in ([] if spectrum_list is None else spectrum_list.findall("m:spectrum", NS)):
        rt = None
        for p in spectrum.iter("{http://psi.hupo.org/ms/mzml}cvParam"):
            if p.get("accession") == "MS:1000016":
                rt = float(p.get("value")) * (60.0 if p.get("unitAccession") == "UO:0000031" else 1.0)
        level = next((int(p.get("value")) for p in spectrum.findall("m:cvParam", NS)
                      if p.get("accession") == "MS:1000511"), None)
        arrays = dict(_decode(a) for a in spectrum.iter("{http://psi.hupo.org/ms/mzml}binaryDataArray"))
        spectra.append({"rt": rt, "id": spectrum.get("id"), "level": level,
                        "positions": arrays.get("mz", np.zeros(0)), "intensities": arrays.get("int", np.zeros(0)),
                        "processing": spectrum.get("dataProcessingRef", default_dp)})
    return spectra, meta, processing


def chromatogram_processing(path):
    """The processing list reference of every chromatogram of the file."""
    root = ET.parse(path).getroot()
    chromatogram_list = root.find(".//m:chromatogramList", NS)
    if chromatogram_list is None:
        return []
    default_dp = chromatogram_list.get("defaultDataProcessingRef")
    return [c.get("dataProcessingRef", default_dp) for c in chromatogram_list.findall("m:chromatogram", NS)]


def read_chromatograms(path):
    """The chromatograms of the file, in order, as dicts with id, times, intensities, the
    precursor's isolation window target (None without a precursor) and meta (the chromatogram's
    own userParams, {name: text})."""
    root = ET.parse(path).getroot()
    chromatograms = []
    for chromatogram in root.iter("{http://psi.hupo.org/ms/mzml}chromatogram"):
        arrays = {}
        for array in chromatogram.iter("{http://psi.hupo.org/ms/mzml}binaryDataArray"):
            params = {p.get("accession") for p in array.findall("m:cvParam", NS)}
            data = base64.b64decode(array.find("m:binary", NS).text or "")
            if "MS:1000574" in params:
                data = zlib.decompress(data)
            values = np.frombuffer(data, dtype="<f8" if "MS:1000523" in params else "<f4").astype(float)
            arrays["time" if "MS:1000595" in params else "int" if "MS:1000515" in params else "other"] = values
        target = next((float(p.get("value")) for p in chromatogram.iter("{http://psi.hupo.org/ms/mzml}cvParam")
                       if p.get("accession") == "MS:1000827"), None)
        chromatograms.append({"id": chromatogram.get("id"), "times": arrays.get("time", np.zeros(0)),
                              "intensities": arrays.get("int", np.zeros(0)), "precursor_mz": target,
                              "meta": {p.get("name"): p.get("value") for p in chromatogram.findall("m:userParam", NS)}})
    return chromatograms


def scans(path):
    """(RT in seconds, drift times, intensities as float32) of every spectrum, in file order."""
    return [(s["rt"], s["positions"], s["intensities"].astype(np.float32)) for s in read_mzml(path)[0]]


def gaussian(positions, centre, fwhm, height):
    sigma = fwhm / 2.3548200450309493
    return height * np.exp(-0.5 * ((positions - centre) / sigma) ** 2)


def run_test_functions(tests, call):
    """Runs `call(test)` for every function named test_* of `tests` (a module's globals), in name
    order, printing "ok", "skipped" or "FAILED" for each; returns the exit code: 1 when one
    failed, else 77 (skipped) when one exited 77 (a program not built, a shared file missing),
    else 0."""
    import traceback
    failed = skipped = 0
    for test_name, test in sorted(tests.items()):
        if not test_name.startswith("test_"):
            continue
        try:
            call(test)
            print("ok", test_name)
        except SystemExit as stop:
            if stop.code == 77:
                skipped += 1
                print("skipped", test_name)
                continue
            failed += 1
            print("FAILED", test_name, stop)
        except Exception:
            failed += 1
            print("FAILED", test_name)
            traceback.print_exc()
    return 1 if failed else 77 if skipped else 0


def run_tests(tests, generate=None, name="in.mzML"):
    """Runs every function named test_* of `tests` (a module's globals); returns the exit code (77
    without TARVEX_BIN). With `generate`, all tests share one work folder and get the scans that
    `generate(path)` wrote there; without, each test gets a fresh work folder alone."""
    if not os.environ.get("TARVEX_BIN"):
        print("TARVEX_BIN not set")
        return 77
    if generate is None:
        def fresh(test):
            with tempfile.TemporaryDirectory() as work:
                test(work)
        return run_test_functions(tests, fresh)
    with tempfile.TemporaryDirectory() as work:
        original = generate(os.path.join(work, name))
        return run_test_functions(tests, lambda test: test(work, original))


# ---- feature and consensus maps (layouts: docs/formats.md) ----

def _meta_elements(parent, meta):
    """<meta> elements: str -> string, int -> int, float -> double."""
    for key, value in (meta or {}).items():
        if isinstance(value, bool) or not isinstance(value, (int, float)):
            kind, text = "string", str(value)
        elif isinstance(value, int):
            kind, text = "int", str(value)
        else:
            kind, text = "double", repr(float(value))
        ET.SubElement(parent, "meta", key=key, type=kind, value=text)


def _meta_of(element):
    values = {}
    for meta in element.findall("meta"):
        kind, text = meta.get("type"), meta.get("value")
        values[meta.get("key")] = int(text) if kind == "int" else float(text) if kind == "double" else text
    return values


def _processing(parent, processing):
    for software, actions in processing or ():
        record = ET.SubElement(parent, "dataProcessing", actions=" ".join(map(str, actions)))
        ET.SubElement(record, "software", name=software, version="1.0.0")


def _processing_of(root):
    return [(record.find("software").get("name"), [int(a) for a in record.get("actions").split()])
            for record in root.findall("dataProcessing")]


def _feature(parent, feature, default_id):
    element = ET.SubElement(parent, "feature", unique_id=str(feature.get("unique_id", default_id)),
                            rt=repr(float(feature["rt"])), mz=repr(float(feature["mz"])),
                            intensity=repr(float(feature.get("intensity", 100.0))), width="0",
                            quality=repr(float(feature.get("quality", 0.0))), charge=str(feature.get("charge", 0)))
    for hull in feature.get("hulls", ()):
        ET.SubElement(element, "hull", points=" ".join(f"{rt!r} {mz!r}" for rt, mz in hull))
    _meta_elements(element, feature.get("meta"))
    if feature.get("subordinates"):
        subordinates = ET.SubElement(element, "subordinates")
        for sub in feature["subordinates"]:
            _feature(subordinates, sub, 0)


def _write(root, path):
    ET.ElementTree(root).write(path, encoding="UTF-8", xml_declaration=True)


def write_featurexml(path, features, meta=None, unique_id=1, processing=()):
    """`features`: dicts with rt, mz and optionally intensity (100), quality, charge, unique_id
    (1000 + position; 0 means none), meta {key: value}, hulls [[(rt, mz), ...]] and
    subordinates [feature dicts]; `meta` holds the map's meta values, `processing` its records
    [(software, [action codes])]."""
    root = ET.Element("featureMap", version="1.0", unique_id=str(unique_id))
    _processing(root, processing)
    _meta_elements(root, meta)
    feature_list = ET.SubElement(root, "featureList")
    for i, feature in enumerate(features):
        _feature(feature_list, feature, 1000 + i)
    _write(root, path)


def read_featurexml(path):
    """The features as dicts: unique_id, rt, mz, intensity, quality, meta and the numbers of
    hulls and subordinates."""
    features = []
    for element in ET.parse(path).getroot().find("featureList").findall("feature"):
        feature = {name: float(element.get(name)) for name in ("rt", "mz", "intensity", "quality")}
        feature["unique_id"] = int(element.get("unique_id"))
        feature["meta"] = _meta_of(element)
        feature["hulls"] = len(element.findall("hull"))
        subordinates = element.find("subordinates")
        feature["subordinates"] = 0 if subordinates is None else len(subordinates.findall("feature"))
        features.append(feature)
    return features


def write_consensusxml(path, entries, meta=None, descriptions=None, unique_id=2, processing=()):
    """`entries`: dicts with rt, mz, handles [(map index, unique id, rt, mz[, intensity (10)])]
    and optionally intensity (10), quality (1), unique_id (500 + position), meta;
    `descriptions`: {index: (filename, size, unique id)}, by default "run<index>.featureXML" of
    size 0 and no id for each map index of the handles."""
    if descriptions is None:
        descriptions = {i: (f"run{i}.featureXML", 0, 0) for i in sorted({h[0] for e in entries for h in e["handles"]})}
    root = ET.Element("consensusMap", version="1.0", unique_id=str(unique_id))
    for index, (filename, size, map_id) in sorted(descriptions.items()):
        ET.SubElement(root, "fileDescription", index=str(index), filename=filename, label="", size=str(size),
                      unique_id=str(map_id))
    _processing(root, processing)
    _meta_elements(root, meta)
    feature_list = ET.SubElement(root, "consensusFeatureList")
    for k, entry in enumerate(entries):
        element = ET.SubElement(feature_list, "consensusFeature", unique_id=str(entry.get("unique_id", 500 + k)),
                                rt=repr(float(entry["rt"])), mz=repr(float(entry["mz"])),
                                intensity=repr(float(entry.get("intensity", 10.0))), width="0",
                                quality=repr(float(entry.get("quality", 1.0))), charge="0")
        for index, handle_id, rt, mz, *intensity in sorted(entry["handles"]):
            ET.SubElement(element, "handle", map_index=str(index), unique_id=str(handle_id), rt=repr(float(rt)),
                          mz=repr(float(mz)), intensity=repr(float(intensity[0] if intensity else 10.0)), charge="0")
        _meta_elements(element, entry.get("meta"))
    _write(root, path)


def read_consensusxml(path):
    """The map as a dict: unique_id, meta, descriptions {index: (filename, size, unique id)},
    processing [(software, [action codes])] and features (unique_id, rt, mz, intensity, quality,
    meta, handles [(map index, unique id, rt, mz, intensity)])."""
    root = ET.parse(path).getroot()
    descriptions = {int(d.get("index")): (d.get("filename"), int(d.get("size")), int(d.get("unique_id")))
                    for d in root.findall("fileDescription")}
    features = []
    for element in root.find("consensusFeatureList").findall("consensusFeature"):
        feature = {name: float(element.get(name)) for name in ("rt", "mz", "intensity", "quality")}
        feature["unique_id"] = int(element.get("unique_id"))
        feature["meta"] = _meta_of(element)
        feature["handles"] = [(int(h.get("map_index")), int(h.get("unique_id")), float(h.get("rt")),
                               float(h.get("mz")), float(h.get("intensity"))) for h in element.findall("handle")]
        features.append(feature)
    return {"unique_id": int(root.get("unique_id")), "meta": _meta_of(root), "descriptions": descriptions,
            "processing": _processing_of(root), "features": features}


# ---- spectral libraries and protein databases ----

def read_msp(path):
    """The entries of an MSP library in file order: dicts with name ("SEQUENCE/charge"), sequence,
    charge, parent (the comment's Parent=, None without), mods (its Mods=, "0" without) and peaks
    [(mz, intensity, annotation)] ("" without annotation)."""
    entries, entry = [], None
    with open(path, encoding="utf-8") as msp:
        for line in msp:
            line = line.rstrip("\r\n")
            if line.startswith("Name: "):
                name = line[len("Name: "):]
                sequence, charge = name.split("/")
                entry = {"name": name, "sequence": sequence, "charge": int(charge), "parent": None, "mods": "0",
                         "peaks": []}
                entries.append(entry)
            elif entry is None:
                continue
            elif line.startswith("Comment: "):
                fields = dict(f.split("=", 1) for f in line[len("Comment: "):].split() if "=" in f)
                entry["parent"] = float(fields["Parent"]) if "Parent" in fields else None
                entry["mods"] = fields.get("Mods", "0")
            elif line[:1].isdigit():
                fields = line.split("\t")
                annotation = fields[2].strip('"') if len(fields) > 2 else ""
                entry["peaks"].append((float(fields[0]), float(fields[1]), annotation))
    return entries


def read_fasta(paths):
    """{accession: sequence} of the FASTA files, the accession being the header's first word."""
    proteins, accession = {}, None
    for path in paths:
        with open(path, encoding="utf-8") as lines:
            for line in lines:
                line = line.strip()
                if line.startswith(">"):
                    accession = line[1:].split()[0]
                    proteins[accession] = ""
                elif accession:
                    proteins[accession] += line
    return proteins
