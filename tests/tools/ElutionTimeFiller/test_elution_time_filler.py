"""ElutionTimeFiller end to end: RTs from the reference by native ID, idXML <-> mzIdentML both
ways, files of another engine, and the error lines of bad runs."""

import gzip
import os
import shutil
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.environ.get("TARVEX_SOURCE", "../../.."), "tests", "tools"))
import imsmzml  # noqa: E402

source = imsmzml.SOURCE
idxml_schema = os.path.join(source, "docs", "idXML.xsd")
work = imsmzml.workdir("ElutionTimeFiller_")


def path(name):
    return os.path.join(work, name)


def local(tag):
    return tag.rsplit("}", 1)[-1]


def idxml_rts(file):
    """spectrum_reference -> RT (None when unset) and the hit sequences, in file order."""
    rows = []
    for identification in ET.parse(file).getroot().iter("PeptideIdentification"):
        reference = None
        for param in identification.findall("UserParam"):
            if param.get("name") == "spectrum_reference":
                reference = param.get("value")
        rt = identification.get("RT")
        hits = [hit.get("sequence") for hit in identification.findall("PeptideHit")]
        rows.append((reference, None if rt is None else float(rt), hits))
    return rows


def mzid_rts(file):
    rows = []
    for result in ET.parse(file).getroot().iter():
        if local(result.tag) != "SpectrumIdentificationResult":
            continue
        rt = None
        for param in result:
            if local(param.tag) == "cvParam" and param.get("accession") == "MS:1000894":
                rt = float(param.get("value"))
        rows.append((result.get("spectrumID"), rt))
    return rows


# Reference: spectrum 3 repeats the native ID of spectrum 2, so "scan=2" must take the earlier RT.
imsmzml.write_mzml(path("ref.mzML"), [(rt, [100.0, 200.0], [1.0, 2.0]) for rt in (10.5, 20.25, 30.0, 40.0)])
with open(path("ref.mzML"), encoding="utf-8") as f:
    text = f.read().replace('id="scan=3"', 'id="scan=2"')
with open(path("ref.mzML"), "w", encoding="utf-8") as f:
    f.write(text)


def identification(reference, rt, sequence):
    attributes = f' RT="{rt}"' if rt is not None else ""
    param = f'<UserParam name="spectrum_reference" type="string" value="{reference}"/>' if reference is not None else ""
    return (f'<PeptideIdentification identifier="run" score_type="q-value" higher_score_better="false"{attributes} MZ="500.25">'
            f'<PeptideHit sequence="{sequence}" charge="2" score="0.01" rank="1"/>{param}</PeptideIdentification>')


rows = [("scan=1", None, "PEPTIDEK"), ("scan=2", 999.0, "PEPM(Oxidation)K"), ("scan=9", 5.0, "SAMPLER"),
        (None, None, "C(Carbamidomethyl)AR"), ("scan=4", None, ".(Acetyl)SAMPLER")]
with open(path("ids.idXML"), "w", encoding="utf-8") as f:
    f.write('<?xml version="1.0" encoding="UTF-8"?>\n<IdXML version="1.0">\n'
            '<IdentificationRun identifier="run" search_engine="Quenar" search_engine_version="beta"/>\n'
            + "\n".join(identification(*row) for row in rows) + "\n</IdXML>\n")
expected_rts = [10.5, 20.25, 5.0, None, 40.0]

result = imsmzml.run("ElutionTimeFiller", "-in_msref", path("ref.mzML"), "-in", path("ids.idXML"), "-out", path("out.idXML"))
assert "Annotated 3 peptides." in result.stdout.splitlines(), result.stdout
out = idxml_rts(path("out.idXML"))
assert [rt for _, rt, _ in out] == expected_rts, out
assert [hits for _, _, hits in out] == [[row[2]] for row in rows], out
imsmzml.validate_xml(path("out.idXML"), idxml_schema)

# error lines
result = imsmzml.run("ElutionTimeFiller", "-in_msref", path("ref.mzML"), "-in", path("ids.idXML"), "-out", path("x.txt"), expect=6)
assert "out" in result.stderr and not os.path.exists(path("x.txt")), result.stderr
result = imsmzml.run("ElutionTimeFiller", "-in", path("ids.idXML"), "-out", path("y.idXML"), expect=7)
assert "in_msref" in result.stderr, result.stderr
with open(path("broken.idXML"), "w", encoding="utf-8") as f:
    f.write('<?xml version="1.0"?>\n<IdXML version="1.0">\n<PeptideIdentification RT="soon"/>\n</IdXML>\n')
result = imsmzml.run("ElutionTimeFiller", "-in_msref", path("ref.mzML"), "-in", path("broken.idXML"), "-out", path("z.idXML"),
                     expect=13)
assert "broken.idXML" in result.stderr and "line 3" in result.stderr, result.stderr
assert not os.path.exists(path("z.idXML"))

# What follows needs the shared folder: the mzIdentML schema and files of other engines.
# idXML -> mzIdentML -> idXML: the RTs and every identification survive
mzid_schema = imsmzml.shared_file("cv", "schema", "mzIdentML1.1.0.xsd")
result = imsmzml.run("ElutionTimeFiller", "-in_msref", path("ref.mzML"), "-in", path("ids.idXML"), "-out", path("out.mzid"))
assert "Annotated 3 peptides." in result.stdout, result.stdout
assert mzid_rts(path("out.mzid")) == [(row[0] or "", rt) for row, rt in zip(rows, expected_rts)], mzid_rts(path("out.mzid"))
imsmzml.validate_xml(path("out.mzid"), mzid_schema)
result = imsmzml.run("ElutionTimeFiller", "-in_msref", path("ref.mzML"), "-in", path("out.mzid"), "-out", path("back.idXML"))
assert "Annotated 3 peptides." in result.stdout, result.stdout
imsmzml.validate_xml(path("back.idXML"), idxml_schema)
back = idxml_rts(path("back.idXML"))
assert [rt for _, rt, _ in back] == expected_rts, back
assert [hits for _, _, hits in back] == [[row[2]] for row in rows], back
assert [reference for reference, _, _ in back] == [row[0] for row in rows], back

# another engine's file: every result and item arrives in the idXML output
engine_file = imsmzml.shared_file("data", "id", "55merge_omssa.mzid")
imsmzml.run("ElutionTimeFiller", "-in_msref", path("ref.mzML"), "-in", engine_file, "-out", path("omssa.idXML"))
root = ET.parse(engine_file).getroot()
results = [e for e in root.iter() if local(e.tag) == "SpectrumIdentificationResult"]
items = [e for e in root.iter() if local(e.tag) == "SpectrumIdentificationItem"]
converted = ET.parse(path("omssa.idXML")).getroot()
assert len(converted.findall("PeptideIdentification")) == len(results)
assert len(list(converted.iter("PeptideHit"))) == len(items)
imsmzml.validate_xml(path("omssa.idXML"), idxml_schema)

rosetta = imsmzml.shared_file("data", "id", "PAnalyzer_rosetta_2a_uniprot.mzid.gz")
with gzip.open(rosetta) as packed, open(path("rosetta.mzid"), "wb") as unpacked:
    shutil.copyfileobj(packed, unpacked)
imsmzml.run("ElutionTimeFiller", "-in_msref", path("ref.mzML"), "-in", path("rosetta.mzid"), "-out", path("rosetta.idXML"))
assert len(ET.parse(path("rosetta.idXML")).getroot().findall("PeptideIdentification")) == 19
imsmzml.validate_xml(path("rosetta.idXML"), idxml_schema)

print("ok")
