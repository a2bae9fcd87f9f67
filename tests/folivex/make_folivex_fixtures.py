#!/usr/bin/python3
"""Fixtures of the check program's tests, made with ImageMagick, img2pdf and
qpdf into the folder given:

  grey.pdf       2 pages, 8-bit grey, 150 dpi, A4
  colour.pdf     1 page, 24-bit colour, 100 dpi
  mono.pdf       1 page, 1-bit, 300 dpi, A5
  *_plain.pdf    the same scans without a protocol
  wrongcount.pdf grey.pdf's pages with a protocol for 3 pages
  grey_rc4.pdf   grey.pdf encrypted by qpdf with RC4 (128 bits),
  grey_aes256.pdf  and with AES-256: user password "Lese-1234", owner
                 password "Besitzer-5678"
  a4_300.pdf     1 page, 1-bit, 2480 x 3508 pixels on A4 (300 dpi)
  noimage.pdf    1 page without an image (a filled rectangle)
  notpdf.pdf     a text file with a PDF name
  nopages.pdf    a document whose page tree holds no page
  readme.txt     a text file

Every scan but *_plain.pdf carries "tarnovel.scan.xml" with the scanner
"Musterscanner 2000" for its page count.
Usage: make_folivex_fixtures.py FOLDER
"""
import fcntl
import os
import subprocess
import sys


USER_PASSWORD = "Lese-1234"
OWNER_PASSWORD = "Besitzer-5678"
# Bumped whenever the set of fixtures changes, so that an older folder is made anew.
VERSION = "3"


def sh(*args):
    subprocess.run(args, check=True, capture_output=True)


def protocol(pages):
    out = "".join(f'    <Page PDFPage="{n}" Status="GescannteSeite" ImageID="img-{n}"/>\n'
                  for n in range(1, pages + 1))
    run = "".join(f'      <Page ImageID="img-{n}" Status="ImPDF" PDFPage="{n}"/>\n'
                  for n in range(1, pages + 1))
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            f'<TarnovelScanprotokoll Version="1" DocumentID="TEST-{pages}" OutputPages="{pages}">\n'
            '  <Attributes>\n'
            '    <Attribute IndexName="Tarvl-Scanner"><Value>Musterscanner 2000</Value></Attribute>\n'
            '  </Attributes>\n'
            '  <ScanRuns>\n'
            f'    <ScanRun ID="run-1" CapturedPages="{pages}" BlankPagesRemoved="0">\n'
            f'{run}'
            '    </ScanRun>\n'
            '  </ScanRuns>\n'
            f'  <OutputPages>\n{out}  </OutputPages>\n'
            '</TarnovelScanprotokoll>\n').encode("utf-8")


def with_protocol(p, source, pages, target):
    xml = p(f"protocol{pages}.xml")
    with open(xml, "wb") as f:
        f.write(protocol(pages))
    sh("qpdf", source, "--add-attachment", xml, "--key=tarnovel.scan.xml", "--filename=tarnovel.scan.xml",
       "--mimetype=text/xml", "--", target)


def make(out):
    p = lambda name: os.path.join(out, name)  # noqa: E731
    sh("convert", "-size", "1240x1754", "gradient:white-gray40", "-depth", "8", "-colorspace", "Gray",
       "-density", "150", "-units", "PixelsPerInch", p("grey.png"))
    sh("convert", "-size", "827x1169", "gradient:white-navy", "-attenuate", "0.3", "+noise", "Gaussian",
       "-depth", "8", "-type", "TrueColor", "-density", "100", "-units", "PixelsPerInch", p("colour.png"))
    sh("convert", "-size", "1748x2480", "gradient:white-black", "-threshold", "50%", "-type", "bilevel",
       "-density", "300", "-units", "PixelsPerInch", p("mono.png"))
    sh("img2pdf", "--producer", "Testscanner", p("grey.png"), p("grey.png"), "-o", p("grey_plain.pdf"))
    sh("img2pdf", p("colour.png"), "-o", p("colour_plain.pdf"))
    sh("img2pdf", p("mono.png"), "-o", p("mono_plain.pdf"))
    with_protocol(p, p("grey_plain.pdf"), 2, p("grey.pdf"))
    with_protocol(p, p("colour_plain.pdf"), 1, p("colour.pdf"))
    with_protocol(p, p("mono_plain.pdf"), 1, p("mono.pdf"))
    with_protocol(p, p("grey_plain.pdf"), 3, p("wrongcount.pdf"))
    sh("qpdf", "--allow-weak-crypto", "--encrypt", USER_PASSWORD, OWNER_PASSWORD, "128", "--use-aes=n", "--",
       p("grey.pdf"), p("grey_rc4.pdf"))
    sh("qpdf", "--encrypt", USER_PASSWORD, OWNER_PASSWORD, "256", "--", p("grey.pdf"), p("grey_aes256.pdf"))
    sh("convert", "-size", "2480x3508", "xc:white", "-fill", "black", "-draw", "rectangle 100,100 900,600",
       "-type", "bilevel", "-density", "300", "-units", "PixelsPerInch", p("a4.png"))
    sh("img2pdf", "--pagesize", "A4", p("a4.png"), "-o", p("a4_300.pdf"))
    os.remove(p("a4.png"))
    import pikepdf
    with pikepdf.new() as pdf:
        page = pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 595.28, 841.89],
                                  Contents=pdf.make_stream(b"0 0 1 rg 50 50 200 100 re f"))
        pdf.pages.append(pikepdf.Page(page))
        pdf.save(p("noimage.pdf"))
    with open(p("notpdf.pdf"), "w") as f:
        f.write("Dies ist kein PDF.\n")
    # A catalog whose page tree holds no page.
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [] /Count 0 >>"]
    data = bytearray(b"%PDF-1.4\n")
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(data))
        data += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(data)
    data += b"xref\n0 3\n0000000000 65535 f \n" + b"".join(b"%010d 00000 n \n" % o for o in offsets)
    data += b"trailer\n<< /Size 3 /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % xref
    with open(p("nopages.pdf"), "wb") as f:
        f.write(bytes(data))
    with open(p("readme.txt"), "w") as f:
        f.write("Nur Text.\n")
    for name in ("grey.png", "colour.png", "mono.png"):
        os.remove(p(name))


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    lock = open(out + ".lock", "w")
    fcntl.flock(lock, fcntl.LOCK_EX)
    done = os.path.join(out, ".done")
    if os.path.exists(done) and open(done).read().strip() == VERSION:
        return
    make(out)
    with open(done, "w") as f:
        f.write(VERSION + "\n")


if __name__ == "__main__":
    main()
