#!/usr/bin/python3
"""Prints, as JSON, the objects of the dictionary that the core writer test
puts under the catalog's /Test key, as pikepdf reads them back.

Each value becomes {"type": ..., "value": ...}: integers and reals as numbers,
names as their decoded text without "/", strings as lower-case hexadecimal of
their bytes, arrays and dictionaries recursively, references as "N G R"."""

import json
import sys

import pikepdf


def describe(obj, depth=0):
    if isinstance(obj, pikepdf.Object) and obj.is_indirect and depth > 0:
        return {"type": "ref", "value": "%d %d R" % (obj.objgen[0], obj.objgen[1])}
    if obj is None or (isinstance(obj, pikepdf.Object) and obj._type_code == pikepdf.ObjectType.null):
        return {"type": "null"}
    if isinstance(obj, bool):
        return {"type": "bool", "value": obj}
    if isinstance(obj, int):
        return {"type": "int", "value": obj}
    if isinstance(obj, pikepdf.Name):
        return {"type": "name", "value": str(obj)[1:]}
    if isinstance(obj, pikepdf.String):
        return {"type": "string", "value": bytes(obj).hex()}
    if isinstance(obj, pikepdf.Array):
        return {"type": "array", "value": [describe(e, depth + 1) for e in obj]}
    if isinstance(obj, pikepdf.Stream):
        return {"type": "stream", "data": obj.read_bytes().hex(),
                "dict": {k[1:]: describe(v, depth + 1) for k, v in obj.items()}}
    if isinstance(obj, pikepdf.Dictionary):
        return {"type": "dict", "value": {k[1:]: describe(v, depth + 1) for k, v in obj.items()}}
    try:
        return {"type": "real", "value": float(obj)}
    except (TypeError, ValueError):
        return {"type": "unknown", "value": repr(obj)}


def main():
    with pikepdf.open(sys.argv[1]) as pdf:
        test = pdf.Root.Test
        out = {k[1:]: describe(v, 1) for k, v in test.items()}
        json.dump(out, sys.stdout, sort_keys=True)


if __name__ == "__main__":
    main()
