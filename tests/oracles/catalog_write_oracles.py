#!/usr/bin/python3
"""What pikepdf and qpdf see of a saved document's catalog-level objects.

  catalog_write_oracles.py summary FILE   one JSON object: the XMP packet's
      properties (pikepdf open_metadata), the catalog's keys, the outline
      titles and the JavaScript of outline actions, the named destinations
      with their page index, the JavaScript name tree's keys, the
      attachments (name and bytes by qpdf --show-attachment), the page of
      the open action and the Info keys.
"""
import json
import subprocess
import sys

import pikepdf


def page_index(pdf, value):
    try:
        return [p.obj.objgen for p in pdf.pages].index(value.objgen)
    except (AttributeError, ValueError):
        return None


def summary(path):
    pdf = pikepdf.open(path)
    meta = pdf.open_metadata()
    xmp = {}
    for key in ("dc:title", "dc:creator", "dc:format", "pdfaid:part", "pdfaid:conformance", "xmpMM:DocumentID",
                "xmp:CreateDate", "xmp:ModifyDate", "pdf:Producer", "xmp:CreatorTool"):
        if key in meta:
            value = meta[key]
            xmp[key] = sorted(value) if isinstance(value, (list, set)) else str(value)
    root = pdf.Root
    outlines = []
    scripts = []
    with pdf.open_outline() as outline:
        for item in outline.root:
            outlines.append(str(item.title))
            action = item.obj.get("/A")
            if action is not None and action.get("/S") == "/JavaScript":
                scripts.append(str(action.JS))
    dests = {}
    names = root.get("/Names")
    if names is not None and "/Dests" in names:
        tree = pikepdf.NameTree(names.Dests)
        for key in tree.keys():
            value = tree[key]
            dests[str(key)] = page_index(pdf, value[0]) if isinstance(value, pikepdf.Array) else None
    javascript = sorted(str(k) for k in pikepdf.NameTree(names.JavaScript).keys()) \
        if names is not None and "/JavaScript" in names else []
    attachments = {}
    for key, spec in pdf.attachments.items():
        blob = subprocess.run(["qpdf", "--show-attachment=" + key, path], capture_output=True, check=False).stdout
        attachments[spec.filename] = blob.decode("latin-1")
    open_action = root.get("/OpenAction")
    result = {
        "xmp": xmp,
        "catalog": sorted(str(k) for k in root.keys()),
        "outlines": outlines,
        "scripts": scripts,
        "dests": dests,
        "javascript": javascript,
        "attachments": attachments,
        "openaction": page_index(pdf, open_action[0]) if isinstance(open_action, pikepdf.Array) else None,
        # "Count" of the outline root and of each top-level item.
        "outline_counts": [int(root.Outlines.get("/Count", 0))] + [
            int(item.obj.get("/Count", 0)) for item in pdf.open_outline().root] if "/Outlines" in root else [],
        "info": sorted(str(k) for k in pdf.trailer.Info.keys()) if "/Info" in pdf.trailer else [],
    }
    return result


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "summary":
        print(json.dumps(summary(sys.argv[2]), sort_keys=True))
    else:
        sys.exit(__doc__)
