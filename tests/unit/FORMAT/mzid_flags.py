"""Flags of the items of an mzIdentML file read with lxml: the number of items, of decoy items
(every evidence isDecoy="true"), of passing items (passThreshold="true") and of evidences
that state isDecoy."""

import sys

from lxml import etree


def local(tag):
    return etree.QName(tag).localname


def main(path):
    root = etree.parse(path).getroot()
    evidences = {e.get("id"): e for e in root.iter("{*}PeptideEvidence")}
    items = decoys = passing = 0
    for item in root.iter("{*}SpectrumIdentificationItem"):
        items += 1
        refs = [r.get("peptideEvidence_ref") for r in item if local(r.tag) == "PeptideEvidenceRef"]
        decoys += bool(refs) and all(evidences[r].get("isDecoy") == "true" for r in refs)
        passing += item.get("passThreshold") == "true"
    stated = sum(e.get("isDecoy") is not None for e in evidences.values())
    print(items, decoys, passing, stated)


main(sys.argv[1])
