"""Feature and consensus maps for the end-to-end tests: writes featureXML and consensusXML
fixtures and reads the programs' output, with the standard library alone (independently of the
suite's own reader). Layouts: docs/formats.md."""

import os
import sys
import tempfile
import traceback
import xml.etree.ElementTree as ET


def _meta_elements(parent, meta):
    for key, value in (meta or {}).items():
        if isinstance(value, bool) or not isinstance(value, (int, float)):
            kind, text = "string", str(value)
        elif isinstance(value, int):
            kind, text = "int", str(value)
        else:
            kind, text = "double", repr(float(value))
        ET.SubElement(parent, "meta", key=key, type=kind, value=text)


def _position(element, item):
    element.set("unique_id", str(item.get("uid", 0)))
    for name in ("rt", "mz", "intensity"):
        element.set(name, repr(float(item.get(name, 0.0))))


def _feature(parent, feature):
    element = ET.SubElement(parent, "feature")
    _position(element, feature)
    element.set("width", "0")
    element.set("quality", repr(float(feature.get("quality", 0.0))))
    element.set("charge", str(feature.get("charge", 0)))
    for hull in feature.get("hulls", ()):
        ET.SubElement(element, "hull", points=" ".join(f"{rt!r} {mz!r}" for rt, mz in hull))
    _meta_elements(element, feature.get("meta"))
    if feature.get("subordinates"):
        subordinates = ET.SubElement(element, "subordinates")
        for sub in feature["subordinates"]:
            _feature(subordinates, sub)


def _processing(parent, processing):
    for software, actions in processing or ():
        record = ET.SubElement(parent, "dataProcessing", actions=" ".join(map(str, actions)))
        ET.SubElement(record, "software", name=software, version="1.0.0")


def write_featurexml(path, features, uid=1, processing=()):
    """`features`: dicts with uid, rt, mz, intensity, quality, meta {key: value}, hulls [[(rt,
    mz), ...]], subordinates [feature dicts]; a uid of 0 means none."""
    root = ET.Element("featureMap", version="1.0", unique_id=str(uid))
    _processing(root, processing)
    feature_list = ET.SubElement(root, "featureList")
    for feature in features:
        _feature(feature_list, feature)
    ET.ElementTree(root).write(path, encoding="UTF-8", xml_declaration=True)


def write_consensusxml(path, groups, descriptions, uid=1, processing=()):
    """`groups`: dicts with uid, rt, mz, intensity, meta and handles [(map index, uid, rt, mz,
    intensity)]; `descriptions`: {index: (filename, size, uid)}."""
    root = ET.Element("consensusMap", version="1.0", unique_id=str(uid))
    for index, (filename, size, map_uid) in sorted(descriptions.items()):
        ET.SubElement(root, "fileDescription", index=str(index), filename=filename, label="", size=str(size),
                      unique_id=str(map_uid))
    _processing(root, processing)
    feature_list = ET.SubElement(root, "consensusFeatureList")
    for group in groups:
        element = ET.SubElement(feature_list, "consensusFeature")
        _position(element, group)
        element.set("width", "0")
        element.set("quality", "0")
        element.set("charge", "0")
        for index, handle_uid, rt, mz, intensity in sorted(group.get("handles", ())):
            ET.SubElement(element, "handle", map_index=str(index), unique_id=str(handle_uid), rt=repr(float(rt)),
                          mz=repr(float(mz)), intensity=repr(float(intensity)), charge="0")
        _meta_elements(element, group.get("meta"))
    ET.ElementTree(root).write(path, encoding="UTF-8", xml_declaration=True)


def _meta(element):
    values = {}
    for meta in element.findall("meta"):
        kind, text = meta.get("type"), meta.get("value")
        values[meta.get("key")] = int(text) if kind == "int" else float(text) if kind == "double" else text
    return values


def _item(element):
    item = {name: float(element.get(name)) for name in ("rt", "mz", "intensity")}
    item["uid"] = int(element.get("unique_id"))
    item["meta"] = _meta(element)
    return item


def read_featurexml(path):
    """The map: uid and features (uid, rt, mz, intensity, meta, hull count, subordinate count)."""
    root = ET.parse(path).getroot()
    features = []
    for element in root.find("featureList").findall("feature"):
        feature = _item(element)
        feature["hulls"] = len(element.findall("hull"))
        subordinates = element.find("subordinates")
        feature["subordinates"] = 0 if subordinates is None else len(subordinates.findall("feature"))
        features.append(feature)
    return {"uid": int(root.get("unique_id")), "features": features}


def read_consensusxml(path):
    """The map: uid, descriptions {index: (filename, size, uid)}, processing [(software,
    actions)] and features (uid, rt, mz, intensity, meta, handles [(map index, uid, intensity)])."""
    root = ET.parse(path).getroot()
    descriptions = {int(d.get("index")): (d.get("filename"), int(d.get("size")), int(d.get("unique_id")))
                    for d in root.findall("fileDescription")}
    processing = [(record.find("software").get("name"), [int(a) for a in record.get("actions").split()])
                  for record in root.findall("dataProcessing")]
    features = []
    for element in root.find("consensusFeatureList").findall("consensusFeature"):
        feature = _item(element)
        feature["handles"] = [(int(h.get("map_index")), int(h.get("unique_id")), float(h.get("intensity")))
                              for h in element.findall("handle")]
        features.append(feature)
    return {"uid": int(root.get("unique_id")), "descriptions": descriptions, "processing": processing,
            "features": features}


def run_tests(tests):
    """Runs every function named test_* of `tests` (a module's globals) with a fresh work
    folder each; returns the exit code (77 without TARVEX_BIN)."""
    if not os.environ.get("TARVEX_BIN"):
        print("TARVEX_BIN not set")
        return 77
    failed = 0
    for name, test in sorted(tests.items()):
        if not name.startswith("test_"):
            continue
        with tempfile.TemporaryDirectory() as work:
            try:
                test(work)
                print("ok", name)
            except SystemExit as stop:
                if stop.code == 77:
                    raise
                failed += 1
                print("FAILED", name, stop)
            except Exception:
                failed += 1
                print("FAILED", name)
                traceback.print_exc()
    return 1 if failed else 0

