#!/usr/bin/python3
"""Writes a PDF file whose objects stand in one object stream: a catalog, a
page tree with one page, and COUNT small dictionaries (default 64,000) that
an array in the catalog refers to, listed by a cross-reference stream.

usage: make_object_stream_file.py OUT [COUNT]
"""

import struct
import sys
import zlib

out = sys.argv[1]
count = int(sys.argv[2]) if len(sys.argv) > 2 else 64000

# 1 catalog, 2 pages, 3 page, 4 object stream, 5 cross-reference stream,
# members from 6 on.
first_member = 6
members = []
for i in range(count):
    n = first_member + i
    members.append(b"<< /Type /Item /N %d /Name (Item %d) /Next %d 0 R /Box [0 0 %d 10] >>" % (
        i, i, first_member + (i + 1) % count, i % 612))
catalog = b"<< /Type /Catalog /Pages 2 0 R /Items [" + b" ".join(
    b"%d 0 R" % (first_member + i) for i in range(0, count, 97)) + b"] >>"
pages = b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"
page = b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << >> >>"

offsets = []
at = 0
for m in members:
    offsets.append(at)
    at += len(m) + 1
body = b"".join(m + b"\n" for m in members)
header = b" ".join(b"%d %d" % (first_member + i, offsets[i]) for i in range(count)) + b"\n"
data = zlib.compress(header + body)

pdf = bytearray(b"%PDF-1.5\n%\xe2\xe3\xcf\xd3\n")
xref = {}
def obj(number, content):
    xref[number] = len(pdf)
    pdf.extend(b"%d 0 obj\n" % number + content + b"\nendobj\n")
obj(1, catalog)
obj(2, pages)
obj(3, page)
obj(4, b"<< /Type /ObjStm /N %d /First %d /Filter /FlateDecode /Length %d >>\nstream\n" % (
    count, len(header), len(data)) + data + b"\nendstream")
xref_offset = len(pdf)
size = first_member + count
rows = [struct.pack(">BIH", 0, 0, 65535)]
for n in range(1, 5):
    rows.append(struct.pack(">BIH", 1, xref[n], 0))
rows.append(struct.pack(">BIH", 1, xref_offset, 0))
for i in range(count):
    rows.append(struct.pack(">BIH", 2, 4, i))
table = zlib.compress(b"".join(rows))
pdf.extend(b"5 0 obj\n<< /Type /XRef /Size %d /W [1 4 2] /Root 1 0 R /Filter /FlateDecode /Length %d >>\nstream\n" % (
    size, len(table)) + table + b"\nendstream\nendobj\n")
pdf.extend(b"startxref\n%d\n%%%%EOF\n" % xref_offset)
open(out, "wb").write(pdf)
