"""Small IMS maps as mzML for the end-to-end tests: a writer (standard library + numpy, 64-bit
positions and 32-bit intensities in base64) and a reader of the programs' output (pymzml)."""

import base64
import os
import subprocess

import numpy as np

HEADER = """<?xml version="1.0" encoding="utf-8"?>
<mzML xmlns="http://psi.hupo.org/ms/mzml" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xsi:schemaLocation="http://psi.hupo.org/ms/mzml http://psidev.info/files/ms/mzML/xsd/mzML1.1.0.xsd" version="1.1.0" id="fixture">
  <cvList count="2">
    <cv id="MS" fullName="Proteomics Standards Initiative Mass Spectrometry Ontology" version="4.1.30" URI="https://raw.githubusercontent.com/HUPO-PSI/psi-ms-CV/master/psi-ms.obo"/>
    <cv id="UO" fullName="Unit Ontology" version="releases/2020-03-10" URI="http://ontologies.berkeleybop.org/uo.obo"/>
  </cvList>
  <fileDescription>
    <fileContent>
      <cvParam cvRef="MS" accession="MS:1000579" name="MS1 spectrum"/>
    </fileContent>
  </fileDescription>
  <softwareList count="1">
    <software id="fixture" version="1.0">
      <cvParam cvRef="MS" accession="MS:1000799" name="custom unreleased software tool" value="fixture"/>
    </software>
  </softwareList>
  <instrumentConfigurationList count="1">
    <instrumentConfiguration id="IC1">
      <cvParam cvRef="MS" accession="MS:1000031" name="instrument model"/>
    </instrumentConfiguration>
  </instrumentConfigurationList>
  <dataProcessingList count="1">
    <dataProcessing id="dp">
      <processingMethod order="0" softwareRef="fixture">
        <cvParam cvRef="MS" accession="MS:1000544" name="Conversion to mzML"/>
      </processingMethod>
    </dataProcessing>
  </dataProcessingList>
  <run id="run" defaultInstrumentConfigurationRef="IC1">
    <spectrumList count="{count}" defaultDataProcessingRef="dp">
"""

SPECTRUM = """      <spectrum index="{index}" id="scan={index}" defaultArrayLength="{length}">
        <cvParam cvRef="MS" accession="MS:1000511" name="ms level" value="1"/>
        <cvParam cvRef="MS" accession="MS:1000128" name="profile spectrum"/>
        <scanList count="1">
          <cvParam cvRef="MS" accession="MS:1000795" name="no combination"/>
          <scan>
            <cvParam cvRef="MS" accession="MS:1000016" name="scan start time" value="{rt!r}" unitCvRef="UO" unitAccession="UO:0000010" unitName="second"/>
          </scan>
        </scanList>
        <binaryDataArrayList count="2">
          <binaryDataArray encodedLength="{mz_length}">
            <cvParam cvRef="MS" accession="MS:1000523" name="64-bit float"/>
            <cvParam cvRef="MS" accession="MS:1000576" name="no compression"/>
            <cvParam cvRef="MS" accession="MS:1000514" name="m/z array" unitCvRef="MS" unitAccession="MS:1000040" unitName="m/z"/>
            <binary>{mz}</binary>
          </binaryDataArray>
          <binaryDataArray encodedLength="{int_length}">
            <cvParam cvRef="MS" accession="MS:1000521" name="32-bit float"/>
            <cvParam cvRef="MS" accession="MS:1000576" name="no compression"/>
            <cvParam cvRef="MS" accession="MS:1000515" name="intensity array" unitCvRef="MS" unitAccession="MS:1000131" unitName="number of detector counts"/>
            <binary>{intensity}</binary>
          </binaryDataArray>
        </binaryDataArrayList>
      </spectrum>
"""

FOOTER = """    </spectrumList>
  </run>
</mzML>
"""


def write_mzml(path, scans):
    """`scans`: list of (RT in seconds, drift times, intensities)."""
    with open(path, "w", encoding="utf-8") as out:
        out.write(HEADER.replace("{count}", str(len(scans))))
        for index, (rt, positions, intensities) in enumerate(scans):
            mz = base64.b64encode(np.asarray(positions, dtype="<f8").tobytes()).decode()
            inten = base64.b64encode(np.asarray(intensities, dtype="<f4").tobytes()).decode()
            out.write(SPECTRUM.format(index=index, length=len(positions), rt=float(rt), mz=mz,
                                      mz_length=len(mz), intensity=inten, int_length=len(inten)))
        out.write(FOOTER)


def read_mzml(path):
    """(RT, drift times, intensities as float32) of every spectrum, in file order."""
    import pymzml
    scans = []
    for spectrum in pymzml.run.Reader(path):
        rt, unit = spectrum.scan_time
        scans.append((rt if unit == "second" else rt * 60.0, np.asarray(spectrum.mz, dtype=float),
                      np.asarray(spectrum.i, dtype=np.float32)))
    return scans


def gaussian(positions, centre, fwhm, height):
    sigma = fwhm / 2.3548200450309493
    return height * np.exp(-0.5 * ((positions - centre) / sigma) ** 2)


def run(program, *args):
    bin_dir = os.environ["TARVEX_BIN"]
    return subprocess.run([os.path.join(bin_dir, program), "-no_progress", *args], capture_output=True, text=True,
                          timeout=300)


def run_tests(tests, generate, name="in.mzML"):
    """Runs every function named test_* of `tests` (a module's globals) with the work folder and
    the scans that `generate(path)` wrote there; returns the exit code (77 without TARVEX_BIN)."""
    import tempfile
    import traceback
    if not os.environ.get("TARVEX_BIN"):
        print("TARVEX_BIN not set")
        return 77
    failed = 0
    with tempfile.TemporaryDirectory() as work:
        original = generate(os.path.join(work, name))
        for test_name, test in sorted(tests.items()):
            if not test_name.startswith("test_"):
                continue
            try:
                test(work, original)
                print("ok", test_name)
            except Exception:
                failed += 1
                print("FAILED", test_name)
                traceback.print_exc()
    return 1 if failed else 0
