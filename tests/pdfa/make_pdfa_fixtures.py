#!/usr/bin/python3
"""Fixtures of the PDF/A and scan-protocol tests, made with ImageMagick,
img2pdf, qpdf and pikepdf into the folder given.

  scan_{grey,colour,cmyk,mono}.pdf    img2pdf scans (3 pages for grey)
  *_att.pdf                           the scan with a protocol and one more file
  protocol.xml, beilage.txt           the attached files
  note.txt                            a transfer note (UTF-8 with BOM, CR LF)
  encrypted_user.pdf                  user password "user"
  encrypted_empty.pdf                 empty user password, owner "owner"
  no_appearance.pdf                   annotations without appearance (a square, a note, a stamp)
  drawn_appearances.pdf               a grey scan with a square, a note and ink without appearances
  hostile_features.pdf                JavaScript, AA, LZW, Interpolate, TR,
                                      hidden annotation with D appearance
  empty_protocol.pdf                  a protocol of 0 bytes
  bomb_protocol.pdf                   a protocol that inflates to 1 GiB of zeros
  big_protocol.pdf                    a protocol of 16 MiB + 1 byte
  exact_protocol.pdf                  a protocol of exactly 16 MiB
  no_protocol.pdf                     an attachment, but no protocol
Usage: make_pdfa_fixtures.py FOLDER
"""
import fcntl
import hashlib
import os
import subprocess
import sys
import zlib

import pikepdf

PROTOCOL = (b'<?xml version="1.0" encoding="UTF-8"?>\n'
            b'<TarnovelScanprotokoll Version="1" DocumentID="S-1" OutputPages="1">\n'
            b'  <OutputPages><Page PDFPage="1" Status="KeineScanherkunft"/></OutputPages>\n'
            b'</TarnovelScanprotokoll>\n')


def lzw_literal(data):
    """LZW data of 9-bit codes: a clear code, the bytes as literals, end of data."""
    assert len(data) < 250
    bits = "".join(format(c, "09b") for c in [256] + list(data) + [257])
    bits += "0" * (-len(bits) % 8)
    return bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))


def sh(*args):
    subprocess.run(args, check=True, capture_output=True)


def attach(pdf, key, data, filename=None, compress=True):
    spec = pikepdf.AttachedFileSpec(pdf, data, filename=filename or key)
    pdf.attachments[key] = spec
    if not compress:
        stream = pdf.attachments[key].obj.EF.F
        stream.write(data)


def raw_attachment(pdf, key, raw, filter_name="/FlateDecode", size=None):
    stream = pikepdf.Stream(pdf, b"")
    stream.write(raw, filter=pikepdf.Name(filter_name))
    stream.Type = pikepdf.Name.EmbeddedFile
    if size is not None:
        stream.Params = pikepdf.Dictionary(Size=size)
    spec = pikepdf.Dictionary(Type=pikepdf.Name.Filespec, F=pikepdf.String(key), UF=pikepdf.String(key),
                              EF=pikepdf.Dictionary(F=pdf.make_indirect(stream)))
    names = pdf.Root.get("/Names")
    if names is None:
        pdf.Root.Names = pikepdf.Dictionary()
        names = pdf.Root.Names
    names.EmbeddedFiles = pikepdf.Dictionary(Names=pikepdf.Array([pikepdf.String(key), pdf.make_indirect(spec)]))


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    # One maker at a time; a complete folder is kept.
    lock = open(out + ".lock", "w")
    fcntl.flock(lock, fcntl.LOCK_EX)
    # The folder is made again when this script changed since it was made.
    with open(os.path.abspath(__file__), "rb") as f:
        version = hashlib.sha256(f.read()).hexdigest() + "\n"
    done = os.path.join(out, ".done")
    if os.path.exists(done):
        with open(done) as f:
            if f.read() == version:
                return
        os.remove(done)
    make(out)
    with open(done, "w") as f:
        f.write(version)


def make(out):
    p = lambda name: os.path.join(out, name)  # noqa: E731
    with open(p("protocol.xml"), "wb") as f:
        f.write(PROTOCOL)
    with open(p("beilage.txt"), "wb") as f:
        f.write(b"Beilage\n")
    with open(p("note.txt"), "wb") as f:
        f.write("\ufeffGeprüft von Test\r\nErgebnis: in Ordnung\r\n".encode("utf-8"))
    # Scans: 150 dpi, A5-ish images.
    sh("convert", "-size", "620x870", "gradient:white-gray30", "-depth", "8", "-density", "150", "-units", "PixelsPerInch", p("grey.png"))
    sh("convert", "-size", "620x870", "gradient:white-navy", "-depth", "8", "-density", "150", "-units", "PixelsPerInch", "-type", "TrueColor", p("colour.png"))
    sh("convert", p("colour.png"), "-colorspace", "CMYK", "-quality", "85", p("cmyk.jpg"))
    sh("convert", p("grey.png"), "-threshold", "60%", "-type", "bilevel", p("mono.png"))
    sh("img2pdf", p("grey.png"), p("grey.png"), p("grey.png"), "-o", p("scan_grey.pdf"))
    sh("img2pdf", p("colour.png"), "-o", p("scan_colour.pdf"))
    sh("img2pdf", p("cmyk.jpg"), "-o", p("scan_cmyk.pdf"))
    sh("img2pdf", p("mono.png"), "-o", p("scan_mono.pdf"))
    keys = {"grey": ("SCAN.XML", "SCAN.XML"), "colour": ("tarnovel.scan.xml", "tarnovel.scan.xml"),
            "cmyk": ("Protokoll", "Scan.Xml"), "mono": ("SCAN.XML", "SCAN.XML")}
    for kind, (key, filename) in keys.items():
        sh("qpdf", p(f"scan_{kind}.pdf"), "--add-attachment", p("protocol.xml"), f"--key={key}",
           f"--filename={filename}", "--", "--add-attachment", p("beilage.txt"), "--", p(f"{kind}_att.pdf"))
    sh("qpdf", "--encrypt", "user", "owner", "256", "--", p("scan_grey.pdf"), p("encrypted_user.pdf"))
    sh("qpdf", "--encrypt", "", "owner", "256", "--", p("grey_att.pdf"), p("encrypted_empty.pdf"))
    # Annotations without appearance: a square and a note, whose builders
    # draw theirs, and a stamp, whose kind has no builder.
    with pikepdf.open(p("scan_colour.pdf")) as pdf:
        page = pdf.pages[0]
        page.Annots = pdf.make_indirect(pikepdf.Array([
            pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Square,
                                                 Rect=[10, 10, 60, 60], F=4)),
            pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Text,
                                                 Rect=[100, 100, 120, 120], Contents=pikepdf.String("x"))),
            pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Stamp,
                                                 Rect=[150, 150, 250, 200], F=4)),
        ]))
        pdf.save(p("no_appearance.pdf"))
    # A grey scan with a square (red border, CMYK fill), a yellow note and
    # ink, none with an appearance: the conversion draws all three.
    with pikepdf.open(p("scan_grey.pdf")) as pdf:
        page = pdf.pages[0]
        page.Annots = pdf.make_indirect(pikepdf.Array([
            pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Square,
                                                 Rect=[20, 20, 120, 80], F=4, C=[1, 0, 0], IC=[0, 0, 0.5, 0],
                                                 BS=pikepdf.Dictionary(W=3))),
            pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Text,
                                                 Rect=[150, 150, 170, 170], C=[1, 1, 0], Name=pikepdf.Name.Comment,
                                                 Contents=pikepdf.String("x"))),
            pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Ink,
                                                 Rect=[20, 100, 120, 160], C=[0, 0, 1], F=4,
                                                 InkList=[[30, 110, 70, 150, 110, 110]])),
        ]))
        pdf.save(p("drawn_appearances.pdf"))
    # Features PDF/A forbids, each to be removed or converted.
    with pikepdf.open(p("scan_colour.pdf")) as pdf:
        page = pdf.pages[0]
        js = pdf.make_indirect(pikepdf.Dictionary(S=pikepdf.Name.JavaScript, JS=pikepdf.String("app.alert(1)")))
        pdf.Root.OpenAction = js
        pdf.Root.Names = pikepdf.Dictionary(JavaScript=pikepdf.Dictionary(
            Names=pikepdf.Array([pikepdf.String("a"), js])))
        page.AA = pikepdf.Dictionary(O=js)
        lzw_data = lzw_literal(b"q 1 0 0 rg 5 5 10 10 re f Q\n")
        content = pikepdf.Stream(pdf, b"")
        content.write(lzw_data, filter=pikepdf.Name.LZWDecode)
        extra = pdf.make_indirect(content)
        gs = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.ExtGState, TR=pikepdf.Name.Identity,
                                                  CA=1.0))
        res = page.Resources
        res.ExtGState = pikepdf.Dictionary(GS1=gs)
        for name, image in res.XObject.items():
            image.Interpolate = True
        page.Contents = pdf.make_indirect(pikepdf.Array([page.Contents, extra]))
        ap = pdf.make_indirect(pikepdf.Stream(pdf, b"0 0 1 rg 0 0 20 20 re f"))
        ap.Type = pikepdf.Name.XObject
        ap.Subtype = pikepdf.Name.Form
        ap.BBox = [0, 0, 20, 20]
        page.Annots = pdf.make_indirect(pikepdf.Array([pdf.make_indirect(pikepdf.Dictionary(
            Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Square, Rect=[10, 10, 30, 30], F=2 | 32,
            AP=pikepdf.Dictionary(N=ap, D=ap),
            A=pikepdf.Dictionary(S=pikepdf.Name.Launch, F=pikepdf.String("calc.exe"))))]))
        pdf.save(p("hostile_features.pdf"), compress_streams=False)
    # Protocols of doubtful size.
    for name, data in (("empty_protocol.pdf", b""),):
        with pikepdf.open(p("scan_grey.pdf")) as pdf:
            attach(pdf, "tarnovel.scan.xml", data)
            pdf.save(p(name))
    comp = zlib.compressobj(9)
    chunk = bytes(1 << 24)
    parts = [comp.compress(chunk) for _ in range(64)]
    parts.append(comp.flush())
    with pikepdf.open(p("scan_grey.pdf")) as pdf:
        raw_attachment(pdf, "tarnovel.scan.xml", b"".join(parts), size=1 << 30)
        pdf.save(p("bomb_protocol.pdf"))
    for name, size in (("big_protocol.pdf", (16 << 20) + 1), ("exact_protocol.pdf", 16 << 20)):
        data = PROTOCOL[:-1] + b" " * (size - len(PROTOCOL) + 1)
        with pikepdf.open(p("scan_grey.pdf")) as pdf:
            raw_attachment(pdf, "scan.xml", zlib.compress(data, 6), size=size)
            pdf.save(p(name))
    sh("qpdf", p("scan_grey.pdf"), "--add-attachment", p("beilage.txt"), "--", p("no_protocol.pdf"))
    # Text in fonts without programs (a standard font, a bold serif, a
    # TrueType name), device RGB and CMYK on one page.
    with pikepdf.new() as pdf:
        fonts = pikepdf.Dictionary(
            F1=pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1,
                                                    BaseFont=pikepdf.Name.Helvetica,
                                                    Encoding=pikepdf.Name.WinAnsiEncoding)),
            F2=pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1,
                                                    BaseFont=pikepdf.Name("/Times-Bold"),
                                                    Encoding=pikepdf.Name.WinAnsiEncoding)))
        content = (b"BT /F1 14 Tf 1 0 0 rg 40 780 Td (Gepr\374ft: Hallo Welt, 0123456789) Tj ET\n"
                   b"BT /F2 12 Tf 0 0 0 1 k 40 750 Td (Transfervermerk AVWay) Tj ET\n")
        page = pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 595, 842],
                                  Resources=pikepdf.Dictionary(Font=fonts),
                                  Contents=pdf.make_stream(content))
        pdf.pages.append(pikepdf.Page(page))
        pdf.save(p("text.pdf"))


if __name__ == "__main__":
    main()
