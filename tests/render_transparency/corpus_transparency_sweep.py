#!/usr/bin/python3
"""The corpus pages that need a shading, pattern, soft mask, blend mode or
group, ours against pdftoppm -r 72 -cropbox.

corpus_transparency_sweep.py CORPUS PDFPROBE WORKDIR [--dpi 72] [--jobs 2]

A page is found by scanning its resources (and those of its forms and
annotation appearances) for /Shading, /Pattern, an /SMask other than /None,
a /BM other than Normal, or a /Group (tests/render/corpus_render_sweep.py's
scan). Pages with an annotation without an appearance are left out. Each
file's pages are rendered by pdftoppm, mutool and pdfprobe (one run each per
range of pages); a page counts when mutool and pdftoppm agree on it by
render_diff.py's test. Prints one line per page that does not count or does
not agree, then "agreement A of E pages (P%)"; exits 0 when P >= 90.
ORVO_CORPUS_SAMPLE=N keeps the files of the corpus sample.
"""

import glob
import os
import shutil
import sys
from concurrent.futures import ThreadPoolExecutor

import pikepdf

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "render"))
sys.path.insert(0, os.path.join(HERE, "..", "oracles"))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import corpus_render_sweep as sweep  # noqa: E402
import corpus_sample  # noqa: E402

WANTED = {"shading", "pattern", "soft mask", "blend mode", "group"}


def missing_appearance(page):
    """An annotation shown on the page without a normal appearance (the
    shared scan does not look into the annotation array); links without a
    border need none."""
    annots = page.obj.get("/Annots")
    if not isinstance(annots, pikepdf.Array):
        return False
    for a in annots:
        if not isinstance(a, pikepdf.Dictionary) or a.get("/Subtype") == "/Popup":
            continue
        flags = a.get("/F", 0)
        if isinstance(flags, int) and flags & 2:
            continue
        ap = a.get("/AP")
        if isinstance(ap, pikepdf.Dictionary) and "/N" in ap:
            continue
        # A link with a border of width 0 draws nothing anywhere: it needs none.
        border = a.get("/Border")
        if a.get("/Subtype") == "/Link" and isinstance(border, pikepdf.Array) and len(border) >= 3:
            try:
                if float(border[2]) == 0:
                    continue
            except (TypeError, ValueError):
                pass
        return True
    return False


def ranges(numbers):
    """Consecutive runs of sorted page numbers."""
    out = []
    for n in sorted(numbers):
        if out and out[-1][1] == n - 1:
            out[-1][1] = n
        else:
            out.append([n, n])
    return out


def render_pages(job):
    path, index, pages, dpi, probe, work = job
    folder = os.path.join(work, "t%d" % index)
    os.makedirs(folder, exist_ok=True)
    results = {}
    try:
        for first, last in ranges(pages):
            r_ref = sweep.run(["pdftoppm", "-r", str(dpi), "-cropbox", "-png", "-f", str(first), "-l", str(last),
                               path, os.path.join(folder, "ref")])
            sweep.run(["mutool", "draw", "-q", "-r", str(dpi), "-o", os.path.join(folder, "mu-%d.png"), path,
                       "%d-%d" % (first, last)])
            r_ours = sweep.run([probe, "render", path, "%d-%d" % (first, last), "--dpi", str(dpi), "-o",
                                os.path.join(folder, "ours-%d.png")])
            ref, mu, ours = (sweep.pages_of(folder, "ref"), sweep.pages_of(folder, "mu"),
                             sweep.pages_of(folder, "ours"))
            for n in range(first, last + 1):
                if n not in ref:
                    results[n] = ("skip", "pdftoppm renders no page (%s)" % r_ref)
                    continue
                b = sweep.load(ref[n])
                ok_mu, why_mu = sweep.agrees(sweep.load(mu[n]) if n in mu else None, b)
                if not ok_mu:
                    results[n] = ("skip", "mutool and pdftoppm disagree (%s)" % why_mu)
                    continue
                if n not in ours:
                    results[n] = ("differ", "not rendered (exit %s)" % r_ours)
                    continue
                ok, why = sweep.agrees(sweep.load(ours[n]), b)
                ok_ours_mu, why_ours_mu = sweep.agrees(sweep.load(ours[n]), sweep.load(mu[n]))
                results[n] = ("agree" if ok else "differ", "%s; against mutool %s" % (why, why_ours_mu))
            for f in os.listdir(folder):
                os.remove(os.path.join(folder, f))
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return path, results


def main():
    corpus, probe, work = sys.argv[1], sys.argv[2], sys.argv[3]
    dpi = float(sweep.arg("--dpi", "72"))
    jobs = min(2, int(sweep.arg("--jobs", "2")))
    os.makedirs(work, exist_ok=True)
    files = [f for f in sorted(glob.glob(os.path.join(corpus, "**", "*.pdf"), recursive=True))
             if corpus_sample.kept("render-transparency", f)]
    found = {}
    needs = {}
    left_out = []
    for path in files:
        try:
            with pikepdf.open(path) as pdf:
                for n, page in enumerate(pdf.pages, 1):
                    try:
                        need = sweep.page_needs(page)
                    except Exception:
                        continue
                    if not need & WANTED:
                        continue
                    if "annotation without appearance" in need or missing_appearance(page):
                        left_out.append((path, n, "annotation without appearance"))
                        continue
                    found.setdefault(path, []).append(n)
                    needs[(path, n)] = sorted(need & WANTED)
        except Exception:
            continue
    jobs_list = [(p, i, found[p], dpi, probe, work) for i, p in enumerate(sorted(found))]
    with ThreadPoolExecutor(max_workers=jobs) as pool:
        done = list(pool.map(render_pages, jobs_list))
    eligible = agreed = 0
    skipped = {}
    for path, results in done:
        rel = os.path.relpath(path, corpus)
        for n, (state, why) in sorted(results.items()):
            what = ", ".join(needs[(path, n)])
            if state == "skip":
                key = why.split(" (")[0]
                skipped[key] = skipped.get(key, 0) + 1
                print("%s p%d [%s]: left out: %s" % (rel, n, what, why))
                continue
            eligible += 1
            if state == "agree":
                agreed += 1
            else:
                print("%s p%d [%s]: differs: %s" % (rel, n, what, why))
    for path, n, why in left_out:
        print("%s p%d: left out: %s" % (os.path.relpath(path, corpus), n, why))
    for reason, n in sorted(skipped.items(), key=lambda x: -x[1]):
        print("left out %d pages: %s" % (n, reason))
    share = 100.0 * agreed / eligible if eligible else 0.0
    print("pages found %d, left out for missing appearances %d" % (sum(len(v) for v in found.values()),
                                                                   len(left_out)))
    print("agreement %d of %d pages (%.1f%%)" % (agreed, eligible, share))
    return 0 if eligible and share >= 90.0 else 1


if __name__ == "__main__":
    sys.exit(main())
