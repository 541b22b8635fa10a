"""Counts of an mzIdentML file read with xml.etree: results, items, distinct spectrum IDs,
results with a retention time (any of the three PSI-MS terms), modifications of the items' peptides, and the first item."""

import sys
import xml.etree.ElementTree as ET


def local(tag):
    return tag.rsplit("}", 1)[-1]


def main(path):
    root = ET.parse(path).getroot()
    peptides = {}
    for element in root.iter():
        if local(element.tag) == "Peptide":
            sequence = "".join(e.text or "" for e in element if local(e.tag) == "PeptideSequence").strip()
            mods = sum(1 for e in element if local(e.tag) == "Modification")
            peptides[element.get("id")] = (sequence, mods)
    results = items = with_rt = item_mods = 0
    spectra = set()
    first = None
    for element in root.iter():
        if local(element.tag) != "SpectrumIdentificationResult":
            continue
        results += 1
        spectra.add(element.get("spectrumID"))
        for child in element:
            if local(child.tag) == "cvParam" and child.get("accession") in ("MS:1000894", "MS:1000016", "MS:1001114"):
                with_rt += 1
            if local(child.tag) == "SpectrumIdentificationItem":
                items += 1
                sequence, mods = peptides[child.get("peptide_ref")]
                item_mods += mods
                if first is None:
                    first = (sequence, child.get("chargeState"), child.get("rank"), element.get("spectrumID"))
    print(results, items, len(spectra), with_rt, item_mods, *first)


main(sys.argv[1])
