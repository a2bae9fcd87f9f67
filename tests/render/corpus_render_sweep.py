#!/usr/bin/python3
"""Every page of the corpus, ours against pdftoppm -cropbox.

corpus_render_sweep.py CORPUS PDFPROBE WORKDIR [--dpi 36] [--sample-dpi 72] [--jobs 2] [--pages 3]

The first pages of each file (--pages, 0 for all; the corpus holds many
near-copies of 30-page files) are rendered by one pdftoppm, one mutool and
one pdfprobe run at the sweep resolution; those of the sample
(sample-files/) again at the sample resolution. Files none of whose pages
count are not rendered. A page counts when it needs no shading, pattern, soft
mask, blend mode or group, its annotations have appearances, and mutool and
pdftoppm agree on it by render_diff.py's test. The others are listed with a
reason. Text pages count only when this build draws text (a probe page with
a Helvetica string shows ink); otherwise they are listed as "text".

ORVO_CORPUS_SAMPLE=N keeps the files of the corpus sample (tests/support).
Prints one line per page that does not count or does not agree, then
"agreement A of E pages (P%)"; exits 0 when P >= 90.
"""

import glob
import os
import shutil
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pikepdf
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "oracles"))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import corpus_sample  # noqa: E402
import render_diff  # noqa: E402

TIMEOUT = 60


def arg(name, default):
    if name in sys.argv:
        return sys.argv[sys.argv.index(name) + 1]
    return default


# --- What a page needs ------------------------------------------------------------

def resolve(o):
    try:
        return o.get_object() if hasattr(o, "get_object") else o
    except Exception:
        return None


def needs_of_resources(res, seen, needs):
    res = resolve(res)
    if not isinstance(res, pikepdf.Dictionary):
        return
    key = res.objgen if res.is_indirect else None
    if key is not None:
        if key in seen:
            return
        seen.add(key)
    for name, word in (("/Shading", "shading"), ("/Pattern", "pattern")):
        d = resolve(res.get(name))
        if isinstance(d, pikepdf.Dictionary) and len(d.keys()) > 0:
            needs.add(word)
    if isinstance(resolve(res.get("/Font")), pikepdf.Dictionary) and len(resolve(res.get("/Font")).keys()) > 0:
        needs.add("text")
    gs = resolve(res.get("/ExtGState"))
    if isinstance(gs, pikepdf.Dictionary):
        for k in gs.keys():
            g = resolve(gs[k])
            if not isinstance(g, pikepdf.Dictionary):
                continue
            sm = g.get("/SMask")
            if sm is not None and not (isinstance(sm, pikepdf.Name) and sm == "/None"):
                needs.add("soft mask")
            bm = g.get("/BM")
            if bm is not None:
                names = bm if isinstance(bm, pikepdf.Array) else [bm]
                if any(str(n) not in ("/Normal", "/Compatible") for n in names):
                    needs.add("blend mode")
    xo = resolve(res.get("/XObject"))
    if isinstance(xo, pikepdf.Dictionary):
        for k in xo.keys():
            x = resolve(xo[k])
            if not isinstance(x, pikepdf.Stream):
                continue
            if x.get("/Subtype") == "/Form":
                if "/Group" in x:
                    needs.add("group")
                needs_of_resources(x.get("/Resources"), seen, needs)


def page_needs(page):
    needs = set()
    seen = set()
    obj = page.obj
    if "/Group" in obj:
        needs.add("group")
    needs_of_resources(obj.get("/Resources"), seen, needs)
    annots = resolve(obj.get("/Annots"))
    if isinstance(annots, pikepdf.Array):
        for a in annots:
            a = resolve(a)
            if not isinstance(a, pikepdf.Dictionary):
                continue
            if a.get("/Subtype") == "/Popup":
                continue
            flags = int(a.get("/F", 0)) if isinstance(a.get("/F", 0), int) else 0
            if flags & 2:
                continue
            ap = resolve(a.get("/AP"))
            if not isinstance(ap, pikepdf.Dictionary) or "/N" not in ap:
                needs.add("annotation without appearance")
                continue
            n = resolve(ap.get("/N"))
            streams = [n] if isinstance(n, pikepdf.Stream) else (
                [resolve(n[k]) for k in n.keys()] if isinstance(n, pikepdf.Dictionary) else [])
            for s in streams:
                if isinstance(s, pikepdf.Stream):
                    if "/Group" in s:
                        needs.add("group")
                    needs_of_resources(s.get("/Resources"), seen, needs)
    return needs


# --- Rendering ------------------------------------------------------------------------

def run(cmd):
    try:
        return subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=TIMEOUT).returncode
    except subprocess.TimeoutExpired:
        return "timeout"


def pages_of(folder, prefix):
    """Page number -> PNG path of the files "<prefix>-<n>.png" (any zero padding)."""
    out = {}
    for f in os.listdir(folder):
        if f.startswith(prefix + "-") and f.endswith(".png"):
            try:
                out[int(f[len(prefix) + 1:-4])] = os.path.join(folder, f)
            except ValueError:
                pass
    return out


def load(path):
    try:
        return np.asarray(Image.open(path).convert("RGB"), dtype=np.int16)
    except Exception:
        return None


def agrees(a, b):
    if a is None or b is None:
        return False, "missing"
    if abs(a.shape[0] - b.shape[0]) > 1 or abs(a.shape[1] - b.shape[1]) > 1:
        return False, "size %dx%d vs %dx%d" % (a.shape[1], a.shape[0], b.shape[1], b.shape[0])
    d, k = render_diff.compare(a, b)
    return d <= 0.10 and k >= 0.90, "diff %.3f ink %.3f" % (d, k)


def render_file(job):
    path, index, count, dpi, probe, work = job
    folder = os.path.join(work, "f%d_%d" % (index, int(dpi)))
    os.makedirs(folder, exist_ok=True)
    results = {}
    try:
        r_ref = run(["pdftoppm", "-r", str(dpi), "-cropbox", "-png", "-f", "1", "-l", str(count), path,
                     os.path.join(folder, "ref")])
        r_mu = run(["mutool", "draw", "-q", "-r", str(dpi), "-o", os.path.join(folder, "mu-%d.png"), path,
                    "1-%d" % count])
        r_ours = run([probe, "render", path, "1-%d" % count, "--dpi", str(dpi), "-o",
                      os.path.join(folder, "ours-%d.png")])
        ref, mu, ours = pages_of(folder, "ref"), pages_of(folder, "mu"), pages_of(folder, "ours")
        for n in range(1, count + 1):
            if n not in ref:
                results[n] = ("skip", "pdftoppm renders no page (%s)" % r_ref)
                continue
            b = load(ref[n])
            if b is not None and (b.shape[0] < 8 or b.shape[1] < 8):
                results[n] = ("skip", "under 8 x 8 pixels at %d dpi" % dpi)
                continue
            ok_mu, why_mu = agrees(load(mu.get(n)) if n in mu else None, b)
            if not ok_mu:
                results[n] = ("skip", "mutool and pdftoppm disagree (%s)" % why_mu)
                continue
            ok, why = agrees(load(ours.get(n)) if n in ours else None, b)
            if n not in ours:
                why = "not rendered (exit %s)" % r_ours
            results[n] = ("agree" if ok else "differ", why)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return path, dpi, results


def draws_text(probe, work):
    test = os.path.join(work, "text-probe.pdf")
    pdf = pikepdf.new()
    page = pdf.add_blank_page(page_size=(200, 60))
    font = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1,
                                                BaseFont=pikepdf.Name.Helvetica))
    page.obj.Resources = pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=font))
    page.obj.Contents = pdf.make_stream(b"BT /F1 36 Tf 10 15 Td (HHHH) Tj ET")
    pdf.save(test)
    out = os.path.join(work, "text-probe.png")
    if run([probe, "render", test, "1", "-o", out]) != 0:
        return False
    image = load(out)
    return image is not None and int((image < 128).any(axis=2).sum()) > 200


def main():
    corpus, probe, work = sys.argv[1], sys.argv[2], sys.argv[3]
    dpi = float(arg("--dpi", "36"))
    sample_dpi = float(arg("--sample-dpi", "72"))
    jobs = int(arg("--jobs", "2"))
    cap = int(arg("--pages", "3"))
    os.makedirs(work, exist_ok=True)
    text = draws_text(probe, work)

    files = [f for f in sorted(glob.glob(os.path.join(corpus, "**", "*.pdf"), recursive=True))
             if corpus_sample.kept("render", f)]
    needs = {}
    counts = {}
    unlisted = []
    for path in files:
        try:
            with pikepdf.open(path) as pdf:
                counts[path] = len(pdf.pages) if cap <= 0 else min(cap, len(pdf.pages))
                for n, page in enumerate(pdf.pages, 1):
                    if n > counts[path]:
                        break
                    try:
                        needs[(path, n)] = page_needs(page)
                    except Exception:
                        needs[(path, n)] = {"unreadable page"}
        except Exception as e:
            unlisted.append((path, "pikepdf cannot open it (%s)" % type(e).__name__))

    def counted(path):
        # Some page may count: needs nothing but what this build draws.
        for n in range(1, counts.get(path, 0) + 1):
            need = set(needs.get((path, n), set()))
            if text:
                need.discard("text")
            if not need:
                return True
        return False

    todo = [(i, p) for i, p in enumerate(files) if counts.get(p)]
    skipped = [p for i, p in todo if not counted(p)]
    work_list = [(p, i, counts[p], dpi, probe, work) for i, p in todo if counted(p)]
    sample = [(p, i, counts[p], sample_dpi, probe, work) for i, p in todo
              if counted(p) and os.sep + "sample-files" + os.sep in p]
    # The work is in the programs started; threads keep it to `jobs` at a time.
    with ThreadPoolExecutor(max_workers=jobs) as pool:
        done = list(pool.map(render_file, work_list + sample))

    eligible = agreed = 0
    lines = []
    reasons = {}
    for path in skipped:
        for n in range(1, counts[path] + 1):
            need = set(needs.get((path, n), set()))
            if text:
                need.discard("text")
            reason = ", ".join(sorted(need)).replace("text", "text (not drawn by this build)")
            reasons[reason] = reasons.get(reason, 0) + 1
    for path, d, results in done:
        rel = os.path.relpath(path, corpus)
        for n, (state, why) in sorted(results.items()):
            need = set(needs.get((path, n), set()))
            if text:
                need.discard("text")
            if need:
                reason = ", ".join(sorted(need))
                if "text" in need and not text:
                    reason = reason.replace("text", "text (not drawn by this build)")
                reasons[reason] = reasons.get(reason, 0) + 1
                continue
            if state == "skip":
                reasons[why.split(" (")[0]] = reasons.get(why.split(" (")[0], 0) + 1
                lines.append("%s p%d @%d: left out: %s" % (rel, n, d, why))
                continue
            eligible += 1
            if state == "agree":
                agreed += 1
            else:
                lines.append("%s p%d @%d: differs: %s" % (rel, n, d, why))
    for line in lines:
        print(line)
    for path, why in unlisted:
        print("%s: left out: %s" % (os.path.relpath(path, corpus), why))
    for reason, n in sorted(reasons.items(), key=lambda x: -x[1]):
        print("left out %d page renders: %s" % (n, reason))
    share = 100.0 * agreed / eligible if eligible else 0.0
    print("text drawn by this build: %s" % ("yes" if text else "no"))
    print("agreement %d of %d pages (%.1f%%)" % (agreed, eligible, share))
    return 0 if eligible and share >= 90.0 else 1


if __name__ == "__main__":
    sys.exit(main())
