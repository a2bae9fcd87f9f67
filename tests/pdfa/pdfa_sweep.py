#!/usr/bin/python3
"""The PDF/A output of many files, checked from outside.

Usage: pdfa_sweep.py PDFPROBE WORKDIR FILE... [--jobs N]
       pdfa_sweep.py PDFPROBE WORKDIR --corpus DIR [--jobs N]
With --corpus: every PDF of DIR/sample-files and DIR/qpdf/qtest and every
file of DIR/qpdf/fuzz; exit 77 when DIR is missing.

For every FILE that `qpdf --check` reads cleanly: the scan protocol
(key "SCAN.XML") and one more attachment are added with qpdf, then
`pdfprobe pdfa` converts it. A refusal (exit 1) counts only when it leaves
no file and its message names one of the refusal kinds: annotations of a
kind no builder draws without appearance (widgets of no form field among
them), a font without a usable substitute, a composite font without
descendant, a composite font whose codes name glyphs of a font that is not
installed, a stream that does not decode, a source without pages. An output
must pass `qpdf --check`, have the page count `pdfinfo` gives the source,
every font "emb yes" in `pdffonts`, the attachments of the source without
the protocol plus the note (byte-identical), a GTS_PDFA1 intent of the
profile the first line names, the PDF/A-3b checklist, and page 1 drawn by
pdftoppm like the source's.

Every other file (damaged, fuzzed, encrypted) is converted as it is: a
refusal must leave no file and say why (the abort line after a reason); an
output must pass `qpdf --check` and the checklist.

Prints one line per file, then for the clean and for the other files the
counts of written, passing and refused files with the refusals by reason,
and "FAILED n"; exits 1 when any file failed.
"""
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import corpus_sample  # noqa: E402
CHECKLIST = os.path.join(HERE, "..", "oracles", "pdfa_checklist.py")
PY = "/usr/bin/python3"
NOTE = "Transfervermerk.txt"
NOTE_BYTES = "Geprüft von Test\r\nAm 16.12.2026\r\n".encode("utf-8-sig")
PROTOCOL = b'<?xml version="1.0" encoding="UTF-8"?>\n<TarnovelScanprotokoll Version="1"/>\n'


def run(args, timeout=120, **kw):
    return subprocess.run(args, capture_output=True, timeout=timeout, **kw)


def attachments(path):
    out = run(["pdfdetach", "-list", path]).stdout.decode("utf-8", "replace")
    return sorted(re.sub(r"^\d+: ", "", line) for line in out.splitlines()[1:] if line.strip())


def pages(path):
    out = run(["pdfinfo", path]).stdout.decode("utf-8", "replace")
    m = re.search(r"^Pages:\s+(\d+)", out, re.M)
    return int(m.group(1)) if m else -1


def render(path, prefix):
    r = run(["pdftoppm", "-f", "1", "-l", "1", "-scale-to-x", "100", "-scale-to-y", "140", "-gray", path, prefix],
            timeout=120)
    if r.returncode != 0:
        return None
    names = sorted(n for n in os.listdir(os.path.dirname(prefix)) if n.startswith(os.path.basename(prefix)))
    if not names:
        return None
    with open(os.path.join(os.path.dirname(prefix), names[0]), "rb") as f:
        return f.read()


def pgm_pixels(data):
    parts = data.split(b"\n", 3)
    w, h = (int(v) for v in parts[1].split())
    return w, h, parts[3]


# Kinds no builder draws: a document with one of them without an appearance is refused.
NO_BUILDER = re.compile(r"Annotation /(\w*) on page \d+ has no appearance stream")
BUILT_KINDS = {"Widget", "Square", "Circle", "Text", "Ink", "Line", "Polygon", "PolyLine", "Highlight", "Underline",
               "Squiggly", "StrikeOut", "Caret"}
ABORT = "Abbruch, das Dokument wurde nicht gespeichert!"


def refusal_kind(msg, src):
    """The kind of refusal a message of a clean source names, or None when it names none of them."""
    if "Value Error: " in msg and NO_BUILDER.search(msg):
        kinds = sorted(set(NO_BUILDER.findall(msg)) - {"Widget"})
        if re.search(r"Annotation /Widget on page \d+ has no appearance stream\.", msg):
            return None  # a field's widget: its builder draws it
        if "and no form field." in msg:
            kinds.append("Widget of no form field")
        if any(k in BUILT_KINDS for k in kinds):
            return None
        return "no appearance and no builder: " + ", ".join("/" + k for k in kinds)
    if "Font Error: " in msg and "name glyphs of a font that is not installed" in msg:
        return "composite font of glyph numbers of a font not installed"
    if re.search(r"Font Error: The font (\S*) is not embedded and has no usable substitute", msg):
        return "font without usable substitute"
    if "Font Error: The composite font" in msg and "has no descendant font" in msg:
        return "composite font without descendant"
    if re.search(r"Value Error: .*(cannot be decoded|does not decode)", msg):
        return "a stream that does not decode"
    qpdf_pages = run(["qpdf", "--show-npages", src]).stdout.strip()
    if qpdf_pages == b"0" and "PDF-Import fehlgeschlagen." in msg:
        return "no pages"
    return None


def reason_of(msg):
    """A refusal's reason as one line: its first entry, numbers and names left out."""
    text = msg.replace("Fehler: ", "", 1).split("\r\n" + ABORT)[0]
    first = re.split(r"(?<=[.!]) (?=[A-Z][a-z]+ Error: )", text)[0]
    first = re.sub(r"\"[^\"]*\"", "\"…\"", first)
    first = re.sub(r"\d+", "N", first)
    first = re.sub(r"/[^\s/]+", "/…", first)
    return first.strip()[:110]


def check_output(out, problems):
    c = run(["qpdf", "--check", out])
    if c.returncode != 0:
        lines = (c.stdout + c.stderr).decode("utf-8", "replace").strip().splitlines() or ["(no output)"]
        bad = [line for line in lines if re.search(r"WARNING|ERROR|error|damaged", line)]
        problems.append("qpdf --check: " + (bad or lines)[0][:200])
    cl = run([PY, CHECKLIST, out])
    if cl.returncode != 0:
        problems.append("checklist: " + cl.stdout.decode("utf-8", "replace").strip().replace("\n", "; ")[:300] +
                        cl.stderr.decode("utf-8", "replace").strip()[-300:])


def refused(d, out, msg):
    """Why a refusal does not count as one, or None."""
    if os.path.exists(out) or any(n.startswith("out.pdf") and n != "out.pdf" for n in os.listdir(d)):
        return "refused but left a file"
    if ABORT not in msg or msg.startswith("Fehler: " + "\r\n"):
        return f"refusal without the abort line or a reason: {msg}"
    return None


def check_damaged(probe, d, source, tag):
    """A file qpdf or poppler does not read cleanly, converted as it is."""
    note = os.path.join(d, NOTE)
    with open(note, "wb") as f:
        f.write(NOTE_BYTES)
    out = os.path.join(d, "out.pdf")
    r = run([probe, "pdfa", source, out, "--note=" + note], timeout=300)
    msg = r.stderr.decode("utf-8", "replace").strip()
    if r.returncode == 1:
        wrong = refused(d, out, msg)
        if wrong:
            return tag, wrong, False
        return tag, "refused: " + reason_of(msg), True
    if r.returncode != 0:
        return tag, f"exit {r.returncode}: {msg[-300:]}", False
    problems = []
    check_output(out, problems)
    if problems:
        return tag, "; ".join(problems), False
    return tag, "ok " + (r.stdout.decode().splitlines() or [""])[0], True


def check(probe, work, index, source):
    tag = os.path.basename(source)
    d = os.path.join(work, str(index))
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(d)
    try:
        if run(["qpdf", "--check", source]).returncode != 0:
            return ("damaged",) + check_damaged(probe, d, source, tag)
        try:
            run(["pdftoppm", "-f", "1", "-l", "1", "-scale-to-x", "20", "-scale-to-y", "20", source,
                 os.path.join(d, "probe")], timeout=10)
        except subprocess.TimeoutExpired:
            return ("damaged",) + check_damaged(probe, d, source, tag)
        proto = os.path.join(d, "SCAN.XML")
        other = os.path.join(d, "beilage.txt")
        note = os.path.join(d, NOTE)
        with open(proto, "wb") as f:
            f.write(PROTOCOL)
        with open(other, "wb") as f:
            f.write(b"other attachment\n")
        with open(note, "wb") as f:
            f.write(NOTE_BYTES)
        src = os.path.join(d, "in.pdf")
        r = run(["qpdf", source, "--add-attachment", proto, "--key=SCAN.XML", "--filename=SCAN.XML", "--",
                 "--add-attachment", other, "--", src])
        if r.returncode not in (0, 3) or pages(src) < 0:
            for n in os.listdir(d):
                os.remove(os.path.join(d, n))
            return ("damaged",) + check_damaged(probe, d, source, tag)
        before = attachments(src)
        out = os.path.join(d, "out.pdf")
        r = run([probe, "pdfa", src, out, "--note=" + note], timeout=300)
        msg = r.stderr.decode("utf-8", "replace").strip()
        if r.returncode == 1:
            wrong = refused(d, out, msg)
            if wrong:
                return "clean", tag, wrong, False
            kind = refusal_kind(msg, src)
            if kind is None:
                return "clean", tag, f"refused: {msg}", False
            return "clean", tag, "refused: " + kind, True
        if r.returncode != 0:
            return "clean", tag, f"exit {r.returncode}: {msg[-300:]}", False
        intent = r.stdout.decode().splitlines()[0] if r.stdout else ""
        problems = []
        check_output(out, problems)
        if pages(out) != pages(src):
            problems.append(f"pages {pages(out)} != {pages(src)}")
        fonts = run(["pdffonts", out]).stdout.decode("utf-8", "replace").splitlines()[2:]
        for line in fonts:
            cols = line.split()
            # name type [encoding] emb sub uni object ID
            # Rows of dictionaries pdffonts cannot read as fonts (type "unknown": no font
            # subtype, say an empty dictionary a form's resources name) are the checklist's to judge.
            if len(cols) >= 7 and cols[-5] != "yes" and cols[1] != "unknown":
                problems.append("pdffonts: not embedded: " + cols[0])
                break
        expected = sorted([a for a in before if a.lower() not in ("scan.xml", "tarnovel.scan.xml")] + [NOTE])
        got = attachments(out)
        if got != expected:
            problems.append(f"attachments {got} != {expected}")
        else:
            saved = os.path.join(d, "saved")
            os.makedirs(saved)
            run(["pdfdetach", "-savefile", NOTE, "-o", os.path.join(saved, NOTE), out])
            with open(os.path.join(saved, NOTE), "rb") as f:
                if f.read() != NOTE_BYTES:
                    problems.append("the saved note differs")
        j = run(["qpdf", "--json", "--json-key=qpdf", out]).stdout.decode("utf-8", "replace")
        want = intent.replace("intent: ", "")
        if want == "none":
            if "GTS_PDFA1" in j:
                problems.append("an intent although none was named")
        elif "/GTS_PDFA1" not in j:
            problems.append("no GTS_PDFA1 intent")
        a = render(src, os.path.join(d, "a"))
        b = render(out, os.path.join(d, "b"))
        if a is not None and b is not None:
            wa, ha, pa = pgm_pixels(a)
            wb, hb, pb = pgm_pixels(b)
            if (wa, ha) != (wb, hb):
                problems.append("page 1 has another size")
            else:
                # Device CMYK replaced by the CMYK profile is drawn colour-managed:
                # grey levels may move by up to a quarter.
                diff = sum(1 for x, y in zip(pa, pb) if abs(x - y) > 64)
                if diff > max(4, len(pa) // 100):
                    problems.append(f"page 1 differs in {diff} of {len(pa)} pixels")
        if problems:
            return "clean", tag, "; ".join(problems), False
        return "clean", tag, "ok " + intent, True
    except subprocess.TimeoutExpired:
        return "clean", tag, "timeout", False
    finally:
        shutil.rmtree(d, ignore_errors=True)


def main():
    args = sys.argv[1:]
    jobs = 2
    if "--jobs" in args:
        i = args.index("--jobs")
        jobs = int(args[i + 1])
        del args[i:i + 2]
    probe, work, files = args[0], args[1], args[2:]
    if files and files[0] == "--corpus":
        corpus = corpus_sample.corpus_dir(files[1])
        if not os.path.isdir(corpus):
            print(f"shared corpus missing: {corpus}")
            return 77
        files = []
        for sub, every in (("sample-files", False), (os.path.join("qpdf", "qtest"), False),
                           (os.path.join("qpdf", "fuzz"), True)):
            found = []
            for base, _, names in os.walk(os.path.join(corpus, sub)):
                for n in names:
                    if every or n.lower().endswith(".pdf"):
                        found.append(os.path.join(base, n))
            files += [f for f in sorted(found) if corpus_sample.kept("pdfa", f)]
    os.makedirs(work, exist_ok=True)
    failed = 0
    counts = {kind: {"written": 0, "passing": 0, "reasons": {}} for kind in ("clean", "damaged")}
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for kind, tag, text, ok in pool.map(lambda p: check(probe, work, p[0], p[1]), enumerate(files)):
            print(f"{'ok  ' if ok else 'FAIL'} {tag} ({kind}): {text}", flush=True)
            failed += 0 if ok else 1
            c = counts[kind]
            if text.startswith("refused: ") and ok:
                reason = text[len("refused: "):]
                c["reasons"][reason] = c["reasons"].get(reason, 0) + 1
            elif not text.startswith(("refused", "refusal", "exit", "timeout")):
                c["written"] += 1
                c["passing"] += 1 if ok else 0
    for kind, label in (("clean", "read cleanly by qpdf"), ("damaged", "damaged, fuzzed or encrypted")):
        c = counts[kind]
        print(f"{label}: written {c['written']}, passing {c['passing']}, refused {sum(c['reasons'].values())}")
        for reason, count in sorted(c["reasons"].items(), key=lambda item: (-item[1], item[0])):
            print(f"  refused {count}: {reason}")
    print(f"FAILED {failed}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
