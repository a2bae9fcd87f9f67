#!/usr/bin/python3
"""Copies of a PDF/A-3b file that each break one rule of pdfa_checklist.py.

Usage: pdfa_mutate.py FILE FOLDER
Writes FOLDER/<case>.pdf and prints "<rule> <case>" per copy (the rule the
checklist must report for it). FILE must have an RGB output intent, an image
on page 1 and an embedded file.
"""
import os
import sys
import zlib

import pikepdf


def raw(src, dst, old, new):
    with open(src, "rb") as f:
        data = f.read()
    assert len(old) == len(new) and old in data, old
    with open(dst, "wb") as f:
        f.write(data.replace(old, new, 1))


def main():
    src, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    cases = []

    def edit(case, rule, change):
        with pikepdf.open(src) as pdf:
            try:
                change(pdf)
            except (AttributeError, KeyError):
                return  # the file has nothing this case changes
            pdf.save(os.path.join(out, case + ".pdf"), stream_decode_level=pikepdf.StreamDecodeLevel.none,
                     compress_streams=False)
        cases.append((rule, case))

    raw(src, os.path.join(out, "header_version.pdf"), b"%PDF-1.7", b"%PDF-2.0")
    cases.append(("header", "header_version"))
    with open(src, "rb") as f:
        data = f.read()
    pos = data.rfind(b"trailer")
    id_pos = data.find(b"/ID", pos)
    with open(os.path.join(out, "trailer_id.pdf"), "wb") as f:
        f.write(data[:id_pos] + b"/XD" + data[id_pos + 3:])
    cases.append(("trailer", "trailer_id"))
    raw(src, os.path.join(out, "metadata_part.pdf"), b"<pdfaid:part>3", b"<pdfaid:part>2")
    cases.append(("metadata", "metadata_part"))

    with pikepdf.open(src) as pdf:
        pdf.save(os.path.join(out, "trailer_encrypted.pdf"), encryption=pikepdf.Encryption(owner="o", user=""))
    cases.append(("trailer", "trailer_encrypted"))

    def producer(pdf):
        pdf.docinfo.Producer = pikepdf.String("Someone else")
    edit("metadata_producer", "metadata", producer)

    def no_intent(pdf):
        del pdf.Root.OutputIntents
    edit("colour_no_intent", "colour", no_intent)

    def cmyk_space(pdf):
        res = pdf.pages[0].Resources
        res.ColorSpace = pikepdf.Dictionary(CS9=pikepdf.Name.DeviceCMYK)
    edit("colour_cmyk", "colour", cmyk_space)

    def font(pdf):
        res = pdf.pages[0].Resources
        res.Font = pikepdf.Dictionary(F9=pdf.make_indirect(pikepdf.Dictionary(
            Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1, BaseFont=pikepdf.Name.Helvetica)))
    edit("fonts_not_embedded", "fonts", font)

    def javascript(pdf):
        pdf.Root.OpenAction = pikepdf.Dictionary(S=pikepdf.Name.JavaScript, JS=pikepdf.String("1"))
    edit("actions_javascript", "actions", javascript)

    def additional(pdf):
        pdf.pages[0].AA = pikepdf.Dictionary(O=pikepdf.Dictionary(S=pikepdf.Name.URI, URI=pikepdf.String("x")))
    edit("actions_aa", "actions", additional)

    def annotation(pdf):
        pdf.pages[0].Annots = pdf.make_indirect(pikepdf.Array([pdf.make_indirect(pikepdf.Dictionary(
            Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Square, Rect=[0, 0, 10, 10], F=4))]))
    edit("annotations_no_appearance", "annotations", annotation)

    def hidden(pdf):
        ap = pdf.make_indirect(pikepdf.Stream(pdf, b""))
        ap.Subtype = pikepdf.Name.Form
        ap.BBox = [0, 0, 10, 10]
        pdf.pages[0].Annots = pdf.make_indirect(pikepdf.Array([pdf.make_indirect(pikepdf.Dictionary(
            Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Square, Rect=[0, 0, 10, 10], F=2,
            AP=pikepdf.Dictionary(N=ap)))]))
    edit("annotations_hidden", "annotations", hidden)

    def inline_keys(pdf):
        page = pdf.pages[0]
        extra = pdf.make_stream(b"q 10 0 0 10 0 0 cm BI /W 2 /Width 1 /H 1 /BPC 8 /CS /G ID \x80 EI Q\n")
        page.obj.Contents = pikepdf.Array([page.obj.Contents, extra]) \
            if not isinstance(page.obj.Contents, pikepdf.Array) else page.obj.Contents + [extra]
    edit("inline_duplicate_key", "inline", inline_keys)

    def lzw(pdf):
        s = pikepdf.Stream(pdf, b"")
        s.write(bytes([0x80, 0x0B, 0x60, 0x50, 0x22, 0x0C, 0x0C, 0x85, 0x01]), filter=pikepdf.Name.LZWDecode)
        pdf.Root.Extra = pdf.make_indirect(s)
    edit("filters_lzw", "filters", lzw)

    def interpolate(pdf):
        for _, image in pdf.pages[0].Resources.XObject.items():
            image.Interpolate = True
    edit("filters_interpolate", "filters", interpolate)

    def transfer(pdf):
        pdf.pages[0].Resources.ExtGState = pikepdf.Dictionary(G9=pikepdf.Dictionary(
            Type=pikepdf.Name.ExtGState, TR=pikepdf.Name.Identity))
    edit("filters_transfer", "filters", transfer)

    def relationship(pdf):
        for _, spec in pdf.attachments.items():
            del spec.obj.AFRelationship
    edit("files_relationship", "files", relationship)

    def association(pdf):
        del pdf.Root.AF
    edit("files_association", "files", association)

    def mime(pdf):
        for _, spec in pdf.attachments.items():
            del spec.obj.EF.F.Subtype
    edit("files_mime", "files", mime)

    def widths(pdf):
        # The width of a shown code no longer matches the embedded program.
        for _, font in pdf.pages[0].Resources.get("/Font", {}).items():
            if "/FontFile2" in font.get("/FontDescriptor", {}) and "/Widths" in font:
                first = int(font.get("/FirstChar", 0))
                code = ord("a") - first
                font.Widths[code] = float(font.Widths[code]) + 150
                return
    with pikepdf.open(src) as pdf:
        has_program = any("/FontFile2" in f.get("/FontDescriptor", {})
                          for _, f in pdf.pages[0].Resources.get("/Font", {}).items())
    if has_program:
        edit("fonts_widths", "fonts", widths)

    def no_metadata(pdf):
        del pdf.Root.Metadata
    edit("metadata_removed", "metadata", no_metadata)

    def cmyk_fill(pdf):
        page = pdf.pages[0]
        if "/DefaultCMYK" in page.Resources.get("/ColorSpace", {}):
            raise KeyError("DeviceCMYK is covered on this page")
        extra = pdf.make_stream(b"0 0 0 1 k 0 0 10 10 re f\n")
        page.obj.Contents = pikepdf.Array([page.obj.Contents, extra]) \
            if not isinstance(page.obj.Contents, pikepdf.Array) else page.obj.Contents + [extra]
    edit("colour_cmyk_fill", "colour", cmyk_fill)

    def damaged_stream(pdf):
        # Flate data whose checksum is wrong: the stream does not decode.
        page = pdf.pages[0]
        data = bytearray(zlib.compress(b"0 0 10 10 re S\n"))
        data[-1] ^= 0xFF
        extra = pikepdf.Stream(pdf, b"")
        extra.write(bytes(data), filter=pikepdf.Name.FlateDecode)
        extra = pdf.make_indirect(extra)
        page.obj.Contents = pikepdf.Array([page.obj.Contents, extra]) \
            if not isinstance(page.obj.Contents, pikepdf.Array) else page.obj.Contents + [extra]
    edit("streams_damaged", "streams", damaged_stream)

    def filter_name(pdf):
        extra = pikepdf.Stream(pdf, b"")
        extra.write(zlib.compress(b"q Q\n"), filter=pikepdf.Name("/Flatedecode"))
        pdf.Root.Extra = pdf.make_indirect(extra)
    edit("streams_filter_name", "streams", filter_name)

    def content(data):
        def change(pdf):
            page = pdf.pages[0]
            extra = pdf.make_stream(data)
            page.obj.Contents = pikepdf.Array([page.obj.Contents, extra]) \
                if not isinstance(page.obj.Contents, pikepdf.Array) else page.obj.Contents + [extra]
        return change
    edit("content_operator", "content", content(b"q 1 0 0 1 0 0 cm foo Q\n"))
    edit("content_hex", "content", content(b"BT ET <4G41> pop\n"))
    edit("content_odd_hex", "content", content(b"[<414>] pop\n"))

    # pikepdf names are text: the bytes are written by hand.
    with pikepdf.open(src) as pdf:
        pdf.pages[0].Resources.ColorSpace = pikepdf.Dictionary(CyanXXX=pikepdf.Name.DeviceGray)
        pdf.save(os.path.join(out, "names_not_utf8.pdf"), compress_streams=False,
                 object_stream_mode=pikepdf.ObjectStreamMode.disable)
    raw(os.path.join(out, "names_not_utf8.pdf"), os.path.join(out, "names_not_utf8.pdf"), b"/CyanXXX", b"/Cyan#C2")
    cases.append(("names", "names_not_utf8"))

    def zero_width(pdf):
        pdf.pages[0].Annots = pdf.make_indirect(pikepdf.Array([pdf.make_indirect(pikepdf.Dictionary(
            Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.FileAttachment, Rect=[50, 600, 50, 650], F=4))]))
    edit("annotations_zero_width", "annotations", zero_width)

    def off_page(pdf):
        pdf.Root.Extra = pdf.make_indirect(pikepdf.Dictionary(
            Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Square, Rect=[0, 0, 10, 10], F=4))
    edit("annotations_off_page", "annotations", off_page)

    def incomplete(pdf):
        for _, font in pdf.pages[0].Resources.get("/Font", {}).items():
            del font.Type
            return
        raise KeyError("no font")
    edit("fonts_incomplete", "fonts", incomplete)

    def zero_widths(pdf):
        for _, font in pdf.pages[0].Resources.get("/Font", {}).items():
            if "/Widths" in font:
                font.Widths = pikepdf.Array([0] * len(font.Widths))
                return
        raise KeyError("no widths")
    edit("fonts_zero_widths", "fonts", zero_widths)

    for rule, case in cases:
        print(rule, case)


if __name__ == "__main__":
    main()
