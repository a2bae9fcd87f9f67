#!/usr/bin/python3
"""The timing half of run_image_bench.sh: image_bench_times.py PDFPROBE WORKDIR ROUNDS.

Our figure is the row pipeline inside the process (`pdfprobe image --time`
prints it: from the image's data to its last row, without the program's start
and the writing). djpeg's is its whole process less its own start on an 8 x 8
JPEG. Each figure is the best of ROUNDS rounds; the rounds take every command
in turn, so that a busy machine slows all alike. Display size is compared
with `djpeg -scale 1/2` (the same DCT work: libjpeg decodes our 794 x 1123 at
1/2), and also shown beside -scale 1/4 and as whole processes."""

import subprocess
import sys
import time

GOAL = 1.2
probe, work, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
objects = {}
for line in open(work + "/objects"):
    _, kind, number = line.split()
    objects[kind] = number


def run(command):
    """Elapsed microseconds of the whole process and our decode time if it printed one."""
    start = time.perf_counter()
    done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=True)
    elapsed = (time.perf_counter() - start) * 1e6
    decode = None
    for line in done.stderr.decode().splitlines():
        words = line.split()
        if len(words) == 3 and words[0] == "decode" and words[2] == "us":
            decode = int(words[1])
    return elapsed, decode


def probe_image(kind, *extra):
    return [probe, "image", "%s/%s.pdf" % (work, kind), objects[kind], "--time", *extra]


def djpeg(name, *extra):
    return ["djpeg", *extra, "-pnm", "-outfile", "/dev/null", "%s/%s.jpg" % (work, name)]


display = ("--size", "794x1123")
commands = {
    "probe start": probe_image("tiny"),
    "djpeg start": djpeg("tiny"),
}
for kind in ("grey", "colour"):
    commands[kind + " ours full"] = probe_image(kind)
    commands[kind + " ours display"] = probe_image(kind, *display)
    commands[kind + " djpeg full"] = djpeg(kind)
    commands[kind + " djpeg 1/2"] = djpeg(kind, "-scale", "1/2")
    commands[kind + " djpeg 1/4"] = djpeg(kind, "-scale", "1/4")

whole = {name: float("inf") for name in commands}
inside = {name: float("inf") for name in commands}
for _ in range(rounds):
    for name, command in commands.items():
        elapsed, decode = run(command)
        whole[name] = min(whole[name], elapsed)
        if decode is not None:
            inside[name] = min(inside[name], decode)


def ms(us):
    return "%.1f ms" % (us / 1000)


start = whole["djpeg start"]
print("best of %d rounds; djpeg start %s, pdfprobe start %s (whole processes on an 8 x 8 JPEG)"
      % (rounds, ms(start), ms(whole["probe start"])))
ratios = []
for kind in ("grey", "colour"):
    full = whole[kind + " djpeg full"] - start
    half = whole[kind + " djpeg 1/2"] - start
    quarter = whole[kind + " djpeg 1/4"] - start
    ours_full = inside[kind + " ours full"]
    ours_display = inside[kind + " ours display"]
    print("%s A4 300 dpi, full size: rows %s, djpeg -pnm %s less its start: ratio %.2f"
          % (kind, ms(ours_full), ms(full), ours_full / full))
    print("%s display 794x1123: rows %s, djpeg -scale 1/2 %s less its start: ratio %.2f;"
          " beside -scale 1/4 (%s): %.2f"
          % (kind, ms(ours_display), ms(half), ours_display / half, ms(quarter), ours_display / quarter))
    print("%s whole processes: pdfprobe image %s vs djpeg -pnm %s (%.2f); --size 794x1123 %s vs -scale 1/2 %s (%.2f),"
          " -scale 1/4 %s (%.2f)"
          % (kind, ms(whole[kind + " ours full"]), ms(whole[kind + " djpeg full"]),
             whole[kind + " ours full"] / whole[kind + " djpeg full"], ms(whole[kind + " ours display"]),
             ms(whole[kind + " djpeg 1/2"]), whole[kind + " ours display"] / whole[kind + " djpeg 1/2"],
             ms(whole[kind + " djpeg 1/4"]), whole[kind + " ours display"] / whole[kind + " djpeg 1/4"]))
    ratios += [ours_full / full, ours_display / half]
worst = max(ratios)
print("goal (rows at most %.1f x djpeg, full size and display): %s (largest ratio %.2f)"
      % (GOAL, "met" if worst <= GOAL else "not met", worst))
