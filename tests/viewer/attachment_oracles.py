#!/usr/bin/python3
"""Attachment oracles for the navigation pane's list, with pikepdf.

  attachment_oracles.py names FILE        a JSON list of the file names (UF,
                                          else F) of the EmbeddedFiles tree
                                          and the file attachment annotations,
                                          sorted by UTF-16 code units
  attachment_oracles.py five IN OUT       IN with five attachments added
                                          ("beta", "Alpha", "zeta", "Eclair"
                                          with an acute E, "_under")
"""
import json
import sys

import pikepdf


def _name(spec):
    if not isinstance(spec, pikepdf.Dictionary):
        return None
    for key in ("/UF", "/F"):
        if key in spec:
            return str(spec[key])
    return None


def names(path):
    result = []
    with pikepdf.open(path) as pdf:
        root = pdf.Root
        if "/Names" in root and "/EmbeddedFiles" in root.Names:
            tree = pikepdf.NameTree(root.Names.EmbeddedFiles)
            for _, spec in tree.items():
                name = _name(spec)
                if name is not None:
                    result.append(name)
        for page in pdf.pages:
            for annot in page.obj.get("/Annots", []):
                if isinstance(annot, pikepdf.Dictionary) and annot.get("/Subtype") == "/FileAttachment":
                    name = _name(annot.get("/FS"))
                    if name is not None:
                        result.append(name)
    result.sort(key=lambda s: s.encode("utf-16-be"))
    return result


def five(source, target):
    with pikepdf.open(source) as pdf:
        for name in ("beta", "Alpha", "zeta", "\u00c9clair", "_under"):
            spec = pikepdf.AttachedFileSpec(pdf, ("data of " + name).encode("utf-8"), filename=name)
            pdf.attachments[name] = spec
        pdf.save(target)


if __name__ == "__main__":
    if sys.argv[1] == "names":
        print(json.dumps(names(sys.argv[2])))
    elif sys.argv[1] == "five":
        five(sys.argv[2], sys.argv[3])
    else:
        sys.exit("unknown command")
