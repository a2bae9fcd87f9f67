#!/usr/bin/python3
"""Checks the font-file reader and writer on installed font files against
fontTools and ttx, through the probe program:

- `pdfprobe sfnt FILE` prints what tests/oracles/sfnt_fonttools.py computes;
- `--write` gives a file that ttx lists with the same tables, that reads back
  to the same lines, whose glyf table ttx decompiles and whose table checksums
  and checkSumAdjustment are valid;
- a subset of 50 glyphs (composites among them) keeps those glyphs, their
  components at any depth and glyph 0 byte for byte, empties all others,
  keeps the number of loca entries, and ttx decompiles its glyf table.

Usage: sfnt_files.py PROBE WORKDIR FILE... [--sample N]
With --sample N only every N-th file of the list (after sorting) is run.
Prints one line per failure and a summary; exit status 1 on any failure.
"""

import concurrent.futures
import os
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "oracles"))
import sfnt_fonttools  # noqa: E402

from fontTools.ttLib import TTFont  # noqa: E402


def run(args):
    r = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)
    return r.returncode, r.stdout.decode("utf-8", "replace"), r.stderr.decode("utf-8", "replace")


def oracle_lines(path):
    return sfnt_fonttools.lines(path)


def first_difference(a, b):
    la, lb = a.splitlines(), b.splitlines()
    for i in range(max(len(la), len(lb))):
        x = la[i] if i < len(la) else "<end>"
        y = lb[i] if i < len(lb) else "<end>"
        if x != y:
            return "line %d: %r != %r" % (i + 1, x, y)
    return "same"


def ttx_tags(path):
    rc, out, err = run(["ttx", "-l", path])
    if rc != 0:
        return None
    tags = []
    for line in out.splitlines()[3:]:
        if len(line) >= 8 and line[4:8].strip():
            tags.append(line[4:8])
    return sorted(tags)


def checksum(data):
    data = data + b"\0" * ((4 - len(data) % 4) % 4)
    return sum(struct.unpack(">%dI" % (len(data) // 4), data)) & 0xFFFFFFFF


def check_checksums(data):
    problems = []
    num = struct.unpack(">H", data[4:6])[0]
    for i in range(num):
        tag, cs, off, length = struct.unpack(">4sIII", data[12 + 16 * i:28 + 16 * i])
        table = data[off:off + length]
        if tag == b"head":
            table = table[:8] + b"\0\0\0\0" + table[12:]
        if checksum(table) != cs:
            problems.append("checksum of %r" % tag)
        if tag == b"head" and checksum(data) != 0xB1B0AFBA:
            problems.append("checkSumAdjustment")
    tags = [data[12 + 16 * i:16 + 16 * i] for i in range(num)]
    if tags != sorted(tags):
        problems.append("directory not in tag order")
    return problems


def glyph_regions(path):
    """numGlyphs + 1 loca offsets and the glyf bytes, through fontTools."""
    font = TTFont(path, lazy=True)
    if "glyf" not in font or "loca" not in font:
        return None
    loca = list(font["loca"])
    glyf = font.reader["glyf"]
    return font, loca, glyf


def components(data):
    """Component indexes of a composite glyph's bytes."""
    result = []
    if len(data) < 10 or struct.unpack(">h", data[:2])[0] >= 0:
        return result
    pos = 10
    while pos + 4 <= len(data):
        flags, index = struct.unpack(">HH", data[pos:pos + 4])
        result.append(index)
        pos += 4 + (4 if flags & 1 else 2)
        if flags & 8:
            pos += 2
        elif flags & 0x40:
            pos += 4
        elif flags & 0x80:
            pos += 8
        if not flags & 0x20:
            break
    return result


def choose_subset(loca, glyf):
    n = len(loca) - 1
    simple, composite = [], []
    for g in range(n):
        data = glyf[loca[g]:loca[g + 1]]
        if len(data) >= 10:
            (composite if struct.unpack(">h", data[:2])[0] < 0 else simple).append(g)
    pick = []
    for pool, count in ((composite, 25), (simple, 50)):
        if pool:
            step = max(1, len(pool) // count)
            for g in pool[::step]:
                if len(pick) >= 50 or (pool is composite and len(pick) >= 25):
                    break
                if g not in pick:
                    pick.append(g)
    return sorted(pick), bool(composite)


def check_subset(probe, path, work):
    regions = glyph_regions(path)
    if regions is None:
        return []
    font, loca, glyf = regions
    pick, has_composites = choose_subset(loca, glyf)
    out = os.path.join(work, "subset.ttf")
    rc, _, err = run([probe, "sfnt", path, "--subset", ",".join(map(str, pick)), "--write", out])
    if rc != 0:
        return ["subset: probe failed: " + err.strip()]
    kept, pending = set(), [0] + pick
    while pending:
        g = pending.pop()
        if g in kept or g >= len(loca) - 1:
            continue
        kept.add(g)
        pending.extend(components(glyf[loca[g]:loca[g + 1]]))
    sub = TTFont(out, lazy=True)
    sub_loca = list(sub["loca"])
    sub_glyf = sub.reader["glyf"]
    problems = []
    if len(sub_loca) != len(loca):
        problems.append("subset: loca has %d entries, not %d" % (len(sub_loca), len(loca)))
        return problems
    for g in range(len(loca) - 1):
        original = glyf[loca[g]:loca[g + 1]]
        region = sub_glyf[sub_loca[g]:sub_loca[g + 1]]
        if g in kept and len(original) >= 10 and struct.unpack(">h", original[:2])[0] != 0:
            if region[:len(original)] != original or region[len(original):].strip(b"\0"):
                problems.append("subset: glyph %d differs" % g)
        elif g not in kept and region:
            problems.append("subset: glyph %d not empty" % g)
    rc, _, err = run(["ttx", "-q", "-t", "glyf", "-o", os.devnull, out])
    if rc != 0:
        problems.append("subset: ttx -t glyf failed: " + err.strip()[-200:])
    if has_composites and not any(components(glyf[loca[g]:loca[g + 1]]) for g in pick):
        problems.append("subset: no composite glyph chosen")
    return problems


def check_file(probe, path, work):
    os.makedirs(work, exist_ok=True)
    problems = []
    written = os.path.join(work, "written.ttf")
    rc, lines, err = run([probe, "sfnt", path, "--write", written])
    if rc != 0:
        return ["probe failed: " + err.strip()]
    expected = oracle_lines(path)
    if lines != expected:
        problems.append("probe != fontTools: " + first_difference(lines, expected))
    rc, again, err = run([probe, "sfnt", written])
    if rc != 0 or again != lines:
        problems.append("written file reads back differently: " + first_difference(again, lines))
    tags = sorted(l.split("\t")[1] for l in lines.splitlines() if l.startswith("table\t"))
    listed = ttx_tags(written)
    if listed != tags:
        problems.append("ttx -l lists %s, expected %s" % (listed, tags))
    with open(written, "rb") as f:
        problems += check_checksums(f.read())
    if "glyf" in tags:
        rc, _, err = run(["ttx", "-q", "-t", "glyf", "-o", os.devnull, written])
        if rc != 0:
            problems.append("ttx -t glyf failed: " + err.strip()[-200:])
        problems += check_subset(probe, path, work)
    return problems


def main(argv):
    sample = 1
    if "--sample" in argv:
        i = argv.index("--sample")
        sample = int(argv[i + 1])
        argv = argv[:i] + argv[i + 2:]
    probe, work = argv[0], argv[1]
    files = sorted(argv[2:])[::sample]
    failures = 0
    with concurrent.futures.ThreadPoolExecutor(3) as pool:
        jobs = {pool.submit(check_file, probe, f, os.path.join(work, "%04d" % i)): f
                for i, f in enumerate(files)}
        for job in concurrent.futures.as_completed(jobs):
            try:
                problems = job.result()
            except Exception as e:  # an oracle that fails is a failure too
                problems = ["exception: %r" % e]
            for p in problems:
                print("%s: %s" % (jobs[job], p))
            failures += bool(problems)
    print("sfnt files: %d checked, %d failed" % (len(files), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
