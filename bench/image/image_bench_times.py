#!/usr/bin/python3
"""The timing half of run_image_bench.sh: image_bench_times.py PDFPROBE WORKDIR ROUNDS [OTHER_PDFPROBE].

Our figure is the row pipeline inside the process (`pdfprobe image --time`
prints it: from the image's data to its last row, without the program's start
and the writing). djpeg's is its whole process less its own start on an 8 x 8
JPEG. Each figure is the best of ROUNDS rounds, elapsed and processor time
(user and system) alike; the rounds take every command in turn, so that a busy
machine slows all of them. Display size is compared with `djpeg -scale 1/2`
(the same DCT work: libjpeg decodes our 794 x 1123 at 1/2), and also shown
beside -scale 1/4 and as whole processes. The goal is judged on elapsed time;
the processor figures say how far a busy machine moved it. With a second
probe (another build, say before a change) its rows are timed in the same
rounds and shown beside ours."""

import os
import subprocess
import sys
import tempfile
import time

GOAL = 1.2
probe, work, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
other = sys.argv[4] if len(sys.argv) > 4 else None
objects = {}
for line in open(work + "/objects"):
    _, kind, number = line.split()
    objects[kind] = number


def run(command):
    """Microseconds: the whole process elapsed and processor, and the decode's if it printed them."""
    with tempfile.TemporaryFile() as err:
        start = time.perf_counter()
        child = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=err)
        _, status, usage = os.wait4(child.pid, 0)
        elapsed = (time.perf_counter() - start) * 1e6
        if status != 0:
            sys.exit("failed: " + " ".join(command))
        err.seek(0)
        text = err.read().decode()
    decode = None
    for line in text.splitlines():
        words = line.split()
        if len(words) == 6 and words[0] == "decode" and words[3] == "processor":
            decode = (int(words[1]), int(words[4]))
    return (elapsed, (usage.ru_utime + usage.ru_stime) * 1e6), decode


def probe_image(kind, *extra, program=None):
    return [program or probe, "image", "%s/%s.pdf" % (work, kind), objects[kind], "--time", *extra]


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
    if other:
        commands[kind + " other full"] = probe_image(kind, program=other)
        commands[kind + " other display"] = probe_image(kind, *display, program=other)

# [elapsed, processor] best of the rounds, of the whole process and inside it.
whole = {name: [float("inf")] * 2 for name in commands}
inside = {name: [float("inf")] * 2 for name in commands}
for _ in range(rounds):
    for name, command in commands.items():
        process, decode = run(command)
        whole[name] = [min(a, b) for a, b in zip(whole[name], process)]
        if decode is not None:
            inside[name] = [min(a, b) for a, b in zip(inside[name], decode)]


def ms(us):
    return "%.1f ms" % (us / 1000)


print("best of %d rounds; starts (whole processes on an 8 x 8 JPEG): djpeg %s, pdfprobe %s"
      % (rounds, ms(whole["djpeg start"][0]), ms(whole["probe start"][0])))
ratios = {0: [], 1: []}
for kind in ("grey", "colour"):
    for t, what in ((0, "elapsed"), (1, "processor")):
        start = whole["djpeg start"][t]
        full = whole[kind + " djpeg full"][t] - start
        half = whole[kind + " djpeg 1/2"][t] - start
        quarter = whole[kind + " djpeg 1/4"][t] - start
        ours_full = inside[kind + " ours full"][t]
        ours_display = inside[kind + " ours display"][t]
        print("%s %s: full size rows %s, djpeg -pnm %s less its start: ratio %.2f;"
              " display 794x1123 rows %s, djpeg -scale 1/2 %s: ratio %.2f (beside -scale 1/4, %s: %.2f)"
              % (kind, what, ms(ours_full), ms(full), ours_full / full, ms(ours_display), ms(half),
                 ours_display / half, ms(quarter), ours_display / quarter))
        ratios[t] += [ours_full / full, ours_display / half]
    w = {name: whole[name][0] for name in commands}
    print("%s whole processes, elapsed: pdfprobe image %s vs djpeg -pnm %s (%.2f);"
          " --size 794x1123 %s vs -scale 1/2 %s (%.2f), vs -scale 1/4 %s (%.2f)"
          % (kind, ms(w[kind + " ours full"]), ms(w[kind + " djpeg full"]),
             w[kind + " ours full"] / w[kind + " djpeg full"], ms(w[kind + " ours display"]),
             ms(w[kind + " djpeg 1/2"]), w[kind + " ours display"] / w[kind + " djpeg 1/2"],
             ms(w[kind + " djpeg 1/4"]), w[kind + " ours display"] / w[kind + " djpeg 1/4"]))
    if other:
        for t, what in ((0, "elapsed"), (1, "processor")):
            start = whole["djpeg start"][t]
            full = whole[kind + " djpeg full"][t] - start
            half = whole[kind + " djpeg 1/2"][t] - start
            print("%s %s, %s: full size rows %s (ratio %.2f), display %s (ratio %.2f)"
                  % (kind, what, other, ms(inside[kind + " other full"][t]), inside[kind + " other full"][t] / full,
                     ms(inside[kind + " other display"][t]), inside[kind + " other display"][t] / half))
worst, worst_processor = max(ratios[0]), max(ratios[1])
print("goal (rows at most %.1f x djpeg, full size and display, elapsed): %s (largest ratio %.2f;"
      " in processor time %.2f)" % (GOAL, "met" if worst <= GOAL else "not met", worst, worst_processor))
