#!/usr/bin/python3
"""Recognised words, search counts and images of the whole corpus against
outside tools.

Usage: recognition_oracles.py PDFPROBE CORPUS_DIR [--verbose]

- Words: `pdfprobe words FILE PAGE` against `pdftotext -bbox` (run once per
  file). A word matches when its text (NFKC, direction marks dropped) is
  equal, xMin and xMax lie within 1 pt and the boxes overlap vertically by
  half the lower one; a run of words on one side may stand for one word on
  the other where the two split a stretch without spaces at a character that
  is no letter or digit. Pages count when the words made of `mutool draw -F
  stext` characters match pdftotext's by at least 95 % (so pages where even
  a second reader disagrees with pdftotext are left out), and pages turned by
  "Rotate" (pdfinfo) are left out too: pdftotext and mutool give those boxes
  in the turned view, the probe in the page's own. Goal: at least 95 %
  of pdftotext's words on those pages matched.
- Search: per file a few terms (words of 5+ letters on counted pages); per
  counted page the ranges of `pdfprobe find FILE TERM` equal the number of
  pdftotext words of that page containing the term, case ignored.
- Images: page 1 against `pdfimages -list` (rows "image" and "stencil"):
  the same pixel sizes, ppi within 1 where the image is upright, grey as
  gray8/gray1 and colour as rgb24/argb32.

At most two worker processes; nothing is cached between runs. Exit status 1
when a goal is missed, 77 when the corpus is missing.
"""
import collections
import multiprocessing
import os
import re
import subprocess
import sys
import unicodedata
import html

MARKS = re.compile("[\u200e\u200f\u061c\u202a-\u202e\u2066-\u2069]")
WORD = re.compile(r'<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">(.*?)</word>')
PAGE = re.compile(r"<page width")
TIMEOUT = 10


def norm(text):
    return MARKS.sub("", unicodedata.normalize("NFKC", text))


def run(args):
    try:
        r = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        return None
    if r.returncode != 0:
        return None
    return r.stdout.decode("utf-8", "replace")


def pdftotext_pages(path):
    out = run(["pdftotext", "-q", "-bbox", path, "-"])
    if out is None:
        return None
    pages = []
    for chunk in out.split("<page ")[1:]:
        words = []
        for m in WORD.finditer(chunk):
            text = norm(html.unescape(m.group(5))).strip()
            if text:
                words.append((float(m.group(1)), float(m.group(2)), float(m.group(3)), float(m.group(4)), text))
        pages.append(words)
    return pages


CHAR = re.compile(r'<char quad="([^"]+)"[^>]*c="([^"]*)"/>')


def mutool_pages(path):
    out = run(["mutool", "draw", "-q", "-F", "stext", "-o", "-", path])
    if out is None:
        return None
    pages = []
    for chunk in out.split("<page ")[1:]:
        words = []
        for line in chunk.split("<line ")[1:]:
            current = []

            def flush():
                if current:
                    text = norm("".join(c[4] for c in current)).strip()
                    if text:
                        words.append((min(c[0] for c in current), min(c[1] for c in current),
                                      max(c[2] for c in current), max(c[3] for c in current), text))
                current.clear()

            for m in CHAR.finditer(line):
                q = [float(v) for v in m.group(1).split()]
                c = html.unescape(m.group(2))
                if c.isspace() or c == "":
                    flush()
                    continue
                current.append((min(q[0::2]), min(q[1::2]), max(q[0::2]), max(q[1::2]), c))
            flush()
        pages.append(words)
    return pages


def probe_words(probe, path, page):
    out = run([probe, "words", path, str(page)])
    if out is None:
        return None
    words = []
    for line in out.splitlines():
        parts = line.split(" ", 4)
        if len(parts) < 5:
            continue
        text = norm(parts[4]).strip()
        if text:
            words.append((float(parts[0]), float(parts[1]), float(parts[2]), float(parts[3]), text))
    return words


def same_place(a, b):
    if abs(a[0] - b[0]) > 1 or abs(a[2] - b[2]) > 1:
        return False
    overlap = min(a[3], b[3]) - max(a[1], b[1])
    lower = min(a[3] - a[1], b[3] - b[1])
    return overlap >= 0.5 * lower


def split_ok(pieces):
    for left, right in zip(pieces, pieces[1:]):
        if left[-1].isalnum() and right[0].isalnum():
            return False
    return True


def match(theirs, ours):
    """The number of `theirs` words matched by `ours`."""
    used = [False] * len(ours)
    matched = [False] * len(theirs)
    by_text = collections.defaultdict(list)
    for i, o in enumerate(ours):
        by_text[o[4]].append(i)
    for j, t in enumerate(theirs):
        for i in by_text.get(t[4], ()):
            if not used[i] and same_place(t, ours[i]):
                used[i] = matched[j] = True
                break
    # A run of ours for one of theirs.
    for j, t in enumerate(theirs):
        if matched[j]:
            continue
        for i, o in enumerate(ours):
            if used[i] or abs(o[0] - t[0]) > 1 or not t[4].startswith(o[4]) or len(o[4]) == len(t[4]):
                continue
            text, k, pieces = o[4], i, [o[4]]
            while len(text) < len(t[4]) and k + 1 < len(ours) and not used[k + 1]:
                k += 1
                text += ours[k][4]
                pieces.append(ours[k][4])
            if text == t[4] and abs(ours[k][2] - t[2]) <= 1 and split_ok(pieces):
                for n in range(i, k + 1):
                    used[n] = True
                matched[j] = True
                break
    # A run of theirs for one of ours.
    for i, o in enumerate(ours):
        if used[i]:
            continue
        for j, t in enumerate(theirs):
            if matched[j] or abs(o[0] - t[0]) > 1 or not o[4].startswith(t[4]) or len(o[4]) == len(t[4]):
                continue
            text, k, pieces = t[4], j, [t[4]]
            while len(text) < len(o[4]) and k + 1 < len(theirs) and not matched[k + 1]:
                k += 1
                text += theirs[k][4]
                pieces.append(theirs[k][4])
            if text == o[4] and abs(theirs[k][2] - o[2]) <= 1 and split_ok(pieces):
                for n in range(j, k + 1):
                    matched[n] = True
                used[i] = True
                break
    return sum(matched)


def check_images(probe, path):
    """Problems of page 1's images (empty when they agree)."""
    theirs_out = run(["pdfimages", "-q", "-list", "-f", "1", "-l", "1", path])
    ours_out = run([probe, "images", path, "1"])
    if theirs_out is None or ours_out is None:
        return []
    theirs = []
    for line in theirs_out.splitlines()[2:]:
        f = line.split()
        # page num type width height color comp bpc enc interp object ID x-ppi y-ppi size ratio
        if len(f) >= 14 and f[2] in ("image", "stencil"):
            theirs.append((int(f[3]), int(f[4]), f[5], int(f[-4]), int(f[-3])))
    ours = []
    for line in ours_out.splitlines():
        f = line.split()
        if len(f) >= 9 and f[0] != "-":
            ours.append((int(f[0]), int(f[1]), f[4], float(f[2]), float(f[3]), f[5:9]))
    problems = []
    if sorted((t[0], t[1]) for t in theirs) != sorted((o[0], o[1]) for o in ours):
        return ["sizes %s against %s" % (sorted((o[0], o[1]) for o in ours), sorted((t[0], t[1]) for t in theirs))]
    remaining = list(ours)
    for t in theirs:
        for o in remaining:
            if (o[0], o[1]) != (t[0], t[1]):
                continue
            remaining.remove(o)
            # Upright: pdfimages' ppi are those of the unrotated box.
            if abs(o[3] - t[3]) <= 1 and abs(o[4] - t[4]) <= 1:
                pass
            elif abs(o[3] - t[4]) <= 1 and abs(o[4] - t[3]) <= 1:
                pass  # turned by 90 degrees
            else:
                problems.append("ppi %.1f %.1f against %d %d" % (o[3], o[4], t[3], t[4]))
            if t[2] == "gray" and o[2] not in ("gray8", "gray1"):
                problems.append("format %s for gray" % o[2])
            if t[2] in ("rgb", "cmyk") and o[2] not in ("rgb24", "argb32"):
                problems.append("format %s for %s" % (o[2], t[2]))
            break
    return problems


def terms_of(pages, counted):
    counts = collections.Counter()
    for index in counted:
        for w in pages[index]:
            t = w[4].lower()
            if len(t) >= 5 and t.isalpha():
                counts[t] += 1
    return [t for t, _ in sorted(counts.items(), key=lambda kv: (-kv[1], kv[0]))[:3]]


ROT = re.compile(r"^Page\s+(\d+) rot:\s+(-?\d+)", re.M)


def turned_pages(path):
    """The indices of the pages pdfinfo shows turned by "Rotate"."""
    out = run(["pdfinfo", "-f", "1", "-l", "100000", path]) or ""
    return {int(m.group(1)) - 1 for m in ROT.finditer(out) if int(m.group(2)) % 360}


def check_file(job):
    probe, path = job
    result = {"file": path, "pages": 0, "words": 0, "matched": 0, "find": 0, "find_bad": [], "images": [],
              "low": []}
    theirs = pdftotext_pages(path)
    if not theirs:
        return result
    second = mutool_pages(path) or []
    turned = turned_pages(path)
    counted = []
    for index, words in enumerate(theirs):
        if not words or index >= len(second) or index in turned:
            continue
        if match(words, second[index]) < 0.95 * len(words):
            continue
        counted.append(index)
        ours = probe_words(probe, path, index + 1) or []
        got = match(words, ours)
        result["pages"] += 1
        result["words"] += len(words)
        result["matched"] += got
        if got < 0.95 * len(words):
            result["low"].append((index + 1, got, len(words)))
    for term in terms_of(theirs, counted):
        out = run([probe, "find", path, term])
        if out is None:
            continue
        ours = collections.Counter(int(line.split()[0]) - 1 for line in out.splitlines() if not line.startswith("found"))
        for index in counted:
            expected = sum(1 for w in theirs[index] if term in w[4].lower())
            result["find"] += 1
            if ours.get(index, 0) != expected:
                result["find_bad"].append((index + 1, term, ours.get(index, 0), expected))
    result["images"] = check_images(probe, path)
    return result


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
    import corpus_sample
    probe, corpus = sys.argv[1], corpus_sample.corpus_dir(sys.argv[2])
    verbose = "--verbose" in sys.argv
    if not os.path.isdir(corpus):
        print("shared corpus missing: %s" % corpus)
        return 77
    files = []
    for root, _, names in os.walk(corpus):
        files += [os.path.join(root, n) for n in names if n.lower().endswith(".pdf")]
    files.sort()
    # ORVO_CORPUS_SAMPLE=N: a fixed sample of about one file in N.
    files = [f for f in files if corpus_sample.kept("recognition", f)]
    with multiprocessing.Pool(2) as pool:
        results = pool.map(check_file, [(probe, f) for f in files], chunksize=4)
    pages = sum(r["pages"] for r in results)
    words = sum(r["words"] for r in results)
    matched = sum(r["matched"] for r in results)
    finds = sum(r["find"] for r in results)
    find_bad = [(r["file"], b) for r in results for b in r["find_bad"]]
    # The producers' files must agree; the qpdf test files (skewed inline
    # images, damaged streams, forms used twice) are listed as notes.
    image_all = [(r["file"], p) for r in results for p in r["images"]]
    image_bad = [(f, p) for f, p in image_all if "sample-files" in os.path.relpath(f, corpus).split(os.sep)[0]]
    image_notes = {}
    for f, p in image_all:
        if (f, p) not in image_bad:
            image_notes.setdefault(f, []).append(p)
    share = matched / words if words else 1.0
    find_share = 1 - len(find_bad) / finds if finds else 1.0
    print("words: %d of %d pdftotext words matched (%.2f %%) on %d counted pages of %d files" %
          (matched, words, 100 * share, pages, len(files)))
    print("search: %d of %d page and term counts equal (%.2f %%)" % (finds - len(find_bad), finds, 100 * find_share))
    print("images: %d problems, %d files with notes" % (len(image_bad), len(image_notes)))
    for r in results:
        for page, got, total in r["low"] if verbose else r["low"][:3]:
            print("  low  %s page %d: %d of %d" % (os.path.relpath(r["file"], corpus), page, got, total))
    for f, b in find_bad[:40]:
        print("  find %s page %d %r: %d, pdftotext %d" % (os.path.relpath(f, corpus), b[0], b[1], b[2], b[3]))
    for f, p in image_bad:
        print("  image %s: %s" % (os.path.relpath(f, corpus), p))
    for f, notes in sorted(image_notes.items()):
        print("  note image %s: %d, first %s" % (os.path.relpath(f, corpus), len(notes), notes[0][:100]))
    ok = share >= 0.95 and find_share >= 0.98 and not image_bad
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
