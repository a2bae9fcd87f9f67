#!/usr/bin/python3
"""Writes the seed inputs of fuzz_security from the encrypted files of the
shared corpus: the "Encrypt" dictionary and "ID" array as the file stores
them, the passwords worth trying, the number and generation of one stream and
up to 256 of its enciphered bytes. Usage: make_security_seeds.py CORPUS OUT"""
import os
import re
import sys

corpus, out = sys.argv[1], sys.argv[2]
os.makedirs(out, exist_ok=True)
count = 0
for folder in ("qpdf/qtest", "sample-files"):
    base = os.path.join(corpus, folder)
    for root, _, files in os.walk(base):
        for name in sorted(files):
            data = open(os.path.join(root, name), "rb").read()
            ref = re.search(rb"/Encrypt\s+(\d+)\s+(\d+)\s+R", data)
            if not ref:
                continue
            obj = re.search(rb"(?<!\d)" + ref.group(1) + rb"\s+" + ref.group(2) + rb"\s+obj(.*?)endobj", data, re.S)
            if not obj:
                continue
            ids = re.search(rb"/ID\s*(\[[^\]]*\])", data)
            stream = re.search(rb"(?<!\d)(\d+)\s+(\d+)\s+obj\s*<<(?:(?!endobj).)*?>>\s*stream\r?\n", data, re.S)
            parts = [obj.group(1).strip(), ids.group(1) if ids else b"[]"]
            words = re.findall(r"[UO]=([A-Za-z]+)", name)
            passwords = (words + ["user", "owner", "openpassword"])[:3]
            parts += [b"(" + p.encode() + b")" for p in passwords]
            if stream:
                parts += [stream.group(1) + b" " + stream.group(2) + b"\n"]
                body = data[stream.end():stream.end() + 256]
                body = body.split(b"endstream")[0]
            else:
                body = b""
            seed = b"\n".join(parts) + body
            safe = re.sub(r"[^A-Za-z0-9.-]+", "_", os.path.splitext(name)[0])
            open(os.path.join(out, safe + ".txt"), "wb").write(seed)
            count += 1
print(count, "seeds")
